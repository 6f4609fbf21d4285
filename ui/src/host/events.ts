import { subscribe } from './bridge';
import { events } from './operations';

/** Sent with the clipboard's text (a string) each time the popup opens on a selection. */
export const CLIPBOARD_TEXT = 'clipboard-text';
/**
 * Sent in place of CLIPBOARD_TEXT when the selection is longer than the host takes, with
 * `{ chars, limit }`: the selection's length in characters and the most the host takes.
 */
export const SELECTION_TOO_LONG = 'selection-too-long';

/**
 * Calls the handler with the payload of every host event of that name until the returned function
 * is called. The payload is whatever the host sent: check its shape before trusting the type.
 * Purely local: the host sends every event to the page's one receiver, so no event.listen round
 * trip is needed and the listener is in place as soon as this returns.
 */
export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  return subscribe(event, handler as (payload: unknown) => void);
}

/**
 * Sends an event through the host, which hands it back to the page like any other event, so the
 * listeners here hear it too. Resolves once the host has taken it.
 */
export const emit = events.emit;
