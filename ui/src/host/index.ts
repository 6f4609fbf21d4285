// What the rest of the page may use of the host; nothing else reaches window.webkit.
export { installReceiver } from './bridge';
export { invoke, failureText, type CommandError } from './invoke';
export { listen, CLIPBOARD_TEXT } from './events';
