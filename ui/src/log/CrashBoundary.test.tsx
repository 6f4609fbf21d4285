import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { log } from '../host/operations';
import { installFakeHost } from '../test/fakeHost';
import { CrashBoundary } from './CrashBoundary';
import { GlobalErrorBanner } from './GlobalErrorBanner';
import { subscribeGlobalErrors } from './globalErrors';

function Broken(): never {
  throw new TypeError('render failed');
}

afterEach(() => vi.restoreAllMocks());

describe('crash boundary', () => {
  it('replaces the page with the crash card, logs the crash and reloads on demand', async () => {
    const host = installFakeHost();
    host.answer(log.write, () => null);
    // React reports the caught error on the console as well.
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const heard = vi.fn();
    const stop = subscribeGlobalErrors(heard);
    const reload = vi.fn();

    render(
      <CrashBoundary onReload={reload}>
        <GlobalErrorBanner />
        <p>screen</p>
        <Broken />
      </CrashBoundary>,
    );
    stop();

    expect(screen.queryByText('screen')).toBeNull();
    const card = screen.getByRole('heading', { name: 'Quorvel' }).closest('section');
    expect(card?.className).toBe('glass-card crash-fallback');
    expect(card?.parentElement?.tagName).toBe('MAIN');
    expect(screen.getByText('The app recovered from a critical error.')).toBeTruthy();
    // The banner went with the page: the card stands alone.
    expect(screen.queryByRole('alert')).toBeNull();
    expect(heard).toHaveBeenCalledWith('The app hit an unexpected issue. Please restart and try again.');

    const [record] = host.calls(log.write);
    expect(record.args).toMatchObject({
      level: 5,
      message: '[frontend.error_boundary] Viewkit render crash captured',
      keyValues: { error: expect.stringMatching(/^TypeError: render failed \| /), componentStack: expect.stringContaining('Broken') },
    });

    const reloadButton = screen.getByRole('button', { name: 'Reload' });
    expect(reloadButton.className).toBe('action-btn');
    await userEvent.click(reloadButton);
    expect(reload).toHaveBeenCalledTimes(1);
  });
});
