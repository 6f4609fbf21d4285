// The page's side of self-update: a check 8 s after the page starts and 4 h after each check ends;
// an update found is downloaded and installed at once, its progress shown by the update banner.
import { currentDeviceId, SELF_UPDATE } from '../api';
import { Channel, process, updater, type DownloadEvent, type UpdateRecord } from '../host';
import { createLogger, describeError } from '../log';
import { loadTokens } from '../session';
import { IDLE, type UpdatePhase } from './phase';

const logger = createLogger('frontend.updater');

export const STARTUP_DELAY_MS = 8000;
/** From the end of one check to the start of the next. */
export const CHECK_INTERVAL_MS = 14_400_000;
/** Long enough for "Update installed. Restarting…" to be read. */
export const RESTART_DELAY_MS = 1500;

const MALFORMED_RECORD = 'The host answered the update check with a malformed update record';

export type PhaseListener = (phase: UpdatePhase) => void;

export interface UpdateClient {
  /** Schedules the checks; later calls do nothing. */
  start(): void;
  /** One complete check; never rejects. A call while a check runs joins that check. */
  runCheck(): Promise<void>;
  /** Returns the function that removes the listener. */
  subscribe(listener: PhaseListener): () => void;
  phase(): UpdatePhase;
}

/** `selfUpdate` false (packaged builds): start() does nothing at all. */
export function createUpdateClient({ selfUpdate = SELF_UPDATE }: { selfUpdate?: boolean } = {}): UpdateClient {
  let phase: UpdatePhase = IDLE;
  const listeners = new Set<PhaseListener>();
  let started = false;
  let unloading = false;
  let timer: number | undefined;
  let running: Promise<void> | undefined;

  function setPhase(next: UpdatePhase): void {
    phase = next;
    for (const listener of [...listeners]) listener(next);
  }

  function start(): void {
    if (started) return;
    started = true;
    if (!selfUpdate) return;
    logger.debug('Updater initialised', { startupDelayMs: String(STARTUP_DELAY_MS) });
    // A check already running is left to finish; it just schedules nothing after it.
    const stop = () => {
      unloading = true;
      window.clearTimeout(timer);
      timer = undefined;
    };
    window.addEventListener('beforeunload', stop);
    window.addEventListener('pagehide', stop);
    schedule(STARTUP_DELAY_MS);
  }

  function schedule(delay: number): void {
    if (unloading) return;
    timer = window.setTimeout(() => {
      timer = undefined;
      void runCheck().then(() => schedule(CHECK_INTERVAL_MS));
    }, delay);
  }

  function runCheck(): Promise<void> {
    running ??= check().finally(() => {
      running = undefined;
    });
    return running;
  }

  async function check(): Promise<void> {
    try {
      setPhase({ kind: 'checking' });
      const record = readRecord(await updater.check(await requestHeaders()));
      if (!record) {
        logger.debug('No update available');
        setPhase(IDLE);
        return;
      }
      logger.info('Update available', { version: record.version, notes: record.body ?? '' });
      await downloadAndInstall(record.rid);
      // Only where installing returns; on Windows the process has ended for the installer by now.
      setPhase({ kind: 'done' });
      await new Promise((resolve) => window.setTimeout(resolve, RESTART_DELAY_MS));
      await process.restart();
    } catch (failure) {
      // Background work: logged, never shown in the error banner.
      logger.error('Update check failed', { error: describeError(failure) });
      setPhase(IDLE);
    }
  }

  async function downloadAndInstall(rid: number): Promise<void> {
    let received = 0;
    let total: number | null = null;
    // Whatever arrives that is not one of the three events is dropped: progress is only shown.
    const channel = new Channel<DownloadEvent>((message: unknown) => {
      const event = readEvent(message);
      if (!event) return;
      if (event.event === 'Started') {
        total = event.data.contentLength;
        received = 0;
        setPhase({ kind: 'downloading', received, total });
      } else if (event.event === 'Progress') {
        received += event.data.chunkLength;
        setPhase({ kind: 'downloading', received, total });
      } else {
        setPhase({ kind: 'installing' });
      }
    });
    try {
      await updater.downloadAndInstall(rid, channel);
    } finally {
      channel.close();
    }
  }

  return {
    start,
    runCheck,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    phase: () => phase,
  };
}

// The device id once the session has fetched it, the access token once signed in.
async function requestHeaders(): Promise<[string, string][]> {
  const headers: [string, string][] = [];
  const deviceId = currentDeviceId();
  if (deviceId) headers.push(['X-Device-Id', deviceId]);
  const tokens = await loadTokens();
  if (tokens) headers.push(['Authorization', `Bearer ${tokens.accessToken}`]);
  return headers;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isByteCount(value: unknown): value is number {
  return Number.isSafeInteger(value) && (value as number) >= 0;
}

/** Null when there is no update; a failure when the answer is neither null nor a usable record. */
function readRecord(answer: unknown): UpdateRecord | null {
  if (answer === null) return null;
  if (
    !isRecord(answer) ||
    !isByteCount(answer.rid) ||
    typeof answer.version !== 'string' ||
    !(answer.body === null || answer.body === undefined || typeof answer.body === 'string')
  )
    throw MALFORMED_RECORD;
  return answer as unknown as UpdateRecord;
}

function readEvent(message: unknown): DownloadEvent | null {
  if (!isRecord(message)) return null;
  const { event, data } = message;
  if (event === 'Finished') return { event };
  if (!isRecord(data)) return null;
  if (event === 'Started') {
    // Absent is read as null: the download did not say its length.
    const length = data.contentLength ?? null;
    return length === null || isByteCount(length) ? { event, data: { contentLength: length } } : null;
  }
  if (event === 'Progress' && isByteCount(data.chunkLength)) return { event, data: { chunkLength: data.chunkLength } };
  return null;
}

const client = createUpdateClient();

/** Called once by the page composition; later calls do nothing. */
export const startUpdateClient = (): void => client.start();
/** One complete check; never rejects. */
export const runUpdateCheck = (): Promise<void> => client.runCheck();
/** The update banner is the only listener. */
export const subscribeUpdatePhase = (listener: PhaseListener): (() => void) => client.subscribe(listener);
export const currentUpdatePhase = (): UpdatePhase => client.phase();
