import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { hideWindow, openBrowser } from '../host/operations';
import { fakeTimeAndBanners } from '../test/banners';
import { AuthContext, type AuthContextValue } from '../session';
import { installFakeDesktop, type FakeDesktop, type Outcome } from '../test/fakeDesktop';
import { LoginPage } from './LoginPage';

const START = { deviceCode: 'dev-1', userCode: 'bcdf-ghjk', verificationUrl: 'https://example.test/device?x=1&y=2', expiresIn: 300 };

const banners = fakeTimeAndBanners();
afterEach(() => {
  vi.restoreAllMocks();
});

/** A service that starts flows with the given answers in turn, and answers polls with `poll`. */
function service(poll: (n: number) => Outcome | Promise<Outcome>, starts: Outcome[] = [{ status: 200, body: START }]) {
  let polls = 0;
  return (path: string) => {
    if (path === '/auth/device/start') return starts.length > 1 ? starts.shift()! : starts[0];
    if (path === '/auth/device/poll') return poll(++polls);
    return { status: 404 };
  };
}

function show(desktop: FakeDesktop, login: AuthContextValue['login'] = vi.fn(async () => {})) {
  const value: AuthContextValue = { status: 'unauthenticated', login, logout: vi.fn(async () => {}) };
  const view = render(
    <AuthContext.Provider value={value}>
      <LoginPage />
    </AuthContext.Provider>,
  );
  return { desktop, login, view };
}

const pass = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const polls = (desktop: FakeDesktop) => desktop.serviceCalls('/auth/device/poll').length;
const timer = () => document.querySelector('.login-timer')?.textContent ?? null;
const errorText = () => document.querySelector('.login-error-msg')?.textContent ?? null;

