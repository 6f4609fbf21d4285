import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { call, NO_HOST_MESSAGE, utf8Length } from './bridge';
import { listen } from './events';
import { httpOps, hideWindow, pasteResult, storeOps, updater, type CommandError } from './operations';
import { Channel } from './channel';

describe('calls', () => {
  it('posts JSON strings with unique ids and matches replies by id, in any order', async () => {
    const host = installFakeHost();
    const calls = [0, 1, 2, 3, 4].map((n) => call<number>('cmd:count', { n }));
    const sent = host.sent();
    expect(sent.map((m) => m.op)).toEqual(Array(5).fill('cmd:count'));
    expect(sent.map((m) => m.args)).toEqual([0, 1, 2, 3, 4].map((n) => ({ n })));
    const ids = sent.map((m) => m.id);
    expect(ids.every((id) => Number.isInteger(id) && id > 0)).toBe(true);
    expect(new Set(ids).size).toBe(5);

    // Answered last to first, each with its own argument.
    for (const m of [...sent].reverse()) host.reply(m.id, m.args.n);
    await expect(Promise.all(calls)).resolves.toEqual([0, 1, 2, 3, 4]);
  });

  it('sends an empty object when a command has no arguments, and facility ops as named', async () => {
    const host = installFakeHost();
    void hideWindow();
    void call('store.get', { key: 'k' });
    expect(host.sent().map(({ op, args }) => ({ op, args }))).toEqual([
      { op: 'cmd:hide_window', args: {} },
      { op: 'store.get', args: { key: 'k' } },
    ]);
  });

  const commandError: CommandError = { code: 'PASTE_FAILED', details: { step: 2 }, message: 'Could not paste.' };
  it.each([
    ['a CommandError object', commandError],
    ['a plain string', 'The operation cmd:nope is not allowed.'],
  ])('rejects with exactly what the host sent: %s', async (_, error) => {
    const host = installFakeHost();
    const pending = pasteResult('x');
    host.fail(host.last().id, error);
    await expect(pending).rejects.toBe(error);
  });

  it('rejects with a string when a failure carries no error', async () => {
    const host = installFakeHost();
    const pending = hideWindow();
    host.deliver({ id: host.last().id, ok: false });
    await expect(pending).rejects.toSatisfy((e: unknown) => typeof e === 'string' && e.length > 0);
  });

  it('rejects, without throwing, when the host offered the page no way to send', async () => {
    // A page whose bridge was never offered the host's function: outside the app, or in a frame.
    vi.resetModules();
    const fresh = await import('./operations');
    let pending: Promise<unknown> | undefined;
    expect(() => (pending = fresh.hideWindow())).not.toThrow();
    await expect(pending).rejects.toBe(NO_HOST_MESSAGE);
  });

  it('rejects a call whose arguments JSON cannot hold, and the channel keeps working', async () => {
    const host = installFakeHost();
    await expect(call('cmd:paste_result', { text: 1n })).rejects.toMatch(/cmd:paste_result/);
    expect(host.sent()).toEqual([]);
    const next = hideWindow();
    host.reply(host.last().id, null);
    await expect(next).resolves.toBeNull();
  });
});

describe('calls the host leaves unanswered', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  it('rejects a call without a reply after 30 s, and drops the reply that comes later', async () => {
    const host = installFakeHost();
    const outcome = vi.fn();
    const pending = hideWindow().then(outcome, outcome);
    const { id } = host.last();
    await vi.advanceTimersByTimeAsync(29_999);
    expect(outcome).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await pending;
    expect(outcome).toHaveBeenCalledWith({ code: 'HOST_NO_REPLY', message: expect.stringMatching(/cmd:hide_window.*30 s/) });
    expect(() => host.reply(id, null)).not.toThrow();
    expect(outcome).toHaveBeenCalledTimes(1);
  });

  it('keeps a call answered in time answered', async () => {
    const host = installFakeHost();
    const pending = storeOps.keys(1);
    await vi.advanceTimersByTimeAsync(29_000);
    host.reply(host.last().id, ['a']);
    await vi.advanceTimersByTimeAsync(60_000);
    await expect(pending).resolves.toEqual(['a']);
  });

  it.each([
    ['the head of an HTTP answer', () => httpOps.send(1)],
    ['a piece of an HTTP body', () => httpOps.readBody(1)],
    ['the update check', () => updater.check([])],
    ['the update download', () => updater.downloadAndInstall(1, new Channel(() => {}))],
  ])('lets %s take as long as it takes', async (_, start) => {
    const host = installFakeHost();
    const pending = start();
    await vi.advanceTimersByTimeAsync(3_600_000);
    host.reply(host.last().id, 'late');
    await expect(pending).resolves.toBe('late');
  });
});

