import { act, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { rewriteWithPreset, setAccessToken, setUnauthorizedHandler } from '../api';
import { getDeviceId, hostWindow, setAuthMode, storeOps } from '../host/operations';
import { fakeTimeAndBanners } from '../test/banners';
import { DEVICE_ID, installFakeDesktop, tokenWith, type FakeDesktop } from '../test/fakeDesktop';
import { AuthProvider } from './AuthProvider';
import { useAuth, type AuthContextValue } from './authContext';

const banners = fakeTimeAndBanners();
beforeEach(() => {
  setAccessToken(null);
  setUnauthorizedHandler(() => {});
});

const valid = () => tokenWith({ exp: Date.now() / 1000 + 3600, sub: 'user-1' });
const expired = () => tokenWith({ exp: Date.now() / 1000 - 1 });
const REFRESH = 'refresh-value-7f3a';

let session: AuthContextValue;
function Probe() {
  session = useAuth();
  return <p data-testid="status">{session.status}</p>;
}

/** Lets every pending answer of the fake host arrive. */
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const status = () => screen.getByTestId('status').textContent;

async function start(desktop: FakeDesktop) {
  render(
    <AuthProvider>
      <Probe />
    </AuthProvider>,
  );
  expect(status()).toBe('checking');
  await settle();
  return desktop;
}

/** No record may carry a token value, in its text or its metadata. */
function expectNoTokenIn(desktop: FakeDesktop, ...values: string[]) {
  const logged = JSON.stringify(desktop.records());
  for (const value of values) expect(logged).not.toContain(value);
}

describe('start-up check', () => {
  it.each([
    ['a valid stored token', () => ({ accessToken: valid(), refreshToken: REFRESH }), 'authenticated'],
    ['an expired stored token', () => ({ accessToken: expired(), refreshToken: REFRESH }), 'unauthenticated'],
    ['no stored tokens', () => ({}), 'unauthenticated'],
    ['only an access token', () => ({ accessToken: valid() }), 'unauthenticated'],
    ['an access token of two parts', () => ({ accessToken: 'a.b', refreshToken: REFRESH }), 'unauthenticated'],
  ])('%s', async (_, stored, expected) => {
    const entries = stored();
    const desktop = await start(installFakeDesktop({ files: { 'auth.json': entries } }));
    expect(status()).toBe(expected);

    const signedIn = expected === 'authenticated';
    expect(desktop.argsOf(setAuthMode)).toEqual([{ active: !signedIn }]);
    expect(desktop.argsOf(hostWindow.show)).toHaveLength(signedIn ? 0 : 1);
    // A rejected check leaves neither key in the file.
    expect(desktop.file('auth.json')).toEqual(signedIn ? entries : {});
    expect(desktop.records().filter((r) => r.message.startsWith('[frontend.auth_context]')).map((r) => r.message)).toEqual([
      '[frontend.auth_context] Checking stored authentication state',
      `[frontend.auth_context] ${signedIn ? 'Stored token accepted' : 'No valid token found; switched to auth mode'}`,
    ]);
    expect(banners).toEqual([]);
    expectNoTokenIn(desktop, REFRESH, ...Object.values(entries).map(String));
  });

  it('sends the accepted token with later service calls', async () => {
    const token = valid();
    const desktop = await start(
      installFakeDesktop({ files: { 'auth.json': { accessToken: token, refreshToken: REFRESH } }, service: () => ({ status: 200, body: { result: 'Better.' } }) }),
    );
    const call = rewriteWithPreset('text', 'GRAMMAR');
    await settle();
    expect(await call).toBe('Better.');
    const [request] = desktop.serviceCalls('/api/rewrite');
    expect(Object.fromEntries(request.headers)).toMatchObject({ authorization: `Bearer ${token}`, 'x-device-id': DEVICE_ID });
  });

  it('checks once under development double effects', async () => {
    const desktop = installFakeDesktop();
    render(
      <StrictMode>
        <AuthProvider>
          <Probe />
        </AuthProvider>
      </StrictMode>,
    );
    await settle();
    expect(status()).toBe('unauthenticated');
    expect(desktop.recordsOf('Checking stored authentication state')).toHaveLength(1);
    expect(desktop.argsOf(storeOps.load)).toHaveLength(2); // one to read, one to clear
  });

  it('shows the window even when sign-in mode cannot be switched on', async () => {
    const desktop = installFakeDesktop();
    desktop.host.answer(setAuthMode, () => Promise.reject({ code: 'AUTH_MODE_FAILED', message: 'No window', details: null }));
    await start(desktop);
    expect(status()).toBe('unauthenticated');
    expect(desktop.recordsOf('set_auth_mode(true) failed; continuing with window show fallback')).toEqual([
      expect.objectContaining({ level: 5, message: '[frontend.auth_context] set_auth_mode(true) failed; continuing with window show fallback' }),
    ]);
    expect(desktop.argsOf(hostWindow.show)).toHaveLength(1);
    expect(desktop.recordsOf('No valid token found; switched to auth mode')).toHaveLength(1);
    expect(banners).toEqual([]);
  });

  it('signs in all the same when sign-in mode cannot be switched off, with a warning', async () => {
    const desktop = installFakeDesktop({ files: { 'auth.json': { accessToken: valid(), refreshToken: REFRESH } } });
    desktop.host.answer(setAuthMode, () => Promise.reject({ code: 'AUTH_MODE_FAILED', message: 'No window', details: null }));
    await start(desktop);
    expect(status()).toBe('authenticated');
    expect(desktop.recordsOf('set_auth_mode(false) failed; continuing with authenticated state')[0]).toMatchObject({ level: 4 });
  });

  it('shows the sign-in screen with a banner when the check itself fails, leaving sign-in mode alone', async () => {
    const desktop = installFakeDesktop();
    desktop.host.answer(hostWindow.show, () => Promise.reject('The window could not be shown.'));
    await start(desktop);
    expect(status()).toBe('unauthenticated');
    expect(desktop.recordsOf('Startup auth check failed')[0]).toMatchObject({ level: 5, keyValues: { error: 'The window could not be shown.' } });
    expect(desktop.recordsOf('No valid token found; switched to auth mode')).toEqual([]);
    expect(banners).toEqual(['Could not restore your session. Please sign in again.']);
  });

  it('fails with the device identifier message when the identifier cannot be read', async () => {
    // The identifier is kept for the life of the page: this test needs a page that has not read it yet.
    vi.resetModules();
    const fresh = {
      desktop: await import('../test/fakeDesktop'),
      session: await import('./index'),
      log: await import('../log'),
    };
    const desktop = fresh.desktop.installFakeDesktop();
    desktop.host.answer(getDeviceId, () => Promise.reject({ code: 'DEVICE_ID_UNAVAILABLE', message: 'Could not read device.json', details: null }));
    const heard: string[] = [];
    const stop = fresh.log.subscribeGlobalErrors((text) => heard.push(text));
    let seen = '';
    function FreshProbe() {
      seen = fresh.session.useAuth().status;
      return null;
    }
    render(
      <fresh.session.AuthProvider>
        <FreshProbe />
      </fresh.session.AuthProvider>,
    );
    await settle();
    stop();
    expect(seen).toBe('unauthenticated');
    expect(heard).toEqual(['Could not read this device identifier.']);
    expect(desktop.argsOf(storeOps.load)).toEqual([]);
    expect(desktop.argsOf(setAuthMode)).toEqual([]);
    expect(desktop.argsOf(hostWindow.show)).toEqual([]);
  });
});

describe('login', () => {
  it('saves both tokens, puts the token to use and leaves sign-in mode', async () => {
    const desktop = await start(installFakeDesktop({ service: () => ({ status: 200, body: { result: 'ok' } }) }));
    const pair = { accessToken: valid(), refreshToken: REFRESH };
    await act(() => session.login(pair));
    expect(status()).toBe('authenticated');
    expect(desktop.file('auth.json')).toEqual(pair);
    expect(desktop.argsOf(setAuthMode)).toEqual([{ active: true }, { active: false }]);
    expect(desktop.texts()).toEqual(expect.arrayContaining(['Completing login flow', 'User authenticated']));

    const call = rewriteWithPreset('text', 'CASUAL');
    await settle();
    await call;
    expect(Object.fromEntries(desktop.serviceCalls('/api/rewrite')[0].headers).authorization).toBe(`Bearer ${pair.accessToken}`);
    expectNoTokenIn(desktop, pair.accessToken, pair.refreshToken);
  });

  it('reports and fails when the tokens cannot be stored, and stays signed out', async () => {
    const desktop = await start(installFakeDesktop());
    desktop.host.answer(storeOps.save, () => Promise.reject('Disk full'));
    let failure: unknown;
    await act(() => session.login({ accessToken: valid(), refreshToken: REFRESH }).catch((e: unknown) => void (failure = e)));
    expect(failure).toBe('Disk full');
    expect(status()).toBe('unauthenticated');
    expect(desktop.texts()).toEqual(expect.arrayContaining(['Failed to persist auth tokens', 'Login flow failed']));
    expect(banners).toEqual(['Login failed. Please retry.']);
    expect(desktop.argsOf(setAuthMode)).toEqual([{ active: true }]);
  });
});

describe('logout', () => {
  it.each([
    ['Sign out', async () => void (await session.logout())],
    ['a 401 answer from the service', async () => void (await rewriteWithPreset('text', 'EMAIL').catch(() => {}))],
  ])('by %s: the tokens go, sign-in mode comes on and the window shows', async (_, signOut) => {
    const token = valid();
    const desktop = await start(
      installFakeDesktop({ files: { 'auth.json': { accessToken: token, refreshToken: REFRESH } }, service: () => ({ status: 401, body: { error: 'UNAUTHORIZED' } }) }),
    );
    expect(status()).toBe('authenticated');

    await act(async () => {
      const done = signOut();
      await vi.advanceTimersByTimeAsync(0);
      await done;
    });
    await settle();
    expect(status()).toBe('unauthenticated');
    expect(desktop.file('auth.json')).toEqual({});
    expect(desktop.argsOf(setAuthMode)).toEqual([{ active: false }, { active: true }]);
    expect(desktop.argsOf(hostWindow.show)).toHaveLength(1);
    expect(desktop.texts()).toEqual(expect.arrayContaining(['Logging out user', 'User moved to unauthenticated state']));

    // Later calls carry no token.
    const call = rewriteWithPreset('text', 'EMAIL').catch(() => {});
    await settle();
    await call;
    const last = desktop.serviceCalls('/api/rewrite').at(-1)!;
    expect(Object.fromEntries(last.headers)).not.toHaveProperty('authorization');
    expectNoTokenIn(desktop, token, REFRESH);
  });

  it('reports and fails when the window cannot be shown', async () => {
    const desktop = await start(installFakeDesktop({ files: { 'auth.json': { accessToken: valid(), refreshToken: REFRESH } } }));
    desktop.host.answer(hostWindow.show, () => Promise.reject('The window could not be shown.'));
    let failure: unknown;
    await act(() => session.logout().catch((e: unknown) => void (failure = e)));
    expect(failure).toBe('The window could not be shown.');
    expect(status()).toBe('unauthenticated');
    expect(desktop.recordsOf('Logout flow failed')[0]).toMatchObject({ level: 5, keyValues: { error: 'The window could not be shown.' } });
    expect(banners).toEqual(['Sign-out failed. Please restart the app.']);
  });
});

describe('useAuth', () => {
  it('fails outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useAuth must be used within <AuthProvider>');
    vi.restoreAllMocks();
  });
});
