// What a person's devices rely on across restarts, in one small owner-only JSON file:
//   { "format": 1, "signingKey": "<base64url>", "devices": [...], "refreshTokens": [...], "usage": [...] }
// Entries carry their expiry (seconds since the epoch) and are dropped once past it, when the file is
// read and whenever it is written.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import type { Device, RefreshToken } from './devices.js';
import { SIGNING_KEY_BYTES } from './jwt.js';

export const STATE_FORMAT = 1;
export const STATE_FILE = 'state.json';

export interface UsageEntry {
  jti: string;
  used: number;
  exp: number;
}

export interface State {
  signingKey: Buffer;
  devices: Device[];
  refreshTokens: RefreshToken[];
  usage: UsageEntry[];
}

/** What changes while the service runs; the signing key does not. */
export type Snapshot = Omit<State, 'signingKey'>;

export class StateError extends Error {}

// Changes within this long go out in one write; a failed write is tried again after the longer delay.
const WRITE_DELAY_MS = 250;
const RETRY_DELAY_MS = 5000;
// Our own temporary files, and nothing else, are removed at start: a crash may have left one.
const TEMP_NAME = /^\.state\.json\.\d+\.[0-9a-f]{12}\.tmp$/;

export class StateFile {
  readonly file: string;
  #dirty = false;
  #timer: NodeJS.Timeout | null = null;
  #inFlight: Promise<void> | null = null;
  #lastError = '';
  #snapshot: () => Snapshot = () => ({ devices: [], refreshTokens: [], usage: [] });

  private constructor(
    readonly dir: string,
    readonly state: State,
  ) {
    this.file = path.join(dir, STATE_FILE);
  }

  /**
   * Reads DIR/state.json, or starts a new state when there is none, and writes it back at once: a
   * folder the service cannot write to stops it now, not at the first sign-in. A file that cannot be
   * read or understood throws and is left as it is.
   */
  static async open(dir: string, nowSeconds: number): Promise<StateFile> {
    prepareFolder(dir);
    const file = path.join(dir, STATE_FILE);
    let text: string | null = null;
    try {
      text = fs.readFileSync(file, 'utf8');
    } catch (e) {
      if ((e as NodeJS.ErrnoException).code !== 'ENOENT') {
        throw new StateError(`cannot read the state file ${file}: ${(e as Error).message}`);
      }
    }
    const state = text === null
      ? { signingKey: crypto.randomBytes(SIGNING_KEY_BYTES), devices: [], refreshTokens: [], usage: [] }
      : parseState(text, file, nowSeconds);
    const store = new StateFile(dir, state);
    store.#snapshot = () => state;
    try {
      await store.#write(nowSeconds);
    } catch (e) {
      throw new StateError(`cannot write the state file ${file}: ${(e as Error).message}`);
    }
    return store;
  }

  /** Where the changing parts come from when a write is due. */
  attach(snapshot: () => Snapshot): void {
    this.#snapshot = snapshot;
  }

