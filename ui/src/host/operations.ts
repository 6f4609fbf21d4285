// Every operation the host serves, in one table: each one a function of its own arguments that
// sends it under its name and answers what the host answers. This is the only module that names an
// operation; the rest of the page calls these functions, or what is built on them (Store, fetch).
import { call, type CallOptions } from './bridge';
import type { Channel } from './channel';
import type { Head, Piece } from './http';

/** A host operation as a function; `op` is its name on the bridge, for logs and reports. */
export interface HostOperation<A extends unknown[], R> {
  (...args: A): Promise<R>;
  readonly op: string;
}

/** A host command; `command` is its name without the bridge's prefix, as its log records show it. */
export interface HostCommand<A extends unknown[], R> extends HostOperation<A, R> {
  readonly command: string;
}

/** A host command's failure, as the host serialises it. */
export interface CommandError {
  code: string;
  message: string;
  details?: unknown;
}

// An operation without arguments sends an empty object.
function operation<A extends unknown[], R>(
  op: string,
  toArgs: (...args: A) => Record<string, unknown> = () => ({}),
  options?: CallOptions,
): HostOperation<A, R> {
  return Object.assign((...args: A) => call<R>(op, toArgs(...args), options), { op });
}

// The calls that wait on the network for as long as it takes: the head and the pieces of an HTTP
// answer (the exchange has no overall limit, and a fetch's signal ends it), and the update check and
// download, HTTP exchanges too. Every other call fails when the host leaves it unanswered for 30 s.
const UNBOUNDED: CallOptions = { unbounded: true };

// Commands reject with the host's CommandError object, or a plain text when the channel refused the
// call (or there is no host at all); facility operations reject with the host's plain text. Either
// rejects with a BridgeFailure (code and message) when the bridge itself ended the call: a message
// too long for the host, or no reply in time.
function command<A extends unknown[], R>(name: string, toArgs?: (...args: A) => Record<string, unknown>): HostCommand<A, R> {
  return Object.assign(operation<A, R>(`cmd:${name}`, toArgs), { command: name });
}

/** Hides the popup and gives the focus back to the window that had it. */
export const hideWindow = command<[], null>('hide_window');
/** Sign-in mode keeps the popup shown when it loses the focus. */
export const setAuthMode = command<[active: boolean], null>('set_auth_mode', (active) => ({ active }));
/** Only http and https addresses. */
export const openBrowser = command<[url: string], null>('open_browser', (url) => ({ url }));
/** Trims the text, puts it on the clipboard, hides the popup and pastes into the previous window. */
export const pasteResult = command<[text: string], null>('paste_result', (text) => ({ text }));
/** The installation's identifier, a lower-case version-4 UUID. */
export const getDeviceId = command<[], string>('get_device_id');

export const clipboard = {
  readText: operation<[], string>('clipboard.read_text'),
  /** The host refuses empty text. */
  writeText: operation<[text: string], void>('clipboard.write_text', (text) => ({ text })),
};

/** A rectangle of the window with one radius for every corner. */
export interface RoundedRect {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

/** The popup's own window, directly: unlike the hide command, nothing else happens around it. */
export const hostWindow = {
  show: operation<[], void>('window.show'),
  hide: operation<[], void>('window.hide'),
  setFocus: operation<[], void>('window.set_focus'),
  isVisible: operation<[], boolean>('window.is_visible'),
  /** Moves the window with the pointer; only useful while the primary button is down. */
  startDragging: operation<[], void>('window.start_dragging'),
  /**
   * Where the page draws, in CSS pixels of the window. Where the window cannot be transparent, the host
   * cuts it down to these; an empty list gives the whole window back.
   */
  setVisibleArea: operation<[rects: RoundedRect[]], void>('window.set_visible_area', (rects) => ({ rects })),
};

export const opener = {
  /** Opens the address in the user's browser; the host only allows addresses in its open scope. */
  openUrl: operation<[url: string], void>('opener.open_url', (url) => ({ url })),
};

export const process = {
  /** Answers first, then the host restarts the app. */
  restart: operation<[], void>('process.restart'),
};

/** A pending update, as the host hands it out after a check. */
export interface UpdateRecord {
  /** The pending update's handle in the host, named again to download and install it. */
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  /** The release notes. */
  body: string | null;
  /** The release manifest as the service sent it. */
  rawJson: unknown;
}

/** What the host sends on the channel of a download; the totals are byte counts. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export const updater = {
  /** Asks the service whether a newer version exists; null when none does. */
  check: operation<[headers: [string, string][]], UpdateRecord | null>('updater.check', (headers) => ({ headers }), UNBOUNDED),
  /**
   * Downloads, verifies and starts the installer, reporting on the channel. Answers null where
   * installing returns; on Windows it never answers, as the process ends for the installer.
   */
  downloadAndInstall: operation<[rid: number, channel: Channel<DownloadEvent>], null>(
    'updater.download_and_install',
    (rid, channel) => ({ rid, channel }),
    UNBOUNDED,
  ),
};

