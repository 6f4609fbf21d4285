import { call } from './bridge';

/** A host command's failure, as the host serialises it. */
export interface CommandError {
  code: string;
  message: string;
  details?: unknown;
}

/**
 * Calls a host command. Rejects with exactly what the host sent: a CommandError object, or a plain
 * string when the channel itself refused the call (or there is no host at all).
 */
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return call<T>(`cmd:${command}`, args);
}

/** The text to show for a failed call: the CommandError's message, or the string itself. */
export function failureText(error: unknown, fallback = 'The action failed.'): string {
  if (typeof error === 'string') return error || fallback;
  if (typeof error === 'object' && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string' && message) return message;
  }
  return fallback;
}