  /** Something changed: it is written soon, off the request that changed it. */
  changed(): void {
    this.#dirty = true;
    if (!this.#inFlight) this.#schedule(WRITE_DELAY_MS);
  }

  /** Writes what is still unwritten; for a clean stop. Throws when that write fails. */
  async flush(): Promise<void> {
    this.#cancelTimer();
    if (this.#inFlight) await this.#inFlight;
    this.#cancelTimer();
    if (!this.#dirty) return;
    this.#dirty = false;
    await this.#write(Math.floor(Date.now() / 1000));
  }

  #schedule(delayMs: number): void {
    if (this.#timer) return;
    this.#timer = setTimeout(() => this.#run(), delayMs);
  }

  #cancelTimer(): void {
    if (this.#timer) clearTimeout(this.#timer);
    this.#timer = null;
  }

  #run(): void {
    this.#timer = null;
    if (!this.#dirty || this.#inFlight) return;
    this.#dirty = false;
    let failed = false;
    this.#inFlight = this.#write(Math.floor(Date.now() / 1000))
      .then(
        () => {
          if (this.#lastError) process.stderr.write(`state: ${this.file} written again\n`);
          this.#lastError = '';
        },
        (e: Error) => {
          failed = true;
          this.#dirty = true;
          // Once per distinct failure: a full disk would otherwise fill the log every few seconds.
          if (e.message !== this.#lastError) process.stderr.write(`state: cannot write ${this.file}: ${e.message}; trying again\n`);
          this.#lastError = e.message;
        },
      )
      .finally(() => {
        this.#inFlight = null;
        if (this.#dirty) this.#schedule(failed ? RETRY_DELAY_MS : WRITE_DELAY_MS);
      });
  }

  /** Temporary file in the same folder, fsync, rename over the old one, fsync the folder. */
  async #write(nowSeconds: number): Promise<void> {
    const text = serialiseState({ ...this.#snapshot(), signingKey: this.state.signingKey }, nowSeconds);
    const temp = path.join(this.dir, `.${STATE_FILE}.${process.pid}.${crypto.randomBytes(6).toString('hex')}.tmp`);
    try {
      const handle = await fs.promises.open(temp, 'wx', 0o600);
      try {
        // Whatever the umask: the file holds the signing key.
        await handle.chmod(0o600);
        await handle.writeFile(text, 'utf8');
        await handle.sync();
      } finally {
        await handle.close();
      }
      await fs.promises.rename(temp, this.file);
    } catch (e) {
      await fs.promises.rm(temp, { force: true }).catch(() => {});
      throw e;
    }
    const folder = await fs.promises.open(this.dir, 'r');
    try {
      await folder.sync();
    } finally {
      await folder.close();
    }
  }
}

function prepareFolder(dir: string): void {
  try {
    const created = fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    if (created !== undefined) fs.chmodSync(dir, 0o700);
    const stat = fs.statSync(dir);
    if (!stat.isDirectory()) throw new Error('not a folder');
    // An existing folder is left as its owner set it; the file inside is owner-only in any case.
    if (created === undefined && (stat.mode & 0o077) !== 0) {
      process.stderr.write(`state: ${dir} is open to other users; chmod 700 it\n`);
    }
    for (const name of fs.readdirSync(dir)) {
      if (TEMP_NAME.test(name)) fs.rmSync(path.join(dir, name), { force: true });
    }
  } catch (e) {
    throw new StateError(`cannot use the state folder ${dir}: ${(e as Error).message}`);
  }
}

export function serialiseState(state: State, nowSeconds: number): string {
  const live = <T extends { expires: number }>(list: T[]) => list.filter((e) => e.expires > nowSeconds);
  return `${JSON.stringify(
    {
      format: STATE_FORMAT,
      signingKey: state.signingKey.toString('base64url'),
      devices: live(state.devices).map((d) => ({ id: d.id, firstSignIn: d.firstSignIn, lastSignIn: d.lastSignIn, expires: d.expires })),
      refreshTokens: live(state.refreshTokens).map((t) => ({ sha256: t.sha256, device: t.device, expires: t.expires })),
      usage: state.usage.filter((u) => u.exp > nowSeconds).map((u) => ({ jti: u.jti, used: u.used, expires: u.exp })),
    },
    null,
    2,
  )}\n`;
}

/** The state in a file's text, without the entries past their expiry; a StateError names what is wrong. */
export function parseState(text: string, file: string, nowSeconds: number): State {
  const damaged = (what: string) =>
    new StateError(`the state file ${file} is damaged (${what}); it is left as it is: repair or move it away, then start again`);
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (e) {
    throw damaged(`not JSON: ${(e as Error).message}`);
  }
  if (!isObject(value)) throw damaged('not a JSON object');
  if (value.format !== STATE_FORMAT) {
    throw damaged(typeof value.format === 'number' && value.format > STATE_FORMAT
      ? `format ${value.format} is newer than this service's ${STATE_FORMAT}`
      : `"format" is not ${STATE_FORMAT}`);
  }
  const key = typeof value.signingKey === 'string' && /^[\w-]+$/.test(value.signingKey) ? Buffer.from(value.signingKey, 'base64url') : null;
  if (key === null || key.length !== SIGNING_KEY_BYTES) throw damaged(`"signingKey" is not ${SIGNING_KEY_BYTES} bytes in base64url`);

  const list = <T>(name: string, read: (e: Record<string, unknown>, at: string) => T): T[] => {
    const entries = value[name];
    if (!Array.isArray(entries)) throw damaged(`"${name}" is not a list`);
    return entries.map((e, i) => {
      if (!isObject(e)) throw damaged(`${name}[${i}] is not an object`);
      return read(e, `${name}[${i}]`);
    });
  };
  const string = (e: Record<string, unknown>, at: string, field: string, pattern = /^.{1,200}$/su): string => {
    const v = e[field];
    if (typeof v !== 'string' || !pattern.test(v)) throw damaged(`${at}.${field} is not a valid string`);
    return v;
  };
  const count = (e: Record<string, unknown>, at: string, field: string): number => {
    const v = e[field];
    if (typeof v !== 'number' || !Number.isSafeInteger(v) || v < 0) throw damaged(`${at}.${field} is not a whole number >= 0`);
    return v;
  };

  const devices = list('devices', (e, at) => ({
    id: string(e, at, 'id'),
    firstSignIn: count(e, at, 'firstSignIn'),
    lastSignIn: count(e, at, 'lastSignIn'),
    expires: count(e, at, 'expires'),
  }));
  const refreshTokens = list('refreshTokens', (e, at) => ({
    sha256: string(e, at, 'sha256', /^[0-9a-f]{64}$/),
    device: string(e, at, 'device'),
    expires: count(e, at, 'expires'),
  }));
  const usage = list('usage', (e, at) => ({ jti: string(e, at, 'jti'), used: count(e, at, 'used'), exp: count(e, at, 'expires') }));
  return {
    signingKey: key,
    devices: devices.filter((d) => d.expires > nowSeconds),
    refreshTokens: refreshTokens.filter((t) => t.expires > nowSeconds),
    usage: usage.filter((u) => u.exp > nowSeconds),
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
