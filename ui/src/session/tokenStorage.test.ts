import { describe, expect, it } from 'vitest';
import { storeOps } from '../host/operations';
import { installFakeDesktop } from '../test/fakeDesktop';
import { clearTokens, loadTokens, saveTokens } from './tokenStorage';

const PAIR = { accessToken: 'access-secret-1', refreshToken: 'refresh-secret-1' };

describe('token storage in auth.json', () => {
  it.each([
    ['both tokens', PAIR, PAIR],
    ['only the access token', { accessToken: 'a' }, null],
    ['an empty refresh token', { accessToken: 'a', refreshToken: '' }, null],
    ['a token that is not text', { accessToken: 'a', refreshToken: 7 }, null],
    ['nothing', {}, null],
  ])('loads %s', async (_, entries, expected) => {
    const desktop = installFakeDesktop({ files: { 'auth.json': entries } });
    expect(await loadTokens()).toEqual(expected);
    expect(desktop.argsOf(storeOps.load)).toEqual([{ path: 'auth.json' }]);
  });

  it('loads nothing, with an error record, when the store cannot be read', async () => {
    const desktop = installFakeDesktop();
    desktop.host.answer(storeOps.load, () => Promise.reject('Permission denied'));
    expect(await loadTokens()).toBeNull();
    expect(desktop.recordsOf('Failed to load tokens from secure store')).toEqual([
      { level: 5, message: '[frontend.token_storage] Failed to load tokens from secure store', location: expect.any(String), keyValues: { error: 'Permission denied' } },
    ]);
  });

  it('saves both tokens to the file, opening the store at each access', async () => {
    const desktop = installFakeDesktop({ files: { 'auth.json': { other: 1 } } });
    await saveTokens(PAIR);
    expect(desktop.file('auth.json')).toEqual({ other: 1, ...PAIR });
    await clearTokens();
    expect(desktop.file('auth.json')).toEqual({ other: 1 });
    expect(desktop.argsOf(storeOps.load)).toHaveLength(2);
    const { load, set, delete: remove, save } = storeOps;
    const storeNames = new Set(Object.values(storeOps).map((operation) => operation.op));
    expect(desktop.host.sent().map((m) => m.op).filter((op) => storeNames.has(op))).toEqual(
      [load, set, set, save, load, remove, remove, save].map((operation) => operation.op),
    );
  });

  it('fails to save with the store failure, after an error record', async () => {
    const desktop = installFakeDesktop();
    desktop.host.answer(storeOps.save, () => Promise.reject('Disk full'));
    await expect(saveTokens(PAIR)).rejects.toBe('Disk full');
    expect(desktop.recordsOf('Failed to persist auth tokens')[0]).toMatchObject({ level: 5, keyValues: { error: 'Disk full' } });
  });

  it('does not tell the caller when the tokens cannot be cleared, and warns', async () => {
    const desktop = installFakeDesktop();
    desktop.host.answer(storeOps.delete, () => Promise.reject('Read-only store'));
    await expect(clearTokens()).resolves.toBeUndefined();
    expect(desktop.recordsOf('Failed to clear auth tokens')[0]).toMatchObject({ level: 4, keyValues: { error: 'Read-only store' } });
  });
});
