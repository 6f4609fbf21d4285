import { describe, expect, it } from 'vitest';
import { getDeviceId, hideWindow, log, setAuthMode } from '../host/operations';
import { installFakeHost } from '../test/fakeHost';
import { AppError } from './errors';
import { invokeCommand } from './invokeCommand';

function setup() {
  const host = installFakeHost();
  host.answer(log.write, () => null);
  return host;
}

describe('invokeCommand', () => {
  it('calls the command with its arguments and answers its result, logging nothing', async () => {
    const host = setup();
    host.answer(getDeviceId, () => 'c0ffee00-0000-4000-8000-000000000000');
    host.answer(setAuthMode, () => null);

    await expect(invokeCommand(getDeviceId, [])).resolves.toBe('c0ffee00-0000-4000-8000-000000000000');
    await expect(invokeCommand(setAuthMode, [true])).resolves.toBeNull();
    expect(host.calls(setAuthMode)[0].args).toEqual({ active: true });
    expect(host.calls(log.write)).toEqual([]);
  });

  it.each([
    ['the given fallback', 'Could not close the window.', 'Could not close the window.'],
    ['the default fallback', undefined, 'Desktop action failed. Please try again.'],
  ])('fails with the host message and code, and %s for the user', async (_, fallback, userMessage) => {
    const host = setup();
    host.answer(hideWindow, () => Promise.reject({ code: 'WINDOW_HIDE_FAILED', message: 'Failed to hide window', details: null }));

    const error = await invokeCommand(hideWindow, [], fallback).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject({ code: 'WINDOW_HIDE_FAILED', message: 'Failed to hide window', userMessage });

    const records = host.calls(log.write).map((m) => m.args);
    expect(records).toEqual([
      expect.objectContaining({
        level: 5,
        message: '[frontend.hostbridge] Command failed',
        keyValues: { command: 'hide_window', code: 'WINDOW_HIDE_FAILED', message: 'Failed to hide window', details: 'null' },
      }),
    ]);
  });
});
