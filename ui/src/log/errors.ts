// The page's error values and the texts made from them.

export interface AppErrorInit {
  message: string;
  userMessage: string;
  code?: string;
  details?: unknown;
  cause?: unknown;
}

/** A failure as the page carries it: a technical message for the log, a sentence for the user. */
export class AppError extends Error {
  override name = 'AppError';
  readonly code?: string;
  readonly userMessage: string;
  readonly details?: unknown;

  constructor(init: AppErrorInit) {
    // `cause` only when there is one, so that logs do not show an empty one.
    super(init.message, 'cause' in init && init.cause !== undefined ? { cause: init.cause } : undefined);
    if (init.code !== undefined) this.code = init.code;
    this.userMessage = init.userMessage;
    if (init.details !== undefined) this.details = init.details;
  }
}

function isErrorObject(value: unknown): value is Error {
  return value instanceof Error || (typeof DOMException !== 'undefined' && value instanceof DOMException);
}

/** One line of text for any thrown value. */
export function describeError(value: unknown): string {
  if (isErrorObject(value)) {
    const head = `${value.name}: ${value.message}`;
    return value.stack ? `${head} | ${value.stack}` : head;
  }
  if (typeof value === 'string') return value;
  try {
    return JSON.stringify(value) ?? '[unknown-error]';
  } catch {
    return '[unknown-error]';
  }
}

/** Any thrown value as an AppError; an AppError keeps its own user message. */
export function toAppError(value: unknown, fallbackUserMessage: string): AppError {
  if (value instanceof AppError) return value;
  if (isErrorObject(value)) return new AppError({ message: value.message, userMessage: fallbackUserMessage, cause: value });
  return new AppError({
    message: typeof value === 'string' ? value : 'Unknown error',
    userMessage: fallbackUserMessage,
    details: value,
  });
}

/** The text to show for a failure: an AppError's own, otherwise the caller's. */
export function userMessageOf(error: unknown, fallback: string): string {
  return error instanceof AppError && error.userMessage ? error.userMessage : fallback;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

function fromRecord(record: Record<string, unknown>, userMessage: string): AppError | undefined {
  const { message, code, details } = record;
  if (typeof message !== 'string' || message === '') return undefined;
  return new AppError({ message, userMessage, code: typeof code === 'string' ? code : undefined, details });
}

/**
 * A host command's failure as an AppError. The host's text goes to `message` only: the user always
 * sees the caller's sentence.
 */
export function commandErrorToAppError(value: unknown, fallbackUserMessage: string): AppError {
  if (typeof value === 'string') {
    let parsed: unknown;
    try {
      parsed = JSON.parse(value);
    } catch {
      parsed = undefined;
    }
    const error = isRecord(parsed) ? fromRecord(parsed, fallbackUserMessage) : undefined;
    if (error) return error;
  } else if (isRecord(value)) {
    const error = fromRecord(value, fallbackUserMessage);
    if (error) return error;
    if (isErrorObject(value)) return new AppError({ message: value.message, userMessage: fallbackUserMessage, cause: value });
  }
  return new AppError({
    message: typeof value === 'string' ? value : 'Unknown command error',
    userMessage: fallbackUserMessage,
    details: value,
  });
}
