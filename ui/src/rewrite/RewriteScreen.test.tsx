import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { hideWindow, pasteResult } from '../host/operations';
import { englishText } from '../probe/compareTexts';
import { fakeTimeAndBanners } from '../test/banners';
import type { Outcome } from '../test/fakeDesktop';
import { pass, result, showScreen, type Screen } from './testScreen';

const banners = fakeTimeAndBanners();

const LABELS = ['Fix Grammar', 'Casual', 'Professional', 'Email', 'Shorten', 'AI Prompt'];
const PLACEHOLDER = 'Output will appear here…';
const classOf = (element: Element | null) => element?.className ?? null;
const presetButtons = () => [...document.querySelectorAll<HTMLButtonElement>('.actions .action-btn')];

/** Custom mode with a text and an instruction in place. */
function custom(s: Screen, text = 'Some text', instruction = 'Make it formal') {
  s.type(text);
  fireEvent.click(s.button('Custom'));
  s.instruct(instruction);
}

/** A finished preset rewrite showing `answer`. */
async function shown(s: Screen, answer = 'Hi there', text = 'hello there') {
  s.type(text);
  s.key('2', { ctrlKey: true });
  await pass(0);
  await s.answer(s.calls.length - 1, result(answer));
}

describe('rewrite screen', () => {
  it('starts idle in the default mode, with the text field focused', () => {
    const s = showScreen();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Quorvel');
    expect(document.querySelector('.header-row')!.hasAttribute('data-drag-region')).toBe(true);
    expect(['Default', 'Custom'].map((name) => classOf(s.button(name)))).toEqual(['toggle-btn active', 'toggle-btn']);
    expect(classOf(screen.getByTitle('Options'))).toBe('header-btn');
    expect(classOf(screen.getByTitle('Close'))).toBe('header-btn close-btn');
    expect(presetButtons().map((b) => [b.textContent, b.dataset.preset, b.className])).toEqual([
      ['Fix Grammar', 'GRAMMAR', 'action-btn active'],
      ['Casual', 'CASUAL', 'action-btn'],
      ['Professional', 'PROFESSIONAL', 'action-btn'],
      ['Email', 'EMAIL', 'action-btn'],
      ['Shorten', 'SHORTEN', 'action-btn'],
      ['AI Prompt', 'AI_PROMPT', 'action-btn'],
    ]);
    expect(document.activeElement).toBe(s.input());
    expect(classOf(document.querySelector('.output-area > p'))).toBe('output-placeholder');
    expect(s.output()).toBe(PLACEHOLDER);
    for (const absent of ['.char-counter', '.view-toggle', '.custom-bar', '.menu-dropdown']) expect(document.querySelector(absent)).toBeNull();
  });

  it('rewrites with a preset button: loading markers, then the result selected and pasted by a click', async () => {
    const s = showScreen();
    s.type('  hello   there \n');
    fireEvent.click(s.presetButton('Casual'));
    await pass(0);

    expect(s.calls.map((c) => c.body)).toEqual([{ text: 'hello   there', mode: 'DEFAULT', preset: 'CASUAL' }]);
    expect(s.button('Rewriting…').className).toBe('action-btn active loading');
    expect(presetButtons().every((b) => b.disabled)).toBe(true);
    expect(s.button('Default').disabled && s.button('Custom').disabled).toBe(true);
    expect(s.input().className).toBe('input-area dimmed');
    expect(s.input().disabled).toBe(false);
    expect(document.querySelector('.output-loading .output-spinner')).toBeTruthy();
    expect(document.querySelector('.output-loading-text')!.textContent).toBe('Rewriting…');

    await s.answer(0, result('Hi there'));
    expect(presetButtons().map((b) => b.textContent)).toEqual(LABELS);
    expect(presetButtons().some((b) => b.disabled)).toBe(false);
    expect(s.input().className).toBe('input-area');
    const area = s.outputArea();
    expect(area.className).toBe('output-area output-clickable');
    expect(area.title).toBe('Click to paste into your app');
    expect(area.querySelector('p')!.textContent).toBe('Hi there');
    expect(area.querySelector('.output-hint')!.textContent).toBe('Click to paste ↵');
    expect([...document.querySelectorAll('.view-toggle-btn')].map((b) => [b.textContent, b.className])).toEqual([
      ['Result', 'view-toggle-btn active'],
      ['Compare', 'view-toggle-btn'],
    ]);
    // The whole output is the document's selection, ready for Ctrl+C.
    const range = document.getSelection()!.getRangeAt(0);
    expect([range.startContainer, range.startOffset, range.endContainer, range.endOffset]).toEqual([area, 0, area, area.childNodes.length]);

    fireEvent.click(area.querySelector('p')!);
    await pass(0);
    expect(s.pastes()).toEqual([{ text: 'Hi there' }]);
    expect(s.output()).toBe('Hi thereClick to paste ↵');
    expect(banners).toEqual([]);
  });

  it('shows and pastes a result holding control characters as the same text, without them', async () => {
    const s = showScreen();
    await shown(s, 'Hi\u0000 there\u001b!\u0007');
    expect(s.outputArea().querySelector('p')!.textContent).toBe('Hi there!');
    fireEvent.click(s.outputArea());
    await pass(0);
    expect(s.pastes()).toEqual([{ text: 'Hi there!' }]);
  });

  it('compares the sent text with the result word by word, then goes back to the pasteable result', async () => {
    const s = showScreen();
    await shown(s, 'the slow brown fox!', '  the quick brown fox\n');
    fireEvent.click(s.button('Compare'));
    const area = s.outputArea();
    expect([...area.children].map((e) => e.tagName)).toEqual(['P']);
    expect([...area.querySelectorAll('p > span')].map((e) => [e.textContent, e.className])).toEqual([
      ['the ', ''],
      ['quick', 'diff-removed'],
      ['slow', 'diff-added'],
      [' brown fox', ''],
      ['!', 'diff-added'],
    ]);
    expect([...document.querySelectorAll('.view-toggle-btn')].map((b) => b.className)).toEqual(['view-toggle-btn', 'view-toggle-btn active']);

    fireEvent.click(s.button('Result'));
    expect(area.className).toBe('output-area output-clickable');
    fireEvent.click(area);
    await pass(0);
    expect(s.pastes()).toEqual([{ text: 'the slow brown fox!' }]);

    // A new rewrite starts in the Result view.
    fireEvent.click(s.button('Compare'));
    s.key('3', { ctrlKey: true });
    await s.answer(1, result('Another'));
    expect(area.querySelector('.output-hint')).toBeTruthy();
  });

  // The popup is hidden most of the day: a timer the screen left armed would wake the page all day.
  it('leaves no timer armed once a rewrite is compared and pasted, nor once a failure is shown', async () => {
    const s = showScreen();
    await shown(s, 'the slow brown fox!', 'the quick brown fox');
    fireEvent.click(s.button('Compare'));
    fireEvent.click(s.button('Result'));
    fireEvent.click(s.outputArea());
    await pass(0);
    expect(s.pastes()).toHaveLength(1);
    expect(vi.getTimerCount()).toBe(0);

    s.key('3', { ctrlKey: true });
    await s.answer(1, { status: 400, body: { error: 'TEXT_TOO_LONG' } });
    await pass(60_000);
    expect(document.querySelector('.output-error')).toBeTruthy();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('says where the texts are too different to compare, and leaves the Result view as it was', async () => {
    const s = showScreen();
    const [sent, answer] = [englishText(1, 40_000), englishText(2, 40_000)];
    await shown(s, answer, sent);
    fireEvent.click(s.button('Compare'));
    expect(s.output()).toBe('The texts are too different to compare.');
    expect(s.outputArea().querySelector('.diff-added, .diff-removed')).toBeNull();

    fireEvent.click(s.button('Result'));
    expect(s.outputArea().querySelector('p')!.textContent).toBe(answer);
    fireEvent.click(s.outputArea());
    await pass(0);
    expect(s.pastes()).toEqual([{ text: answer }]);
  });

  describe('a text of only whitespace starts nothing', () => {
    it.each([
      ['a preset button', (s: Screen) => fireEvent.click(s.presetButton('Email'))],
      ['Ctrl+3', (s: Screen) => s.key('3', { ctrlKey: true })],
      ['Ctrl+Enter', (s: Screen) => s.key('Enter', { ctrlKey: true })],
      ['the send button', (s: Screen) => (custom(s, ' \n\t '), fireEvent.click(s.button('Send')))],
      ['Enter in the instruction field', (s: Screen) => (custom(s, ' \n\t '), s.key('Enter', {}, s.instructionField()))],
      ['Ctrl+Enter in the custom mode', (s: Screen) => (custom(s, ' \n\t ', ''), s.key('Enter', { ctrlKey: true }))],
    ])('%s', async (_, trigger) => {
      const s = showScreen();
      s.type(' \n\t ');
      trigger(s);
      await pass(0);
      expect(s.calls).toEqual([]);
      expect(s.output()).toBe(PLACEHOLDER);
      expect(s.desktop.texts().filter((t) => t.startsWith('Starting'))).toEqual([]);
    });
  });

  it('asks for an instruction when it is empty: error text, focus on the field, no request and no banner', async () => {
    const s = showScreen();
    custom(s, 'Some text', '   ');
    fireEvent.click(s.button('Send'));
    await pass(0);
    expect(document.querySelector('.output-error')!.textContent).toBe('Please enter an instruction before submitting.');
    expect(document.activeElement).toBe(s.instructionField());
    expect(s.calls).toEqual([]);
    expect(banners).toEqual([]);
    expect(s.desktop.texts().filter((t) => t.includes('custom'))).toEqual([]);
  });

  it('lets Ctrl+2 replace a running GRAMMAR rewrite silently, and Ctrl+Enter repeat CASUAL on the current text', async () => {
    const s = showScreen();
    s.type('first text');
    expect(s.key('1', { ctrlKey: true })).toBe(false);
    await pass(0);
    expect(s.calls[0].body.preset).toBe('GRAMMAR');
    expect(s.button('Rewriting…').dataset.preset).toBe('GRAMMAR');

    s.key('2', { ctrlKey: true });
    await pass(0);
    expect(s.calls[1].body).toEqual({ text: 'first text', mode: 'DEFAULT', preset: 'CASUAL' });
    expect(s.button('Rewriting…').dataset.preset).toBe('CASUAL');
    expect(s.presetButton('Fix Grammar').className).toBe('action-btn');
    expect(document.querySelector('.output-loading')).toBeTruthy();

    // The superseded answer comes late and changes nothing.
    await s.answer(0, result('grammar result'));
    expect(document.querySelector('.output-loading')).toBeTruthy();
    expect(s.button('Rewriting…').dataset.preset).toBe('CASUAL');

    await s.answer(1, result('casual result'));
    expect(s.outputArea().querySelector('p')!.textContent).toBe('casual result');
    expect(s.presetButton('Casual').className).toBe('action-btn active');
    expect(banners).toEqual([]);
    expect(s.desktop.recordsOf('Default rewrite failed')).toEqual([]);
    expect(s.meta('Default rewrite completed')).toEqual([{ level: 3, preset: 'CASUAL', outputLength: '13' }]);

    s.type('second text');
    expect(s.key('Enter', { ctrlKey: true })).toBe(false);
    await pass(0);
    expect(s.calls[2].body).toEqual({ text: 'second text', mode: 'DEFAULT', preset: 'CASUAL' });
  });

  it.each([
    ['Escape', (s: Screen) => expect(s.key('Escape')).toBe(false)],
    ['the close button', (s: Screen) => fireEvent.click(s.button('Close'))],
  ])('%s during loading cancels the request, resets the output and hides the popup', async (_, close) => {
    const s = showScreen();
    s.type('some text');
    fireEvent.click(s.presetButton('Shorten'));
    await pass(0);
    expect(s.calls).toHaveLength(1);
    close(s);
    expect(s.output()).toBe(PLACEHOLDER);
    expect(presetButtons().map((b) => [b.textContent, b.disabled])).toEqual(LABELS.map((l) => [l, false]));
    await pass(0);
    expect(s.hides()).toBe(1);

    await s.answer(0, { status: 500 });
    await pass(10_000);
    expect(s.output()).toBe(PLACEHOLDER);
    expect(banners).toEqual([]);
    // The text, the mode and the chosen preset stay.
    expect(s.input().value).toBe('some text');
    expect(s.presetButton('Shorten').className).toBe('action-btn active');
  });

  it('logs a failure to hide, and shows nothing', async () => {
    const s = showScreen();
    s.host.answer(hideWindow, () => Promise.reject({ code: 'WINDOW_HIDE_FAILED', message: 'Hide failed', details: null }));
    await shown(s);
    s.key('Escape');
    await pass(0);
    expect(s.meta('hide_window command failed')).toEqual([{ level: 5, error: expect.stringContaining('Hide failed') }]);
    expect(banners).toEqual([]);
    expect(s.output()).toBe(PLACEHOLDER);
  });

  it.each([
    ['idle', async () => {}],
    ['loading', async (s: Screen) => (s.type('text'), s.key('2', { ctrlKey: true }))],
    ['error', async (s: Screen) => (custom(s, 'text', ''), s.key('Enter', { ctrlKey: true }))],
    ['success in the Compare view', async (s: Screen) => (await shown(s), fireEvent.click(s.button('Compare')))],
  ])('a click on the output does nothing while %s', async (_, reach) => {
    const s = showScreen();
    await reach(s);
    const area = s.outputArea();
    expect(area.classList.contains('output-clickable')).toBe(false);
    expect(area.title).toBe('');
    fireEvent.click(area);
    await pass(0);
    expect(s.pastes()).toEqual([]);
    expect(s.desktop.recordsOf('Pasting rewrite result to external app')).toEqual([]);
  });

  it.each([
    ['PASTE_FAILED', 'No window to paste into', 'Could not paste text into target app.'],
    [
      'PASTE_TARGET_UNCONFIRMED',
      'Result left on the clipboard: its window cannot be confirmed',
      'The result is on the clipboard: press Ctrl+V in your application.',
    ],
  ])('shows a failed paste (%s) in place and in the banner', async (code, hostText, shownText) => {
    const s = showScreen();
    s.host.answer(pasteResult, () => Promise.reject({ code, message: hostText, details: null }));
    await shown(s, 'Hi there');
    fireEvent.click(s.outputArea());
    await pass(0);
    expect(s.pastes()).toEqual([{ text: 'Hi there' }]);
    expect(document.querySelector('.output-error')!.textContent).toBe(shownText);
    expect(banners).toEqual([shownText]);
    expect(s.meta('paste_result command failed')).toEqual([{ level: 5, error: expect.stringContaining(hostText) }]);
    expect(document.querySelector('.view-toggle')).toBeNull();
  });

  it('takes captured text into the input, selected, and leaves the shown result pasteable', async () => {
    const s = showScreen();
    await shown(s, 'Old result');
    s.button('Compare').focus();
    const captured = 'New 😀 text\nline two';
    s.emit(captured);
    const input = s.input();
    expect(input.value).toBe(captured);
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, captured.length]);
    expect(document.querySelector('.char-counter')!.textContent).toBe(`${captured.length} / 2000`);

    fireEvent.click(s.outputArea());
    await pass(0);
    expect(s.pastes()).toEqual([{ text: 'Old result' }]);
  });

  it('empties the input for a selection too long to rewrite, and says so in place and in the banner', async () => {
    const s = showScreen();
    s.type('earlier text');
    s.key('3', { ctrlKey: true });
    await pass(0);
    s.button('Close').focus();
    act(() => s.host.emit('selection-too-long', { chars: 52_428_800, limit: 1_000_000 }));
    const message = 'The selection is too long to rewrite (52,428,800 characters; at most 1,000,000).';
    expect(s.input().value).toBe('');
    expect(document.activeElement).toBe(s.input());
    expect(document.querySelector('.char-counter')).toBeNull();
    expect(document.querySelector('.output-error')!.textContent).toBe(message);
    expect(banners).toEqual([message]);
    expect(presetButtons().some((b) => b.disabled)).toBe(false);
    // The rewrite that ran is canceled: its answer comes to nothing.
    await s.answer(0, result('late result'));
    expect(document.querySelector('.output-error')!.textContent).toBe(message);
    expect(s.meta('Selection too long to rewrite')).toEqual([{ level: 4, chars: '52428800', limit: '1000000' }]);
  });

  it.each([
    ['nothing', null],
    ['text', '52428800'],
    ['a list', [52_428_800, 1_000_000]],
    ['no limit', { chars: 52_428_800 }],
    ['a count in text', { chars: '52428800', limit: 1_000_000 }],
    ['a fraction', { chars: 1.5, limit: 1_000_000 }],
    ['a negative limit', { chars: 52_428_800, limit: -1 }],
  ])('ignores, and logs, a selection-too-long event carrying %s', async (_, payload) => {
    const s = showScreen();
    await shown(s, 'Kept result', 'kept text');
    act(() => s.host.emit('selection-too-long', payload));
    expect(s.input().value).toBe('kept text');
    expect(s.outputArea().querySelector('p')!.textContent).toBe('Kept result');
    expect(banners).toEqual([]);
    expect(s.meta('Malformed selection-too-long event ignored')).toEqual([{ level: 4, payload: expect.any(String) }]);
  });

  it.each([[''], [42], [null], [{ text: 'x' }]])('ignores the captured payload %j', (payload) => {
    const s = showScreen();
    s.type('kept');
    s.emit(payload);
    expect(s.input().value).toBe('kept');
  });

  it.each([
    ['no text', '', null, null],
    ['one character', 'a', '1 / 2000', ''],
    ['1800 characters', 'x'.repeat(1800), '1800 / 2000', ''],
    ['1801 characters', 'x'.repeat(1801), '1801 / 2000', 'char-counter-warn'],
    ['a surrogate pair', '😀', '2 / 2000', ''],
  ])('counts %s', (_, text, shown, warn) => {
    const s = showScreen();
    s.type(text);
    const counter = document.querySelector('.char-counter');
    expect(counter?.textContent ?? null).toBe(shown);
    expect(counter ? counter.querySelector('span')!.className : null).toBe(warn);
  });

  it('sends a text past 2000 characters whole', async () => {
    const s = showScreen();
    s.type('y'.repeat(2500));
    s.key('5', { ctrlKey: true });
    await pass(0);
    expect(s.calls[0].body.text).toBe('y'.repeat(2500));
  });

  it('in the custom mode sends the instruction, and Ctrl+1..6 start nothing', async () => {
    const s = showScreen();
    custom(s, '  Some text ', '  Make it formal ');
    expect(document.querySelector('.actions')).toBeNull();
    for (const digit of ['1', '2', '3', '4', '5', '6']) expect(s.key(digit, { ctrlKey: true })).toBe(true);
    // Enter in the text area is a line break, not a send.
    expect(s.key('Enter', {}, s.input())).toBe(true);
    await pass(0);
    expect(s.calls).toEqual([]);

    expect(s.key('Enter', { ctrlKey: true }, s.input())).toBe(false);
    await pass(0);
    expect(s.calls.map((c) => c.body)).toEqual([{ text: 'Some text', mode: 'CUSTOM', customPrompt: 'Make it formal' }]);
    const send = s.button('Send');
    expect([send.className, send.textContent, send.disabled, s.instructionField().disabled]).toEqual(['send-btn loading', '…', true, true]);

    await s.answer(0, result('Formal text'));
    expect(s.outputArea().querySelector('p')!.textContent).toBe('Formal text');
    expect([send.className, send.textContent, send.disabled]).toEqual(['send-btn', '→', false]);

    // Enter in the field, once (not once more for the window's rule); the preset is not touched.
    expect(s.key('Enter', {}, s.instructionField())).toBe(false);
    await pass(0);
    expect(s.calls).toHaveLength(2);
    await s.answer(1, result('Formal again'));
    fireEvent.click(s.button('Default'));
    expect(s.presetButton('Fix Grammar').className).toBe('action-btn active');
  });

  it('keeps the instruction across a mode switch, and a switch resets the output even to the same mode', async () => {
    const s = showScreen();
    await shown(s);
    fireEvent.click(s.button('Compare'));
    fireEvent.click(s.button('Default'));
    expect(s.output()).toBe(PLACEHOLDER);
    expect(document.querySelector('.view-toggle')).toBeNull();

    custom(s, 'text', 'Shorter please');
    fireEvent.click(s.button('Default'));
    fireEvent.click(s.button('Custom'));
    expect(s.instructionField().value).toBe('Shorter please');
  });

  it.each([
    ['preset', (s: Screen) => s.key('4', { ctrlKey: true }), 'no connection', 'Could not connect to server. Check your internet and retry.', 'Default rewrite failed', { preset: 'EMAIL' }],
    ['preset', (s: Screen) => s.key('4', { ctrlKey: true }), { status: 429, body: { error: 'LIMIT_EXCEEDED', message: 'You used all 50 rewrites.' } }, 'You used all 50 rewrites.', 'Default rewrite failed', { preset: 'EMAIL' }],
    ['preset', (s: Screen) => s.key('4', { ctrlKey: true }), { status: 200, body: { result: '' } }, 'The server returned an invalid rewrite response. Please retry.', 'Default rewrite failed', { preset: 'EMAIL' }],
    ['instruction', (s: Screen) => (custom(s), fireEvent.click(s.button('Send'))), { status: 400, body: { error: 'BAD_INPUT' } }, 'Custom rewrite request failed. Please try again.', 'Custom rewrite failed', {}],
  ] as [string, (s: Screen) => void, Outcome, string, string, Record<string, string>][])(
    'a failing %s rewrite shows its message in place and in the banner (%#)',
    async (_, start, outcome, message, record, meta) => {
      const s = showScreen();
      s.type('Some text');
      s.answerAll(outcome);
      start(s);
      await pass(0);
      await pass(350);
      expect(document.querySelector('.output-error')!.textContent).toBe(message);
      expect(banners).toEqual([message]);
      expect(s.meta(record)).toEqual([{ level: 5, ...meta, error: expect.any(String) }]);
      expect(presetButtons().some((b) => b.disabled) || document.querySelector('.send-btn.loading')).toBeFalsy();
    },
  );

  it.each([
    ['an unknown code', (b: HTMLButtonElement) => (b.dataset.preset = 'FORMAL'), [{ level: 4, preset: 'FORMAL' }]],
    ['no code', (b: HTMLButtonElement) => b.removeAttribute('data-preset'), [{ level: 4 }]],
  ])('a preset button with %s only logs a warning', async (_, spoil, records) => {
    const s = showScreen();
    s.type('text');
    const button = s.presetButton('Casual');
    spoil(button);
    fireEvent.click(button);
    await pass(0);
    expect(s.calls).toEqual([]);
    expect(s.meta('Unexpected preset value from button dataset')).toEqual(records);
  });

  describe('Ctrl+C', () => {
    const selectIn = (node: Node) => {
      const range = document.createRange();
      range.selectNodeContents(node);
      document.getSelection()!.removeAllRanges();
      document.getSelection()!.addRange(range);
    };
    it.each([
      ['on the fresh result closes after the copy', () => {}, 'c', 1],
      ['on a selection inside the output closes', (s: Screen) => selectIn(s.outputArea().querySelector('p')!.firstChild!), 'c', 1],
      ['on a selection in the input leaves the popup open', (s: Screen) => selectIn(s.input()), 'c', 0],
      ['with Shift (key "C") does nothing', () => {}, 'C', 0],
    ])('%s', async (_, select, key, hides) => {
      const s = showScreen();
      await shown(s);
      select(s);
      // The copy is never suppressed, and nothing closes before it has happened.
      expect(s.key(key, { ctrlKey: true })).toBe(true);
      expect(s.output()).not.toBe(PLACEHOLDER);
      await pass(0);
      expect(s.hides()).toBe(hides);
      expect(s.output() === PLACEHOLDER).toBe(hides === 1);
    });
  });

  it.each([
    ['Starting default rewrite', { level: 3, preset: 'CASUAL', textLength: '5' }, async (s: Screen) => (s.type(' héllo '), s.key('2', { ctrlKey: true }))],
    ['Default rewrite completed', { level: 3, preset: 'CASUAL', outputLength: '8' }, (s: Screen) => shown(s, 'Hi there')],
    ['Starting custom rewrite', { level: 3, textLength: '9', customPromptLength: '14' }, async (s: Screen) => (custom(s), s.key('Enter', { ctrlKey: true }))],
    ['Custom rewrite completed', { level: 3, outputLength: '6' }, async (s: Screen) => (custom(s), s.key('Enter', { ctrlKey: true }), await s.answer(0, result('Formal')))],
    ['Pasting rewrite result to external app', { level: 3, outputLength: '8' }, async (s: Screen) => (await shown(s, 'Hi there'), fireEvent.click(s.outputArea()))],
  ])('records "%s" with its meta', async (text, meta, act) => {
    const s = showScreen();
    await act(s);
    await pass(0);
    expect(s.meta(text)).toEqual([meta]);
    expect(s.desktop.recordsOf(text)[0].message).toBe(`[frontend.main_page] ${text}`);
  });
});
