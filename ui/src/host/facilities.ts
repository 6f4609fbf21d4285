// Thin wrappers over the host's facility operations. Each rejects with the host's plain text.
import { call } from './bridge';

export const clipboard = {
  readText: () => call<string>('clipboard.read_text'),
  /** The host refuses empty text. */
  writeText: (text: string) => call<void>('clipboard.write_text', { text }),
};

/** The popup's own window, directly: unlike the hide command, nothing else happens around it. */
export const hostWindow = {
  show: () => call<void>('window.show'),
  hide: () => call<void>('window.hide'),
  setFocus: () => call<void>('window.set_focus'),
  isVisible: () => call<boolean>('window.is_visible'),
  /** Moves the window with the pointer; only useful while the primary button is down. */
  startDragging: () => call<void>('window.start_dragging'),
  /**
   * Where the page draws, in CSS pixels of the window. Where the window cannot be transparent, the host
   * cuts it down to these; an empty list gives the whole window back.
   */
  setVisibleArea: (rects: RoundedRect[]) => call<void>('window.set_visible_area', { rects }),
};

/** A rectangle of the window with one radius for every corner. */
export interface RoundedRect {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

export const opener = {
  /** Opens the address in the user's browser; the host only allows addresses in its open scope. */
  openUrl: (url: string) => call<void>('opener.open_url', { url }),
};

export const process = {
  /** Answers first, then the host restarts the app. */
  restart: () => call<void>('process.restart'),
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
  write: (level: LogLevel, message: string, details: LogDetails = {}) =>
    call<void>('log.write', { level, message, ...details }),
};