describe('login page', () => {
  it('connects, then shows the code, the button and the countdown, and polls 3 s after each answer', async () => {
    const { desktop } = show(installFakeDesktop({ service: service(() => ({ status: 200, body: { status: 'pending' } })) }));
    expect(screen.getByText('Connecting to server…')).toBeTruthy();
    expect(document.querySelector('.login-spinner')).toBeTruthy();

    await pass(0);
    expect(screen.getByText('Login Required').className).toBe('login-title');
    expect(screen.getByText('Open the page below and enter the code to sign in with Google.')).toBeTruthy();
    // Shown as received; the style sheet puts it in capitals.
    expect(screen.getByTitle('Click to copy code').textContent).toBe('bcdf-ghjkclick to copy');
    expect(screen.getByRole('button', { name: 'Open Login Page' }).className).toBe('action-btn login-open-btn');
    expect(screen.getByText('Waiting for approval…').className).toBe('login-status-text');
    expect(timer()).toBe('300s');
    expect(desktop.serviceCalls('/auth/device/start')[0].body).toEqual({ deviceId: expect.any(String) });

    await pass(2999);
    expect(polls(desktop)).toBe(0);
    await pass(1);
    expect(polls(desktop)).toBe(1);
    expect(desktop.serviceCalls('/auth/device/poll')[0].body).toEqual({ deviceCode: 'dev-1' });
    expect(timer()).toBe('297s');
    await pass(3000);
    expect(polls(desktop)).toBe(2);
    expect(timer()).toBe('294s');
  });

  it('times out after 39 polls of "pending", without a banner', async () => {
    const { desktop } = show(installFakeDesktop({ service: service(() => ({ status: 200, body: { status: 'pending' } })) }));
    await pass(0);
    await pass(117_000);
    expect(polls(desktop)).toBe(39);
    expect(errorText()).toBeNull();
    await pass(3000);
    expect(polls(desktop)).toBe(39);
    expect(errorText()).toBe('Login timed out. Please try again.');
    expect(desktop.recordsOf('Login polling timed out')[0]).toMatchObject({ level: 4, message: '[frontend.login_page] Login polling timed out' });
    expect(banners).toEqual([]);
    await pass(60_000);
    expect(polls(desktop)).toBe(39);
  });

  it('counts only the intervals towards the time-out, not the time the polls take', async () => {
    // Each poll takes 10 s to answer.
    const slow = () => new Promise<Outcome>((resolve) => setTimeout(() => resolve({ status: 200, body: { status: 'pending' } }), 10_000));
    const { desktop } = show(installFakeDesktop({ service: service(slow) }));
    await pass(0);
    await pass(39 * 13_000 - 1);
    expect(polls(desktop)).toBe(39);
    expect(errorText()).toBeNull();
    await pass(3001);
    expect(errorText()).toBe('Login timed out. Please try again.');
  });

  it('hides the countdown once the code has no seconds left, and keeps polling', async () => {
    const { desktop } = show(
      installFakeDesktop({ service: service(() => ({ status: 200, body: { status: 'pending' } }), [{ status: 200, body: { ...START, expiresIn: 6 } }]) }),
    );
    await pass(0);
    expect(timer()).toBe('6s');
    await pass(3000);
    expect(timer()).toBe('3s');
    await pass(3000);
    expect(timer()).toBeNull();
    await pass(3000);
    expect(polls(desktop)).toBe(3);
    expect(screen.getByText('Waiting for approval…')).toBeTruthy();
  });

  it('counts down in whole seconds from a fractional life', async () => {
    show(installFakeDesktop({ service: service(() => ({ status: 200, body: { status: 'pending' } }), [{ status: 200, body: { ...START, expiresIn: 6.5 } }]) }));
    await pass(0);
    expect(timer()).toBe('6s');
    await pass(3000);
    expect(timer()).toBe('3s');
  });

  it('takes a rate-limited poll as "pending"', async () => {
    const { desktop } = show(
      installFakeDesktop({ service: service((n) => (n === 1 ? { status: 429 } : { status: 200, body: { status: 'pending' } })) }),
    );
    await pass(0);
    await pass(6000);
    expect(polls(desktop)).toBe(2);
    expect(errorText()).toBeNull();
    expect(timer()).toBe('294s');
  });

  it('offers Retry when the code expires, which gets a new code', async () => {
    const second = { ...START, deviceCode: 'dev-2', userCode: 'LMNP-QRST' };
    const { desktop } = show(
      installFakeDesktop({
        service: service(() => ({ status: 200, body: { status: 'expired' } }), [{ status: 200, body: START }, { status: 200, body: second }]),
      }),
    );
    await pass(0);
    await pass(3000);
    expect(errorText()).toBe('Code expired. Click Retry to get a new one.');
    expect(document.querySelector('.login-error-msg')!.className).toBe('output-error login-error-msg');
    expect(desktop.recordsOf('Device flow expired')).toHaveLength(1);
    expect(banners).toEqual([]);
    expect(screen.queryByTitle('Click to copy code')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(screen.getByText('Connecting to server…')).toBeTruthy();
    await pass(0);
    expect(desktop.serviceCalls('/auth/device/start')).toHaveLength(2);
    expect(screen.getByTitle('Click to copy code').textContent).toContain('LMNP-QRST');
    expect(timer()).toBe('300s');
    await pass(3000);
    expect(desktop.serviceCalls('/auth/device/poll').at(-1)!.body).toEqual({ deviceCode: 'dev-2' });
  });

  it('hands the tokens to login when the service approves, and polls no more', async () => {
    const tokens = { accessToken: 'access-value-91c2', refreshToken: 'refresh-value-5be0' };
    const { desktop, login } = show(installFakeDesktop({ service: service(() => ({ status: 200, body: { status: 'approved', ...tokens } })) }));
    await pass(0);
    await pass(3000);
    expect(login).toHaveBeenCalledWith(tokens);
    expect(desktop.recordsOf('Device flow approved by backend')).toHaveLength(1);
    await pass(30_000);
    expect(polls(desktop)).toBe(1);
    const logged = JSON.stringify(desktop.records());
    expect(logged).not.toContain(tokens.accessToken);
    expect(logged).not.toContain(tokens.refreshToken);
  });

  it('shows the network message when login fails at approval, replacing the banner of login', async () => {
    const login = vi.fn(() => Promise.reject('Disk full'));
    show(installFakeDesktop({ service: service(() => ({ status: 200, body: { status: 'approved', accessToken: 'a', refreshToken: 'r' } })) }), login);
    await pass(0);
    await pass(3000);
    expect(errorText()).toBe('Network error. Check your connection.');
    expect(banners).toEqual(['Network error. Check your connection.']);
  });

  it.each([
    ['no connection at start', [], ['no connection', 'no connection'], 'Could not connect to server. Check your internet and retry.', 'Failed to start login flow'],
    ['a rate-limited start', [], [{ status: 429 }, { status: 429 }], 'Too many requests. Please wait a moment and retry.', 'Failed to start login flow'],
    ['a poll the server fails', [{ status: 503 }, { status: 503 }], [{ status: 200, body: START }], 'Server is unavailable right now. Please try again shortly.', 'Polling device flow failed'],
  ] as [string, Outcome[], Outcome[], string, string][])('%s: the message in place and in the banner', async (_, pollAnswers, starts, message, record) => {
    const { desktop } = show(installFakeDesktop({ service: service(() => pollAnswers.shift() ?? 'no connection', starts) }));
    await pass(0);
    await pass(3000);
    await pass(350);
    expect(errorText()).toBe(message);
    expect(banners).toEqual([message]);
    expect(desktop.recordsOf(record)[0]).toMatchObject({ level: 5, keyValues: { error: expect.any(String) } });
    expect(screen.getByRole('button', { name: 'Retry' }).className).toBe('action-btn login-retry-btn');
  });

  const INVALID = 'Server response could not be processed. Please retry.';
  const approved = { status: 'approved', accessToken: 'access-value-91c2', refreshToken: 'refresh-value-5be0' };
  it.each([
    ['a user code that is an object', { ...START, userCode: { x: 1 } }, null],
    ['a verification address that is a number', { ...START, verificationUrl: 5 }, null],
    ['a life that is text', { ...START, expiresIn: 'soon' }, null],
    ['a life of zero seconds', { ...START, expiresIn: 0 }, null],
    ['a negative life', { ...START, expiresIn: -300 }, null],
    ['no device code', { ...START, deviceCode: undefined }, null],
    ['an empty user code', { ...START, userCode: '' }, null],
    ['a list for an answer', [START], null],
    ['a text for an answer', 'bcdf-ghjk', null],
    ['a poll status that is a number', START, { status: 7 }],
    ['a poll status nobody knows', START, { status: 'done' }],
    ['a poll answer without a status', START, {}],
    ['an approval without its refresh token', START, { ...approved, refreshToken: undefined }],
    ['an approval whose access token is an object', START, { ...approved, accessToken: { t: 1 } }],
    ['an approval with an empty access token', START, { ...approved, accessToken: '' }],
  ])('takes %s as an invalid answer: the error phase, never a crash', async (_, start, poll) => {
    const login = vi.fn(async () => {});
    const answers = service(() => ({ status: 200, body: poll }), [{ status: 200, body: start }]);
    const { desktop } = show(installFakeDesktop({ service: answers }), login);
    await pass(0);
    await pass(3000);
    expect(document.querySelector('.crash-fallback')).toBeNull();
    expect(errorText()).toBe(INVALID);
    expect(banners).toEqual([INVALID]);
    expect(desktop.recordsOf(poll === null ? 'Failed to start login flow' : 'Polling device flow failed')).toHaveLength(1);
    expect(login).not.toHaveBeenCalled();
    // What the service sent is named by field, never by value.
    expect(JSON.stringify(desktop.records())).not.toMatch(/access-value|refresh-value/);
    await pass(6000);
    expect(polls(desktop)).toBe(poll === null ? 0 : 1);
  });

  it('ignores a poll answer that arrives after the page is gone', async () => {
    let answer: (outcome: Outcome) => void = () => {};
    const login = vi.fn(async () => {});
    const { desktop, view } = show(installFakeDesktop({ service: service(() => new Promise<Outcome>((resolve) => (answer = resolve))) }), login);
    await pass(0);
    await pass(3000);
    expect(polls(desktop)).toBe(1);

    view.unmount();
    const recordsBefore = desktop.records().length;
    await act(async () => answer({ status: 200, body: { status: 'approved', accessToken: 'a', refreshToken: 'r' } }));
    await pass(60_000);
    expect(login).not.toHaveBeenCalled();
    expect(polls(desktop)).toBe(1);
    // Only the transport's own records of the answer; nothing of the page.
    expect(desktop.records().slice(recordsBefore).filter((r) => r.message.startsWith('[frontend.login_page]'))).toEqual([]);
    expect(banners).toEqual([]);
  });

  it('polls no more once the page is gone while it waits for the next poll', async () => {
    const { desktop, view } = show(installFakeDesktop({ service: service(() => ({ status: 200, body: { status: 'pending' } })) }));
    await pass(0);
    view.unmount();
    await pass(60_000);
    expect(polls(desktop)).toBe(0);
  });

  it('copies the code exactly as received', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const { desktop } = show(installFakeDesktop({ service: service(() => ({ status: 200, body: { status: 'pending' } })) }));
    await pass(0);
    fireEvent.click(screen.getByTitle('Click to copy code'));
    await pass(0);
    expect(writeText).toHaveBeenCalledWith('bcdf-ghjk');
    expect(desktop.recordsOf('Failed to copy login code')).toEqual([]);

    writeText.mockRejectedValueOnce(new DOMException('Document is not focused.', 'NotAllowedError'));
    fireEvent.click(screen.getByTitle('Click to copy code'));
    await pass(0);
    expect(desktop.recordsOf('Failed to copy login code')[0]).toMatchObject({ level: 4, keyValues: { error: expect.stringContaining('NotAllowedError') } });
    expect(banners).toEqual([]);
  });

  it('opens exactly the verification address, and keeps polling when the browser cannot be opened', async () => {
    const { desktop } = show(installFakeDesktop({ service: service(() => ({ status: 200, body: { status: 'pending' } })) }));
    await pass(0);
    fireEvent.click(screen.getByRole('button', { name: 'Open Login Page' }));
    await pass(0);
    expect(desktop.argsOf(openBrowser)).toEqual([{ url: START.verificationUrl }]);
    expect(desktop.recordsOf('Opening browser for login verification')).toHaveLength(1);

    desktop.host.answer(openBrowser, () => Promise.reject({ code: 'BROWSER_OPEN_FAILED', message: 'No handler', details: null }));
    fireEvent.click(screen.getByRole('button', { name: 'Open Login Page' }));
    await pass(0);
    expect(desktop.recordsOf('open_browser command failed')).toHaveLength(1);
    expect(banners).toEqual(['Could not open your browser. Copy the URL manually.']);
    await pass(3000);
    expect(polls(desktop)).toBe(1);
    expect(errorText()).toBeNull();
  });

  it('hides the window on Close and keeps polling', async () => {
    const { desktop } = show(installFakeDesktop({ service: service(() => ({ status: 200, body: { status: 'pending' } })) }));
    await pass(0);
    fireEvent.click(screen.getByTitle('Close'));
    await pass(3000);
    expect(desktop.argsOf(hideWindow)).toEqual([{}]);
    expect(polls(desktop)).toBe(1);
    expect(screen.getByText('Waiting for approval…')).toBeTruthy();
  });
});
