// What the rest of the page may use of the host; nothing else sends to it.
export { installReceiver, hostPresent } from './bridge';
export { invoke, failureText, type CommandError } from './invoke';
export { callCommand, type HostCommand, type HostCommands, type CommandArgs, type CommandResult } from './commands';
export { listen, emit, CLIPBOARD_TEXT } from './events';
export { Channel } from './channel';
export { clipboard, hostWindow, opener, process, log, LogLevel, type LogDetails, type RoundedRect } from './facilities';
export { Store } from './store';
export { fetch, DEFAULT_CONNECT_TIMEOUT_MS, type HostRequestInit } from './http';
export { installLinkHandler } from './links';
export { installDragRegions } from './dragRegions';
export { installVisibleArea } from './visibleArea';
export { base64ToBytes } from './base64';
