import crypto from 'node:crypto';

/** A device that completed a sign-in. Times are seconds since the epoch. */
export interface Device {
  id: string;
  firstSignIn: number;
  lastSignIn: number;
  /** Past this, none of the device's tokens is worth anything and the entry can go. */
  expires: number;
}

/** A refresh token as it is kept: only its SHA-256, so that the state file hands out nothing. */
export interface RefreshToken {
  sha256: string;
  device: string;
  expires: number;
}

export const REFRESH_TOKEN_TTL_SECONDS = 30 * 86400;
// One person's devices need a handful; the bound keeps a runaway client from growing the file forever.
const MAX_ENTRIES = 10000;

export function refreshTokenHash(token: string): string {
  return crypto.createHash('sha256').update(token, 'utf8').digest('hex');
}

/** The signed-in devices and their refresh tokens. */
export class Devices {
  readonly #devices = new Map<string, Device>();
  readonly #refreshTokens = new Map<string, RefreshToken>();
  /** Called after every change; the state file listens here. */
  onChange: () => void = () => {};

  signedIn(deviceId: string, refreshToken: string, accessTokenExpires: number, nowSeconds: number): void {
    const refreshExpires = nowSeconds + REFRESH_TOKEN_TTL_SECONDS;
    const known = this.#devices.get(deviceId);
    // Deleted first so that Map order stays oldest sign-in first, which is what the bound drops.
    this.#devices.delete(deviceId);
    this.#devices.set(deviceId, {
      id: deviceId,
      firstSignIn: known?.firstSignIn ?? nowSeconds,
      lastSignIn: nowSeconds,
      expires: Math.max(known?.expires ?? 0, refreshExpires, accessTokenExpires),
    });
    const sha256 = refreshTokenHash(refreshToken);
    this.#refreshTokens.set(sha256, { sha256, device: deviceId, expires: refreshExpires });
    bound(this.#devices);
    bound(this.#refreshTokens);
    this.onChange();
  }

  devices(nowSeconds: number): Device[] {
    return [...this.#devices.values()].filter((d) => d.expires > nowSeconds);
  }

  refreshTokens(nowSeconds: number): RefreshToken[] {
    return [...this.#refreshTokens.values()].filter((t) => t.expires > nowSeconds);
  }

  restore(devices: Device[], refreshTokens: RefreshToken[]): void {
    for (const d of devices) this.#devices.set(d.id, { ...d });
    for (const t of refreshTokens) this.#refreshTokens.set(t.sha256, { ...t });
  }
}

function bound<V>(map: Map<string, V>): void {
  while (map.size > MAX_ENTRIES) map.delete(map.keys().next().value as string);
}
