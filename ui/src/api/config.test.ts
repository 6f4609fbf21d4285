import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  vi.unstubAllEnvs();
  vi.resetModules();
});

describe('SELF_UPDATE', () => {
  it.each<[string | undefined, boolean]>([
    [undefined, true],
    ['', true],
    ['0', true],
    ['1', false],
    [' 1 ', false],
  ])('VITE_QUORVEL_PACKAGED=%j gives %s', async (value, selfUpdate) => {
    vi.stubEnv('VITE_QUORVEL_PACKAGED', value);
    vi.resetModules();
    const { SELF_UPDATE } = await import('./config');
    expect(SELF_UPDATE).toBe(selfUpdate);
  });
});
