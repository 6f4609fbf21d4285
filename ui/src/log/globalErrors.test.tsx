import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { httpOps, log } from '../host/operations';
import { installFakeHost } from '../test/fakeHost';
import { AppError } from './errors';
import { GlobalErrorBanner } from './GlobalErrorBanner';
import { installGlobalErrorHandlers, reportGlobalError, subscribeGlobalErrors } from './globalErrors';

// The channel remembers the last text for the life of the page: each test starts far later.
let clock = Date.UTC(2026, 0, 1);
let host: ReturnType<typeof installFakeHost>;
beforeEach(() => {
  vi.useFakeTimers({ now: (clock += 60_000) });
  host = installFakeHost();
  host.answer(log.write, () => null);
});
afterEach(() => vi.useRealTimers());

const advanceTo = (ms: number) => act(() => vi.advanceTimersByTime(clock + ms - Date.now()));
const banner = () => screen.queryByRole('alert')?.textContent ?? null;
const records = () => host.calls(log.write).map((m) => m.args);

describe('global error channel and banner', () => {
  it('shows the same text again only once 1500 ms have passed since it was last shown', () => {
    const heard = vi.fn();
    const stop = subscribeGlobalErrors(heard);
    for (const ms of [0, 1000, 2000]) {
      vi.setSystemTime(clock + ms);
      reportGlobalError('Same failure.');
    }
    reportGlobalError('');
    stop();
    reportGlobalError('After unsubscribing.');
    // 1000 is within the window; 2000 is 2000 ms after the last shown, though 1000 after the ignored one.
    expect(heard.mock.calls).toEqual([['Same failure.'], ['Same failure.']]);
  });

  it('replaces the text at once with another, and takes it away 6000 ms after the last text shown', async () => {
    render(<GlobalErrorBanner />);
    expect(banner()).toBeNull();

    act(() => reportGlobalError('First failure.'));
    expect(banner()).toBe('First failure.');
    expect(screen.getByRole('alert').className).toBe('global-error-banner');

    await advanceTo(100);
    act(() => reportGlobalError('Second failure.'));
    expect(banner()).toBe('Second failure.');

    // Suppressed: does not restart the time.
    await advanceTo(1000);
    act(() => reportGlobalError('Second failure.'));
    await advanceTo(6099);
    expect(banner()).toBe('Second failure.');
    await advanceTo(6100);
    expect(banner()).toBeNull();

    // A new text starts the 6000 ms afresh.
    await advanceTo(7000);
    act(() => reportGlobalError('Third failure.'));
    await advanceTo(12_000);
    act(() => reportGlobalError('Fourth failure.'));
    await advanceTo(17_999);
    expect(banner()).toBe('Fourth failure.');
    await advanceTo(18_000);
    expect(banner()).toBeNull();
  });
});

describe('window handlers', () => {
  installGlobalErrorHandlers();
  installGlobalErrorHandlers(); // a second call adds nothing

  function reject(reason: unknown): Event {
    const event = Object.assign(new Event('unhandledrejection', { cancelable: true }), { reason });
    act(() => void window.dispatchEvent(event));
    return event;
  }

  it.each([
    ['an AbortError', new DOMException('The operation was aborted.', 'AbortError')],
    ['a handle the host no longer has', 'The resource id 42 is invalid.'],
    ['a failed cancel of a request', `${httpOps.cancel.op} failed.`],
  ])('ignores %s with one warning and no banner', (_, reason) => {
    render(<GlobalErrorBanner />);
    const event = reject(reason);
    expect(event.defaultPrevented).toBe(true);
    expect(banner()).toBeNull();
    expect(records()).toEqual([
      expect.objectContaining({ level: 4, message: expect.stringMatching(/^\[frontend\.error\] Ignoring benign promise rejection: /) }),
    ]);
  });

  it("shows a rejected AppError's own user message", () => {
    render(<GlobalErrorBanner />);
    reject(new AppError({ message: 'Failed to hide window', code: 'WINDOW_HIDE_FAILED', userMessage: 'Could not close the window.' }));
    expect(banner()).toBe('Could not close the window.');
    expect(records()).toEqual([
      expect.objectContaining({
        level: 5,
        message: '[frontend.error] Unhandled promise rejection: Failed to hide window',
        keyValues: expect.objectContaining({ code: 'WINDOW_HIDE_FAILED', stack: expect.stringContaining('Failed to hide window') }),
      }),
    ]);
  });

  it('shows the fallback for another rejection', () => {
    render(<GlobalErrorBanner />);
    reject({ weird: true });
    expect(banner()).toBe('Operation failed unexpectedly. Please retry.');
    expect(records()[0].keyValues).toMatchObject({ details: '{"weird":true}' });
  });

  it('logs an uncaught error with its position and shows the fallback', () => {
    render(<GlobalErrorBanner />);
    const thrown = new TypeError('boom');
    act(() => void window.dispatchEvent(new ErrorEvent('error', { error: thrown, message: 'Uncaught TypeError: boom', filename: 'app://q/a.js', lineno: 3, colno: 7 })));
    expect(banner()).toBe('Unexpected error occurred. Please try again.');
    expect(records()).toEqual([
      expect.objectContaining({
        level: 5,
        message: '[frontend.error] Unhandled window error: boom',
        keyValues: expect.objectContaining({ filename: 'app://q/a.js', lineno: '3', colno: '7', details: expect.stringMatching(/^TypeError: boom \| /) }),
      }),
    ]);
  });

  it('uses the event message when nothing was thrown', () => {
    render(<GlobalErrorBanner />);
    act(() => void window.dispatchEvent(new ErrorEvent('error', { message: 'Script error.' })));
    expect(banner()).toBe('Unexpected error occurred. Please try again.');
    expect(records()[0]).toMatchObject({ message: '[frontend.error] Unhandled window error: Script error.' });
  });
});
