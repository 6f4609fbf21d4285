import { afterEach, beforeEach, vi } from 'vitest';
import { subscribeGlobalErrors } from '../log';

// The error channel remembers its last text for the life of the page: each test starts an hour later.
let clock = Date.UTC(2026, 0, 1);

/** Fake timers for every test of the file, and the banner texts each test raised (emptied before each). */
export function fakeTimeAndBanners(): string[] {
  const banners: string[] = [];
  let stop = () => {};
  beforeEach(() => {
    vi.useFakeTimers({ now: (clock += 3_600_000) });
    banners.length = 0;
    stop = subscribeGlobalErrors((text) => banners.push(text));
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
  });
  return banners;
}
