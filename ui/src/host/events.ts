import { subscribe } from './bridge';

/** Sent with the clipboard's text (a string) each time the popup opens on a selection. */
export const CLIPBOARD_TEXT = 'clipboard-text';

/**
 * Calls the handler with the payload of every host event of that name until the returned function
 * is called. The payload is whatever the host sent: check its shape before trusting the type.
 */
export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  return subscribe(event, handler as (payload: unknown) => void);
}
