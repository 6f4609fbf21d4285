import { failureText, log, LogLevel, type LogDetails } from '../host';
import { describeError } from './errors';
import { locationFromStack } from './location';

export type LogMeta = Record<string, unknown>;

export interface Logger {
  trace(text: string, meta?: LogMeta): void;
  debug(text: string, meta?: LogMeta): void;
  info(text: string, meta?: LogMeta): void;
  warn(text: string, meta?: LogMeta): void;
  error(text: string, meta?: LogMeta): void;
}

const REDACTED = '[redacted]';
const SECRET_KEY_PARTS = ['authorization', 'token', 'password', 'secret', 'cookie', 'api_key'];

function isSecretKey(key: string): boolean {
  const lower = key.toLowerCase();
  return SECRET_KEY_PARTS.some((part) => lower.includes(part));
}

/**
 * One logger per module, records named "[<module>] <text>". Trace and debug records go nowhere; the
 * others go to the host log without the caller waiting, and to the console when the host is not there.
 */
export function createLogger(module: string): Logger {
  // Each method calls send() as a statement, never in tail position: JavaScriptCore drops the frame
  // of a tail call, and the location is counted in frames.
  return {
    trace() {},
    debug() {},
    info(text, meta) {
      send(LogLevel.Info, module, text, meta);
    },
    warn(text, meta) {
      send(LogLevel.Warn, module, text, meta);
    },
    error(text, meta) {
      send(LogLevel.Error, module, text, meta);
    },
  };
}

function send(level: LogLevel, module: string, text: string, meta: LogMeta | undefined): void {
  const message = `[${module}] ${text}`;
  try {
    const details: LogDetails = {};
    const location = locationFromStack(new Error().stack);
    if (location) details.location = location;
    const keyValues = redactMeta(meta);
    if (keyValues) details.keyValues = keyValues;
    log.write(level, message, details).catch((failure: unknown) => toConsole(level, message, failure));
  } catch (failure) {
    toConsole(level, message, failure);
  }
}

/** The record's metadata: undefined values dropped, secrets hidden, the rest as text; none when empty. */
export function redactMeta(meta: LogMeta | undefined): Record<string, string> | undefined {
  if (!meta) return undefined;
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(meta)) {
    if (value === undefined) continue;
    out[key] = isSecretKey(key) ? REDACTED : valueText(value);
  }
  return Object.keys(out).length > 0 ? out : undefined;
}

function valueText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value !== 'object' || value === null) return String(value);
  if (value instanceof Error) return describeError(value);
  // Objects as JSON, with secrets hidden at any depth: a response body may hold a token.
  try {
    return JSON.stringify(value, (key, inner: unknown) => (key !== '' && isSecretKey(key) ? REDACTED : inner)) ?? String(value);
  } catch {
    return String(value);
  }
}

const LEVEL_NAMES: Record<number, string> = { [LogLevel.Info]: 'INFO', [LogLevel.Warn]: 'WARN', [LogLevel.Error]: 'ERROR' };

function toConsole(level: LogLevel, message: string, failure: unknown): void {
  const line = `[${LEVEL_NAMES[level] ?? 'INFO'}] ${message}`;
  const reason = failureText(failure, String(failure));
  if (level === LogLevel.Error) console.error(line, reason);
  else if (level === LogLevel.Warn) console.warn(line, reason);
  else console.log(line, reason);
}

let initialized = false;

/** The page's first record; once per page load. */
export function initLogging(): void {
  if (initialized) return;
  initialized = true;
  createLogger('frontend.bootstrap').info('Frontend logging initialized', { mode: import.meta.env.MODE });
}
