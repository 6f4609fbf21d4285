// The page's readers of the service's answers under mutated answers: the sign-in start and poll, the
// rewrite, and the access token's expiry. Each answer comes in through the host's fetch, as the host
// hands it over; whatever it holds, a reader either gives a value of its promised shape or fails with
// an error the page shows (an AppError with a code and a text for the user). Any other outcome is a
// fault: its input is printed, and written to QUORVEL_FUZZ_CRASHES when that is set.
//
// The readers share QUORVEL_FUZZ_SECONDS (a short while by default, as part of the page's tests), each
// starting from the seeds in fuzz/corpus/page/<reader>/; QUORVEL_FUZZ_SEED replays a run.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { pollDeviceAuth, rewriteWithInstruction, rewriteWithPreset, startDeviceAuth } from '../api';
import { installReceiver } from '../host';
import type { HostReceiver } from '../host/bridge';
import { AppError } from '../log';
import { isTokenExpired } from '../session/tokenExpiry';
import { remainingSeconds } from '../signin/useLoginPage';
// The same numbers on every engine, so that a seed replays a run.
import { seeded } from '../probe/compareTexts';
import { mutate, parseSeed, seedText, type Answer } from './mutate';

const SECONDS = Number(process.env.QUORVEL_FUZZ_SECONDS ?? '1.6');
const SEED = Number(process.env.QUORVEL_FUZZ_SEED ?? Date.now() % 2 ** 31);
const CRASHES = process.env.QUORVEL_FUZZ_CRASHES;
// Longer answers are run but not built on: the mutations would make them longer still, and slower.
const MAX_KEPT = 64 * 1024;
const CORPUS = join(__dirname, '..', '..', '..', 'fuzz', 'corpus', 'page');

// ---- the host, answering every request with the answer under test ----

let answer: Answer = { status: 200, body: '' };
let receive: HostReceiver['receive'] = () => {};
const encoder = new TextEncoder();

function hostSend(message: string): void {
  const { id, op } = JSON.parse(message) as { id: number; op: string };
  let value: unknown = null;
  if (op === 'http.fetch') value = 1;
  else if (op === 'http.fetch_send')
    value = {
      status: answer.status,
      statusText: '',
      url: 'https://service.test/',
      headers: [['content-type', 'application/json']],
      rid: null,
      data: Buffer.from(encoder.encode(answer.body)).toString('base64'),
      done: true,
    };
  else if (op === 'http.fetch_read_body') value = { data: '', done: true };
  // As the host answers: later, from its own loop.
  queueMicrotask(() => receive({ id, ok: true, value }));
}

const stackTraceLimit = Error.stackTraceLimit;

beforeAll(() => {
  // A record's location is read from a stack, which the test runner maps through the source maps: that
  // cost three quarters of every input. The records go without it.
  Error.stackTraceLimit = 0;
  window.__quorvelSend = hostSend;
  installReceiver();
  receive = window.__quorvelHost!.receive;
  // The retries wait on timers; the fuzzer does not.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
});
afterAll(() => {
  vi.useRealTimers();
  Error.stackTraceLimit = stackTraceLimit;
});

// A call run to its end with every wait passed.
async function settle<T>(call: () => Promise<T>): Promise<{ value?: T; error?: unknown; threw: boolean }> {
  const outcome = call().then(
    (value) => ({ value, threw: false }),
    (error: unknown) => ({ error, threw: true }),
  );
  await vi.runAllTimersAsync();
  return outcome;
}

// ---- what each reader promises ----

class Fault extends Error {}
const check = (holds: boolean, what: string) => {
  if (!holds) throw new Fault(what);
};
const isText = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** A failure the page can show; its kind, for telling outcomes apart. */
function shownFailure(error: unknown): string {
  check(error instanceof AppError, `failed with something that is not an AppError: ${String(error)}`);
  const failure = error as AppError;
  check(isText(failure.code), 'a failure without a code');
  check(isText(failure.userMessage), 'a failure without a text for the user');
  check(typeof failure.message === 'string', 'a failure without a message');
  // Our own codes name kinds of failure; any other is the service's text, of which there is no end.
  return /^[A-Z][A-Z0-9_]{0,39}$/.test(failure.code!) ? `failed ${failure.code}` : 'failed with the service\'s code';
}

const keys = (value: object) => Object.keys(value).sort().join(',');
// Tab, line feed and carriage return are the only controls a result may hold.
const CONTROL = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/;

interface Reader {
  name: string;
  /** Runs the reader on the current answer; gives the kind of outcome, or throws a Fault. */
  run: (input: Answer) => Promise<string>;
}