export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

export interface LogDetails {
  /** Where in the page: recorded as the target "webview:<location>". */
  location?: string;
  file?: string;
  line?: number;
  keyValues?: Record<string, string>;
}

export const log = {
  /** Writes one record into the host's log; records below the host's level are dropped there. */
  write: operation<[level: LogLevel, message: string, details?: LogDetails], void>(
    'log.write',
    (level, message, details = {}) => ({ level, message, ...details }),
  ),
};

/**
 * The event facility. The page hears events through listen() (events.ts) alone: the host sends every
 * event to the page's one receiver, so listening needs no round trip; the host's listener ids are
 * there for whoever wants them.
 */
export const events = {
  /**
   * Sends an event through the host, which hands it back to the page like any other event, so the
   * page's listeners hear it too. Resolves once the host has taken it.
   */
  emit: operation<[event: string, payload?: unknown], void>('event.emit', (event, payload) => ({
    event,
    payload: payload ?? null,
  })),
  listen: operation<[event: string], number>('event.listen', (event) => ({ event })),
  unlisten: operation<[event: string, eventId: number], void>('event.unlisten', (event, eventId) => ({ event, eventId })),
};

/**
 * The store facility on a store's handle (rid). Store (store.ts) is the page's way to it; these answer
 * exactly what the host sends.
 */
export const storeOps = {
  /** The store's handle; the same file gives the same handle. */
  load: operation<[path: string], unknown>('store.load', (path) => ({ path })),
  /** [value, exists]. */
  get: operation<[rid: number, key: string], unknown>('store.get', (rid, key) => ({ rid, key })),
  set: operation<[rid: number, key: string, value: unknown], void>('store.set', (rid, key, value) => ({ rid, key, value })),
  /** Whether the key was present. */
  delete: operation<[rid: number, key: string], boolean>('store.delete', (rid, key) => ({ rid, key })),
  keys: operation<[rid: number], string[]>('store.keys', (rid) => ({ rid })),
  save: operation<[rid: number], void>('store.save', (rid) => ({ rid })),
};

/** What http.fetch reads; absent members take the host's defaults. */
export type HttpRequestArgs = {
  method?: string;
  url: string;
  headers?: [string, string][];
  /** Base64. */
  body?: string | null;
  connectTimeout?: number;
  maxRedirections?: number;
};

/**
 * The HTTP facility: a request is prepared under a handle, sent, and its body read piece by piece.
 * fetch() (http.ts) is the page's way to it; these answer exactly what the host sends.
 */
export const httpOps = {
  /** The request's handle. */
  fetch: operation<[request: HttpRequestArgs], number>('http.fetch', (request) => request),
  send: operation<[rid: number], Head>('http.fetch_send', (rid) => ({ rid }), UNBOUNDED),
  readBody: operation<[rid: number], Piece>('http.fetch_read_body', (rid) => ({ rid }), UNBOUNDED),
  cancel: operation<[rid: number], void>('http.fetch_cancel', (rid) => ({ rid })),
  cancelBody: operation<[rid: number], void>('http.fetch_cancel_body', (rid) => ({ rid })),
};

/**
 * Names the host refuses, for the probe page to show how: one the permission table allows but no
 * facility serves yet, and one the table does not allow.
 */
export const refusedOps = {
  notServedYet: operation<[], never>('updater.install'),
  notPermitted: operation<[path: string], never>('fs.read_file', (path) => ({ path })),
};

/** The text to show for a failed call: the CommandError's message, or the string itself. */
export function failureText(error: unknown, fallback = 'The action failed.'): string {
  if (typeof error === 'string') return error || fallback;
  if (typeof error === 'object' && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string' && message) return message;
  }
  return fallback;
}
