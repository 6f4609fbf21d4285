import crypto from 'node:crypto';
import fs from 'node:fs';
import { promisify } from 'node:util';

const scrypt = promisify(crypto.scrypt) as (password: Buffer, salt: Buffer, keylen: number, options: crypto.ScryptOptions) => Promise<Buffer>;

// About 0.1 s and 32 MiB per check: slow for a guesser with a copy of the process's memory, and the
// attempt limit keeps any number of requests from running more than a few at a time.
const SCRYPT = { N: 1 << 15, r: 8, p: 1, maxmem: 64 * 1024 * 1024 };
const KEY_BYTES = 32;
// Longer input is not worth hashing; it is simply wrong.
const MAX_PASSPHRASE = 1024;

export const WRONG_ATTEMPTS_PER_MINUTE = 10;

/** Who may approve a sign-in on the verification page. */
export type Approval =
  | { kind: 'passphrase'; passphrase: Passphrase }
  /** --dev without a passphrase file: anyone on this machine, as in development. */
  | { kind: 'open' }
  /** Neither: nothing can be approved. */
  | { kind: 'closed' };

export type Check = 'right' | 'wrong' | 'too-many';

/** A passphrase kept only as an scrypt hash, with a limit on wrong attempts across the service. */
export class Passphrase {
  readonly #attempts: AttemptLimit;

  private constructor(
    private readonly salt: Buffer,
    private readonly hash: Buffer,
    now: () => number,
  ) {
    this.#attempts = new AttemptLimit(WRONG_ATTEMPTS_PER_MINUTE, 60_000, now);
  }

  static async fromText(text: Buffer, now: () => number = Date.now): Promise<Passphrase> {
    const salt = crypto.randomBytes(16);
    return new Passphrase(salt, await scrypt(text, salt, KEY_BYTES, SCRYPT), now);
  }

  /** The first line of `file`; an empty one, or one that cannot be read, throws with the file named. */
  static async fromFile(file: string): Promise<Passphrase> {
    let bytes: Buffer;
    try {
      bytes = fs.readFileSync(file);
    } catch (e) {
      throw new Error(`cannot read the approval passphrase file ${file}: ${(e as Error).message}`);
    }
    const line = firstLine(bytes);
    bytes.fill(0);
    if (line.length === 0) throw new Error(`the approval passphrase file ${file} has an empty first line`);
    if (line.length > MAX_PASSPHRASE) throw new Error(`the approval passphrase in ${file} is longer than ${MAX_PASSPHRASE} bytes`);
    try {
      return await Passphrase.fromText(line);
    } finally {
      line.fill(0);
    }
  }

  async check(given: string): Promise<Check> {
    // The attempt is counted before the slow hash, so that a burst of requests cannot run more than
    // the limit's worth of hashes; a right passphrase gives its place back.
    const attempt = this.#attempts.take();
    if (attempt === null) return 'too-many';
    const typed = firstLine(Buffer.from(given, 'utf8'));
    if (typed.length === 0 || typed.length > MAX_PASSPHRASE) return 'wrong';
    const hash = await scrypt(typed, this.salt, KEY_BYTES, SCRYPT);
    typed.fill(0);
    if (!crypto.timingSafeEqual(hash, this.hash)) return 'wrong';
    this.#attempts.giveBack(attempt);
    return 'right';
  }
}

/** At most `limit` attempts within any `windowMs`. */
export class AttemptLimit {
  #times: number[] = [];

  constructor(
    private readonly limit: number,
    private readonly windowMs: number,
    private readonly now: () => number,
  ) {}

  /** A token for this attempt, or null when the limit is reached. */
  take(): { at: number } | null {
    const now = this.now();
    this.#times = this.#times.filter((t) => now - t < this.windowMs);
    if (this.#times.length >= this.limit) return null;
    this.#times.push(now);
    return { at: now };
  }

  giveBack(attempt: { at: number }): void {
    const i = this.#times.indexOf(attempt.at);
    if (i >= 0) this.#times.splice(i, 1);
  }
}

// Surrounding blanks (and the CR of a Windows editor) do not count, in the file or in what is typed;
// trimmed on the bytes so that the file's text is never a string that outlives this.
const BLANK = new Set([0x20, 0x09, 0x0d, 0x0b, 0x0c]);

function firstLine(bytes: Buffer): Buffer {
  let end = bytes.indexOf(0x0a);
  if (end < 0) end = bytes.length;
  let start = 0;
  while (start < end && BLANK.has(bytes[start]!)) start++;
  while (end > start && BLANK.has(bytes[end - 1]!)) end--;
  return Buffer.from(bytes.subarray(start, end));
}
