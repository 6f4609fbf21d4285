// The global error channel (what the banner shows) and the window's handlers for failures nobody caught.
import { describeError, toAppError } from './errors';
import { createLogger } from './logger';

const logger = createLogger('frontend.error');

/** The same text again within this time after it was shown is not shown again. */
export const SUPPRESSION_MS = 1500;

type Listener = (text: string) => void;

const listeners = new Set<Listener>();
let lastText: string | undefined;
let lastAt = 0;

/** Shows the text in the global error banner, unless it is the text shown less than 1500 ms ago. */
export function reportGlobalError(text: string): void {
  if (!text) return;
  const now = Date.now();
  // Measured from the last report that was shown, not from the last one suppressed.
  if (text === lastText && now - lastAt < SUPPRESSION_MS) return;
  lastText = text;
  lastAt = now;
  for (const listener of [...listeners]) {
    try {
      listener(text);
    } catch (failure) {
      // A broken listener must not keep the text from the others, nor loop back into the channel.
      logger.warn('Global error listener failed', { error: describeError(failure) });
    }
  }
}

/** Adds a listener of the channel; the returned function removes it. */
export function subscribeGlobalErrors(listener: Listener): () => void {
  const entry: Listener = (text) => listener(text);
  listeners.add(entry);
  return () => {
    listeners.delete(entry);
  };
}

const WINDOW_FALLBACK = 'Unexpected error occurred. Please try again.';
const REJECTION_FALLBACK = 'Operation failed unexpectedly. Please retry.';

// Cancellations, and the host saying that a request handle it was asked about has already gone.
const BENIGN = [/AbortError/, /resource id\s+\d+\s+is invalid/i, /http\.fetch_cancel/];

const installedOn = new WeakSet<Window>();

/** The window error and unhandled rejection handlers; once per window. */
export function installGlobalErrorHandlers(target: Window = window): void {
  if (installedOn.has(target)) return;
  installedOn.add(target);
  target.addEventListener('error', onWindowError);
  target.addEventListener('unhandledrejection', onUnhandledRejection);
}

function onWindowError(event: ErrorEvent): void {
  const thrown: unknown = event.error ?? undefined;
  const error = toAppError(thrown ?? event.message, WINDOW_FALLBACK);
  logger.error(`Unhandled window error: ${error.message}`, {
    code: error.code,
    filename: event.filename,
    lineno: event.lineno,
    colno: event.colno,
    details: describeError(error.details ?? thrown ?? event.message),
    stack: error.stack || 'n/a',
  });
  reportGlobalError(error.userMessage);
}

function onUnhandledRejection(event: PromiseRejectionEvent): void {
  const text = describeError(event.reason);
  if (BENIGN.some((pattern) => pattern.test(text))) {
    logger.warn(`Ignoring benign promise rejection: ${text}`);
    event.preventDefault();
    return;
  }
  const error = toAppError(event.reason, REJECTION_FALLBACK);
  logger.error(`Unhandled promise rejection: ${error.message}`, {
    code: error.code,
    details: describeError(error.details ?? event.reason),
    stack: error.stack || 'n/a',
  });
  reportGlobalError(error.userMessage);
}
