import { beforeEach, describe, expect, it, vi } from 'vitest';
import { getDeviceId, log } from '../host/operations';

// The identifier is kept for the life of the page: each test gets a fresh page's modules.
async function fresh() {
  vi.resetModules();
  const { installFakeHost } = await import('../test/fakeHost');
  const host = installFakeHost();
  host.answer(log.write, () => null);
  const deviceId = await import('./deviceId');
  const logs = await import('../log');
  return { host, ...deviceId, AppError: logs.AppError };
}

const ID = 'c0ffee00-0000-4000-8000-000000000000';

beforeEach(() => vi.useRealTimers());

describe('ensureDeviceId', () => {
  it('asks the host once for concurrent callers, trims the answer and keeps it', async () => {
    const { host, ensureDeviceId, currentDeviceId } = await fresh();
    let release: (id: string) => void = () => {};
    host.answer(getDeviceId, () => new Promise<string>((resolve) => (release = resolve)));

    expect(currentDeviceId()).toBeUndefined();
    const both = Promise.all([ensureDeviceId(), ensureDeviceId()]);
    await vi.waitFor(() => expect(host.calls(getDeviceId)).toHaveLength(1));
    release(`  ${ID}\n`);
    expect(await both).toEqual([ID, ID]);
    expect(await ensureDeviceId()).toBe(ID);
    expect(currentDeviceId()).toBe(ID);
    expect(host.calls(getDeviceId)).toHaveLength(1);
  });

  it('fails with the command error and the device text, then asks again on the next call', async () => {
    const { host, ensureDeviceId, AppError } = await fresh();
    let fail = true;
    host.answer(getDeviceId, () =>
      fail ? Promise.reject({ code: 'DEVICE_ID_UNAVAILABLE', message: 'Could not read device.json', details: null }) : ID,
    );
    const error = await ensureDeviceId().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject({ code: 'DEVICE_ID_UNAVAILABLE', userMessage: 'Could not read this device identifier.' });

    fail = false;
    expect(await ensureDeviceId()).toBe(ID);
  });

  it.each([['a blank answer', '   '], ['an answer that is not text', 42]])('fails on %s', async (_, answer) => {
    const { host, ensureDeviceId, currentDeviceId } = await fresh();
    host.answer(getDeviceId, () => answer);
    await expect(ensureDeviceId()).rejects.toThrow('Received empty device id from backend command');
    expect(currentDeviceId()).toBeUndefined();
  });
});
