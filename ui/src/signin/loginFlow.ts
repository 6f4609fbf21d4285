// The device sign-in as it runs behind the login page: one start, then one poll at a time, each
// 3 seconds after the previous answer, until the service approves, the code expires, a call fails
// or 120 seconds of waiting have passed. Every step after a wait first checks that the page is
// still shown; what arrives after it has gone is dropped.
import { ensureDeviceId, pollDeviceAuth, startDeviceAuth, type DeviceAuthStart } from '../api';
import { createLogger, describeError, reportGlobalError, userMessageOf } from '../log';
import type { TokenPair } from '../session';

const logger = createLogger('frontend.login_page');

export const POLL_INTERVAL_MS = 3000;
/** Counted over the intervals only, and checked before each poll: at most 39 polls. */
export const POLL_TIMEOUT_MS = 120000;

export type LoginPhase =
  | { kind: 'starting' }
  | { kind: 'polling'; flow: DeviceAuthStart; elapsed: number }
  | { kind: 'error'; message: string };

export type PhaseUpdate = LoginPhase | ((phase: LoginPhase) => LoginPhase);

export interface LoginFlowDeps {
  setPhase: (update: PhaseUpdate) => void;
  login: (tokens: TokenPair) => Promise<void>;
}

export class LoginFlow {
  private onScreen = false;
  private started = false;
  private timer: ReturnType<typeof setTimeout> | undefined;
  // Milliseconds of polling counted since the last start.
  private elapsed = 0;
  // Bumped by each start, so that the steps of an earlier run stop.
  private run = 0;

  constructor(private readonly deps: LoginFlowDeps) {}

  /** The page is shown: the first time, or after its pending poll was canceled, a flow starts. */
  appear(): void {
    this.onScreen = true;
    if (this.started) return;
    this.started = true;
    void this.start();
  }

  /** The page is gone: the pending poll is canceled and later answers are ignored. */
  disappear(): void {
    this.onScreen = false;
    if (this.timer !== undefined) {
      // Should the page come back (development's double effects), the flow starts afresh.
      this.started = false;
      this.cancelTimer();
    }
  }

  /** Asks the service for a new code and starts polling for it. */
  async start(): Promise<void> {
    const run = ++this.run;
    this.cancelTimer();
    this.elapsed = 0;
    this.deps.setPhase({ kind: 'starting' });
    logger.info('Starting login device flow');
    try {
      const deviceId = await ensureDeviceId();
      const flow = await startDeviceAuth(deviceId);
      if (!this.current(run)) return;
      this.deps.setPhase({ kind: 'polling', flow, elapsed: 0 });
      this.schedule(flow.deviceCode, run);
    } catch (failure) {
      if (!this.current(run)) return;
      logger.error('Failed to start login flow', { error: describeError(failure) });
      this.fail(userMessageOf(failure, 'Could not connect to server.'));
    }
  }

  private async tick(deviceCode: string, run: number): Promise<void> {
    this.timer = undefined;
    if (!this.current(run)) return;
    this.elapsed += POLL_INTERVAL_MS;
    if (this.elapsed >= POLL_TIMEOUT_MS) {
      logger.warn('Login polling timed out');
      this.deps.setPhase({ kind: 'error', message: 'Login timed out. Please try again.' });
      return;
    }
    try {
      const answer = await pollDeviceAuth(deviceCode);
      if (!this.current(run)) return;
      if (answer.status === 'approved') {
        this.cancelTimer();
        logger.info('Device flow approved by backend');
        // Success puts the signed-in screen in this page's place.
        await this.deps.login({ accessToken: answer.accessToken, refreshToken: answer.refreshToken });
        return;
      }
      if (answer.status === 'expired') {
        logger.warn('Device flow expired');
        this.deps.setPhase({ kind: 'error', message: 'Code expired. Click Retry to get a new one.' });
        return;
      }
      // "pending", or a rate-limited poll: keep waiting.
      const elapsed = this.elapsed;
      this.deps.setPhase((phase) => (phase.kind === 'polling' ? { ...phase, elapsed } : phase));
      this.schedule(deviceCode, run);
    } catch (failure) {
      if (!this.current(run)) return;
      logger.error('Polling device flow failed', { error: describeError(failure) });
      this.fail(userMessageOf(failure, 'Network error. Check your connection.'));
    }
  }

  private schedule(deviceCode: string, run: number): void {
    this.cancelTimer();
    this.timer = setTimeout(() => void this.tick(deviceCode, run), POLL_INTERVAL_MS);
  }

  private cancelTimer(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
  }

  private current(run: number): boolean {
    return this.onScreen && run === this.run;
  }

  private fail(message: string): void {
    this.deps.setPhase({ kind: 'error', message });
    reportGlobalError(message);
  }
}
