import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import type { CommandError } from '../host';
import { installFakeHost } from '../test/fakeHost';
import { InputCard } from './InputCard';

function setup() {
  const host = installFakeHost();
  const user = userEvent.setup();
  render(<InputCard />);
  const area = screen.getByRole('textbox', { name: 'Text to rewrite' }) as HTMLTextAreaElement;
  const button = screen.getByRole('button', { name: 'Paste' });
  const emit = (payload: unknown) => act(() => host.emit('clipboard-text', payload));
  return { host, user, area, button, emit };
}

describe('input card', () => {
  it('replaces its text with the clipboard text, then focuses it with everything selected', async () => {
    const { user, area, button, emit } = setup();
    await user.type(area, 'old');
    const text = '  Hello,\nworld  ';

    emit(text);
    expect(area.value).toBe(text);
    expect(document.activeElement).toBe(area);
    expect([area.selectionStart, area.selectionEnd]).toEqual([0, text.length]);

    // The same text again still brings focus and selection back.
    button.focus();
    area.setSelectionRange(3, 3);
    emit(text);
    expect(document.activeElement).toBe(area);
    expect([area.selectionStart, area.selectionEnd]).toEqual([0, text.length]);
  });

  it.each([[''], [42], [null], [undefined]])('ignores the clipboard payload %j', (payload) => {
    const { host, area, emit } = setup();
    emit('kept');
    emit(payload);
    expect(area.value).toBe('kept');
    expect(host.sent()).toEqual([]);
  });

  it.each([
    ['Ctrl+Enter', (u: ReturnType<typeof userEvent.setup>) => u.keyboard('{Control>}{Enter}{/Control}')],
    ['the Paste button', (u: ReturnType<typeof userEvent.setup>) => u.click(screen.getByRole('button', { name: 'Paste' }))],
  ])('sends paste_result with the untrimmed text on %s', async (_, trigger) => {
    const { host, user, area } = setup();
    await user.type(area, '  two{Enter}lines  ');
    expect(host.sent()).toEqual([]); // plain Enter is a new line, not a paste

    await trigger(user);
    expect(host.sent()).toHaveLength(1);
    expect(host.last()).toMatchObject({ op: 'cmd:paste_result', args: { text: '  two\nlines  ' } });
    expect(area.value).toBe('  two\nlines  ');
  });

  it('hides the window on Escape', async () => {
    const { host, user } = setup();
    await user.keyboard('{Escape}');
    expect(host.sent()).toHaveLength(1);
    expect(host.last()).toMatchObject({ op: 'cmd:hide_window', args: {} });
  });

  const commandError: CommandError = { code: 'PASTE_FAILED', details: null, message: 'The other window went away.' };
  it.each([
    ['a CommandError', commandError, 'The other window went away.'],
    ['a string', 'The window main may not call cmd:paste_result.', 'The window main may not call cmd:paste_result.'],
  ])('shows the message of a failed call under the text: %s', async (_, error, shown) => {
    const { host, user, button, emit } = setup();
    await user.click(button);
    await act(async () => host.fail(host.last().id, error));

    expect(screen.getByRole('alert').textContent).toBe(shown);

    // Fresh text starts afresh.
    emit('new text');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
