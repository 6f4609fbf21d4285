import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { updater } from '../host/operations';
import { fakeTimeAndBanners } from '../test/banners';
import { installFakeDesktop } from '../test/fakeDesktop';
import { UpdateBanner } from './UpdateBanner';
import { runUpdateCheck } from './updateClient';

fakeTimeAndBanners();

describe('UpdateBanner', () => {
  it('is a polite status with its dot while a check runs, and gone when idle', async () => {
    const desktop = installFakeDesktop();
    let answer: (value: null) => void = () => {};
    desktop.host.answer(updater.check, () => new Promise((resolve) => (answer = resolve)));
    const { container } = render(<UpdateBanner />);
    expect(container.innerHTML).toBe('');

    let run: Promise<void> = Promise.resolve();
    await act(async () => {
      run = runUpdateCheck();
      await vi.advanceTimersByTimeAsync(0);
    });
    const banner = screen.getByRole('status');
    expect(banner.className).toBe('update-status-banner');
    expect(banner.getAttribute('aria-live')).toBe('polite');
    expect(banner.firstElementChild?.className).toBe('update-status-dot');
    expect(banner.textContent).toBe('Checking for updates…');

    await act(async () => {
      answer(null);
      await run;
    });
    expect(container.innerHTML).toBe('');
  });
});
