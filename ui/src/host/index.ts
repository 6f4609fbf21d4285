// What the rest of the page may use of the host; nothing else sends to it.
export { installReceiver, hostPresent, MESSAGE_TOO_LARGE, HOST_NO_REPLY, type BridgeFailure } from './bridge';
export {
  hideWindow,
  setAuthMode,
  openBrowser,
  pasteResult,
  getDeviceId,
  clipboard,
  hostWindow,
  opener,
  process,
  updater,
  log,
  LogLevel,
  failureText,
  type HostCommand,
  type CommandError,
  type LogDetails,
  type RoundedRect,
  type UpdateRecord,
  type DownloadEvent,
} from './operations';
export { listen, emit, CLIPBOARD_TEXT, SELECTION_TOO_LONG } from './events';
export { Channel } from './channel';
export { Store } from './store';
export { fetch, DEFAULT_CONNECT_TIMEOUT_MS, type HostRequestInit } from './http';
export { installLinkHandler } from './links';
export { installDragRegions } from './dragRegions';
export { installVisibleArea } from './visibleArea';
export { base64ToBytes } from './base64';