const READERS: Reader[] = [
  {
    name: 'signin_start',
    run: async () => {
      const { value, error, threw } = await settle(() => startDeviceAuth('00000000-0000-4000-8000-000000000000'));
      if (threw) return shownFailure(error);
      check(keys(value!) === 'deviceCode,expiresIn,userCode,verificationUrl', `fields ${keys(value!)}`);
      check(isText(value!.deviceCode) && isText(value!.userCode) && isText(value!.verificationUrl), 'an empty text');
      const { expiresIn } = value!;
      check(Number.isFinite(expiresIn) && expiresIn > 0, `expiresIn ${expiresIn}`);
      // What the screen counts down from: whole seconds, none once the time is up.
      const left = remainingSeconds(expiresIn, 0);
      check(left === null || (Number.isInteger(left) && left > 0 && left <= expiresIn), `seconds left ${left}`);
      check(remainingSeconds(expiresIn, expiresIn * 1000) === null, 'seconds left after the code expired');
      return 'started';
    },
  },
  {
    name: 'signin_poll',
    run: async () => {
      const { value, error, threw } = await settle(() => pollDeviceAuth('device-code'));
      if (threw) return shownFailure(error);
      if (value!.status === 'approved') {
        check(keys(value!) === 'accessToken,refreshToken,status', `fields ${keys(value!)}`);
        check(isText(value!.accessToken) && isText(value!.refreshToken), 'an empty token');
      } else {
        check(value!.status === 'pending' || value!.status === 'expired', `status ${String(value!.status)}`);
        check(keys(value!) === 'status', `fields ${keys(value!)}`);
      }
      return value!.status;
    },
  },
  {
    name: 'rewrite',
    run: async (input) => {
      const call =
        input.body.length % 2 === 0
          ? () => rewriteWithPreset('i has a apple', 'GRAMMAR')
          : () => rewriteWithInstruction('i has a apple', 'in French');
      const { value, error, threw } = await settle(call);
      if (threw) return shownFailure(error);
      check(isText(value), 'an empty result');
      check(!CONTROL.test(value!), 'a result with a control character');
      return 'rewritten';
    },
  },
  {
    // The body is the token; a body that starts with "{" is the claims of a three-part token.
    name: 'token_expiry',
    run: async (input) => {
      const token = input.body.startsWith('{')
        ? `e30.${Buffer.from(input.body, 'latin1').toString('base64url')}.c2ln`
        : input.body;
      const now = 1_750_000_000_000;
      let expired: unknown;
      try {
        expired = isTokenExpired(token, now);
      } catch (failure) {
        throw new Fault(`threw ${String(failure)}`);
      }
      check(typeof expired === 'boolean', 'not a boolean');
      if (expired === false) {
        // Only a token whose claims are readable and hold a time still to come may be used.
        const claims = JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('latin1')) as { exp: number };
        check(Number.isFinite(claims.exp) && claims.exp * 1000 >= now, `usable with exp ${claims.exp}`);
      }
      return `expired ${String(expired)}`;
    },
  },
];

// ---- the loop ----

function seeds(reader: string): Answer[] {
  const folder = join(CORPUS, reader);
  return readdirSync(folder)
    .sort()
    .map((file) => parseSeed(readFileSync(join(folder, file), 'utf8')));
}

function keep(reader: string, input: Answer): string | undefined {
  if (!CRASHES) return undefined;
  const folder = join(CRASHES, reader);
  mkdirSync(folder, { recursive: true });
  const file = join(folder, `crash-${Date.now()}-${Math.floor(Math.random() * 1e9)}`);
  writeFileSync(file, seedText(input));
  return file;
}

describe('fuzzing the readers of the service answers', () => {
  for (const reader of READERS) {
    it(
      reader.name,
      async () => {
        const rng = seeded(SEED);
        const corpus = seeds(reader.name);
        const seen = new Set<string>();
        const faults: string[] = [];
        let executions = 0;
        const deadline = performance.now() + (SECONDS * 1000) / READERS.length;
        // The seeds first, then mutations of the corpus as it grows.
        for (let i = 0; faults.length === 0 && (i < corpus.length || performance.now() < deadline); i++) {
          const input = i < corpus.length ? corpus[i] : mutate(rng, corpus);
          answer = input;
          executions++;
          try {
            const outcome = await reader.run(input);
            if (!seen.has(outcome) && i >= corpus.length && input.body.length <= MAX_KEPT) corpus.push(input);
            seen.add(outcome);
          } catch (failure) {
            const where = keep(reader.name, input);
            faults.push(`${String(failure)}\ninput: ${JSON.stringify(input)}${where ? `\nkept in ${where}` : ''}`);
          }
        }
        console.log(`fuzz ${reader.name}: ${executions} executions, ${faults.length} crashes (seed ${SEED})`);
        expect(faults).toEqual([]);
      },
      (SECONDS * 1000) / READERS.length + 60_000,
    );
  }
});
