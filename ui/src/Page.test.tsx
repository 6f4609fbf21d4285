import { act, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { rewriteWithPreset, setAccessToken, setUnauthorizedHandler } from './api';
import { Page } from './Page';
import { hostWindow, setAuthMode, updater } from './host/operations';
import { reportGlobalError } from './log';
import { installFakeDesktop, tokenWith, type FakeDesktop, type Service } from './test/fakeDesktop';

const START = { deviceCode: 'dev-1', userCode: 'BCDF-GHJK', verificationUrl: 'https://example.test/device', expiresIn: 300 };
const REFRESH = 'refresh-value-3d1e';

let clock = Date.UTC(2026, 0, 1);
beforeEach(() => {
  vi.useFakeTimers({ now: (clock += 3_600_000) });
  setAccessToken(null);
  setUnauthorizedHandler(() => {});
});
afterEach(() => vi.useRealTimers());

const pass = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const valid = () => tokenWith({ exp: Date.now() / 1000 + 3600 });

function showPage(desktop: FakeDesktop) {
  const started = vi.fn();
  const page = (
    <StrictMode>
      <Page onStarted={started} />
    </StrictMode>
  );
  const view = render(page);
  view.rerender(page);
  return { desktop, started };
}

const loginShown = () => screen.queryByText('Login Required') !== null;
const signedInShown = () => screen.queryByPlaceholderText('Paste your text here…') !== null;

describe('page', () => {
  it('shows nothing while the session is checked, then the sign-in screen, starting each thing once', async () => {
    let approve = false;
    const service: Service = (path) =>
      path === '/auth/device/start' ? { status: 200, body: START } : { status: 200, body: approve ? { status: 'approved', accessToken: valid(), refreshToken: REFRESH } : { status: 'pending' } };
    const { desktop, started } = showPage(installFakeDesktop({ service }));
    expect(document.querySelector('main')).toBeNull();
    expect(started).toHaveBeenCalledTimes(1);

    await pass(0);
    expect(loginShown()).toBe(true);
    expect(document.querySelector('.glass-card.login-card')).toBeTruthy();
    expect(desktop.serviceCalls('/auth/device/start')).toHaveLength(1);

    // Approved in the browser: the signed-in screen, the tokens stored, sign-in mode off.
    approve = true;
    await pass(3000);
    expect(signedInShown()).toBe(true);
    expect(loginShown()).toBe(false);
    const stored = desktop.file('auth.json')!;
    expect(Object.keys(stored).sort()).toEqual(['accessToken', 'refreshToken']);
    expect(stored.refreshToken).toBe(REFRESH);
    expect(desktop.argsOf(setAuthMode)).toEqual([{ active: true }, { active: false }]);
    expect(JSON.stringify(desktop.records())).not.toContain(REFRESH);
    expect(JSON.stringify(desktop.records())).not.toContain(String(stored.accessToken));
    await pass(30_000);
    expect(desktop.serviceCalls('/auth/device/poll')).toHaveLength(1);
  });

  it.each([
    [
      'Sign out',
      () => {
        fireEvent.click(screen.getByRole('button', { name: 'Options' }));
        fireEvent.click(screen.getByRole('menuitem', { name: 'Sign out' }));
      },
    ],
    ['a 401 answer', () => void rewriteWithPreset('text', 'SHORTEN').catch(() => {})],
  ])('goes back to the sign-in screen on %s', async (_, signOut) => {
    const service: Service = (path) => (path === '/auth/device/start' ? { status: 200, body: START } : { status: 401 });
    const { desktop } = showPage(installFakeDesktop({ service, files: { 'auth.json': { accessToken: valid(), refreshToken: REFRESH } } }));
    await pass(0);
    expect(signedInShown()).toBe(true);
    expect(desktop.argsOf(hostWindow.show)).toEqual([]);

    signOut();
    await pass(0);
    expect(loginShown()).toBe(true);
    expect(desktop.file('auth.json')).toEqual({});
    expect(desktop.argsOf(hostWindow.show)).toHaveLength(1);
    expect(screen.getByTitle('Click to copy code')).toBeTruthy();
  });

  it('starts the update client once it is in place, its banner between the error banner and the screen', async () => {
    const desktop = installFakeDesktop({ files: { 'auth.json': { accessToken: valid(), refreshToken: REFRESH } } });
    let answer: (value: null) => void = () => {};
    desktop.host.answer(updater.check, () => new Promise((resolve) => (answer = resolve)));
    const page = (
      <StrictMode>
        <Page />
      </StrictMode>
    );
    const { container } = render(page);
    await pass(7999);
    expect(desktop.argsOf(updater.check)).toEqual([]);
    await pass(1);
    expect(desktop.argsOf(updater.check)).toHaveLength(1);

    act(() => reportGlobalError('Could not connect to server. Check your internet and retry.'));
    expect([...container.children].map((e) => e.className)).toEqual(['global-error-banner', 'update-status-banner', 'app']);
    answer(null);
    await pass(0);
    expect(screen.queryByRole('status')).toBeNull();
  });
});
