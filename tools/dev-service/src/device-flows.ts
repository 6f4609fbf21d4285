import crypto from 'node:crypto';

export interface Flow {
  deviceCode: string;
  userCode: string;
  deviceId: string;
  createdAt: number;
  expiresAt: number;
  approved: boolean;
  lastPollAt: number | null;
}

export type PollOutcome =
  | { kind: 'too-fast'; retryAfterMs: number }
  | { kind: 'unknown' }
  | { kind: 'expired' }
  | { kind: 'pending' }
  | { kind: 'approved'; flow: Flow };

// Consonants only: no accidental words, no 0/O or 1/I confusion when read off a screen.
const USER_CODE_LETTERS = 'BCDFGHJKLMNPQRSTVWXZ';
const MAX_FLOWS = 10000;

/** Device sign-in flows, all in memory. Times are milliseconds since the epoch. */
export class DeviceFlows {
  readonly #byDeviceCode = new Map<string, Flow>();

  constructor(
    private readonly expirySeconds: number,
    private readonly pollIntervalMs: number,
  ) {}

  start(deviceId: string, now: number): Flow {
    this.#prune(now);
    let userCode: string;
    do userCode = newUserCode();
    while (this.#byUserCode(userCode));
    const flow: Flow = {
      deviceCode: crypto.randomBytes(24).toString('base64url'),
      userCode,
      deviceId,
      createdAt: now,
      expiresAt: now + this.expirySeconds * 1000,
      approved: false,
      lastPollAt: null,
    };
    this.#byDeviceCode.set(flow.deviceCode, flow);
    return flow;
  }

  poll(deviceCode: string, now: number): PollOutcome {
    const flow = this.#byDeviceCode.get(deviceCode);
    if (!flow) return { kind: 'unknown' };
    // Measured from the last poll that was answered, so a client that keeps hammering stays refused.
    if (flow.lastPollAt !== null && now - flow.lastPollAt < this.pollIntervalMs) {
      return { kind: 'too-fast', retryAfterMs: this.pollIntervalMs - (now - flow.lastPollAt) };
    }
    flow.lastPollAt = now;
    if (now >= flow.expiresAt) return { kind: 'expired' };
    if (!flow.approved) return { kind: 'pending' };
    // Tokens are handed out once; the code is spent.
    this.#byDeviceCode.delete(deviceCode);
    return { kind: 'approved', flow };
  }

  /**
   * Approves the flow with this user code (any case, dashes and spaces ignored), this device code,
   * or, with neither, the newest pending flow.
   */
  approve(by: { userCode?: string; deviceCode?: string }, now: number): Flow | 'unknown' | 'expired' {
    let flow: Flow | undefined;
    if (by.deviceCode !== undefined) flow = this.#byDeviceCode.get(by.deviceCode);
    else if (by.userCode !== undefined) flow = this.#byUserCode(normaliseUserCode(by.userCode));
    else flow = this.pending(now).at(-1);
    if (!flow) return 'unknown';
    if (now >= flow.expiresAt) return 'expired';
    flow.approved = true;
    return flow;
  }

  pending(now: number): Flow[] {
    return [...this.#byDeviceCode.values()].filter((f) => !f.approved && now < f.expiresAt);
  }

  all(): Flow[] {
    return [...this.#byDeviceCode.values()];
  }

  clear(): void {
    this.#byDeviceCode.clear();
  }

  #byUserCode(userCode: string): Flow | undefined {
    for (const flow of this.#byDeviceCode.values()) if (flow.userCode === userCode) return flow;
    return undefined;
  }

  #prune(now: number): void {
    // Expired flows are kept a while so that their polls still answer "expired" rather than "unknown".
    for (const [code, flow] of this.#byDeviceCode) {
      if (now - flow.expiresAt > 600_000) this.#byDeviceCode.delete(code);
    }
    while (this.#byDeviceCode.size >= MAX_FLOWS) {
      this.#byDeviceCode.delete(this.#byDeviceCode.keys().next().value as string);
    }
  }
}

function newUserCode(): string {
  let letters = '';
  for (let i = 0; i < 8; i++) letters += USER_CODE_LETTERS[crypto.randomInt(USER_CODE_LETTERS.length)];
  return `${letters.slice(0, 4)}-${letters.slice(4)}`;
}

export function normaliseUserCode(input: string): string {
  const letters = input.toUpperCase().replace(/[^A-Z]/g, '');
  return letters.length === 8 ? `${letters.slice(0, 4)}-${letters.slice(4)}` : letters;
}