describe('messages over the bound the host reads', () => {
  const MiB = 1024 * 1024;

  it('posts a message of exactly 64 MiB of UTF-8 and refuses one a byte longer at once, posting nothing', async () => {
    vi.resetModules();
    const fresh = await import('./bridge');
    const posted: number[] = [];
    window.__quorvelSend = (message: string) => void posted.push(message.length);
    fresh.installReceiver();
    void fresh.call('store.keys', { rid: 1 });
    const frame = JSON.stringify({ id: 2, op: 'store.set', args: { text: '' } }).length;
    // Two bytes for each é: a count of code units alone would pass the longer one too.
    const text = 'é'.repeat(1000) + 'x'.repeat(64 * MiB - frame - 2000);
    void fresh.call('store.set', { text });
    expect(posted).toEqual([posted[0], 64 * MiB - 1000]);

    const refused = fresh.call('store.set', { text: text + 'x' });
    await expect(refused).rejects.toEqual({ code: 'MESSAGE_TOO_LARGE', message: expect.stringMatching(/store\.set.*67,108,865 bytes/) });
    expect(posted).toHaveLength(2);
    // Sixty-four megabytes to build and count, twice: slow on a busy machine, whatever the bridge does.
  }, 30_000);

  it.each([
    ['ASCII', 'abc', 3],
    ['two-byte characters', 'é\u07ff', 4],
    ['three-byte characters', 'の\u0800\uffff', 9],
    ['a pair of surrogates', '😀', 4],
    ['a lone surrogate, as the engine sends it (U+FFFD)', '\ud800x\udc00', 7],
  ])('counts UTF-8 bytes of %s', (_, text, bytes) => {
    expect(utf8Length(text)).toBe(bytes);
  });
});

describe("the host's sending function", () => {
  it('is taken off the window as the page starts, and the first one offered is kept', async () => {
    vi.resetModules();
    const fresh = await import('./bridge');
    const offered = vi.fn<(message: string) => void>();
    window.__quorvelSend = offered;
    fresh.installReceiver();
    // Nothing else on the page, nor a frame reaching into it, finds it any more.
    expect(window.__quorvelSend).toBeUndefined();

    // Another function put there later is no gift of the host's: it never sees a message.
    const impostor = vi.fn<(message: string) => void>();
    window.__quorvelSend = impostor;
    void fresh.call('store.get', { key: 'k' });
    expect(impostor).not.toHaveBeenCalled();
    expect(offered).toHaveBeenCalledTimes(1);
    expect(JSON.parse(offered.mock.calls[0][0])).toMatchObject({ op: 'store.get', args: { key: 'k' } });
  });

  it('fails only the call it cannot take', async () => {
    vi.resetModules();
    const fresh = await import('./bridge');
    const sent: string[] = [];
    window.__quorvelSend = (message: string) => {
      if (message.includes('"store.set"')) throw new Error('The message is too long for the host.');
      sent.push(message);
    };
    await expect(fresh.call('store.set', { key: 'k', value: 'x' })).rejects.toMatch(/store\.set.*too long/);
    void fresh.call('window.is_visible');
    expect(sent.map((m) => (JSON.parse(m) as { op: string }).op)).toEqual(['window.is_visible']);
  });
});

describe('receive', () => {
  it('ignores malformed messages without throwing, settling nothing and dispatching nothing', async () => {
    const host = installFakeHost();
    const listener = vi.fn();
    listen('clipboard-text', listener);
    const pending = hideWindow();
    const id = host.last().id;

    const malformed: unknown[] = [
      undefined,
      null,
      42,
      'text',
      [id, true],
      {},
      JSON.stringify({ id, ok: true, value: 'wrong' }), // a string, not the object the host evaluates
      { id: String(id), ok: true, value: 'wrong' },
      { id, ok: 'true', value: 'wrong' },
      { id, value: 'wrong' },
      { id: id + 1000, ok: true, value: 'wrong' },
      { event: 7, payload: 'wrong' },
      { event: null, payload: 'wrong' },
    ];
    for (const message of malformed) expect(() => host.deliver(message)).not.toThrow();

    expect(listener).not.toHaveBeenCalled();
    host.reply(id, 'right');
    await expect(pending).resolves.toBe('right');
    // A second reply to a settled call is just as harmless.
    expect(() => host.fail(id, 'late')).not.toThrow();
  });
});

describe('listen', () => {
  it('delivers events by name to every listener until it un-listens', () => {
    const host = installFakeHost();
    const first = vi.fn();
    const second = vi.fn();
    const other = vi.fn();
    const stopFirst = listen('clipboard-text', first);
    const stopSecond = listen('clipboard-text', second);
    listen('something-else', other);

    host.emit('clipboard-text', 'one');
    expect(first).toHaveBeenCalledWith('one');
    expect(second).toHaveBeenCalledWith('one');
    expect(other).not.toHaveBeenCalled();

    stopFirst();
    stopFirst();
    host.emit('clipboard-text', 'two');
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenLastCalledWith('two');

    stopSecond();
    host.emit('clipboard-text', 'three');
    expect(second).toHaveBeenCalledTimes(2);
  });

  it('hands the latest event that arrived before anyone listened to the first listener only', () => {
    const host = installFakeHost();
    host.emit('early-event', 'early');
    host.emit('early-event', 'later');
    const first = vi.fn();
    const second = vi.fn();
    const stop = listen('early-event', first);
    listen('early-event', second);
    expect(first.mock.calls).toEqual([['later']]);
    expect(second).not.toHaveBeenCalled();
    stop();
  });

  it('keeps two subscriptions of the same handler independent', () => {
    const host = installFakeHost();
    const handler = vi.fn();
    const stop = listen('clipboard-text', handler);
    listen('clipboard-text', handler);
    stop();
    host.emit('clipboard-text', 'x');
    expect(handler).toHaveBeenCalledTimes(1);
  });
});
