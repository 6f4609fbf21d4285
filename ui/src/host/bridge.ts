// The page's only link to the host: every message to it and from it passes through this module.

type Settle = { resolve: (value: unknown) => void; reject: (error: unknown) => void; timer?: ReturnType<typeof setTimeout> };
type Listener = (payload: unknown) => void;
type ChannelHandler = (message: unknown) => void;

export interface HostReceiver {
  receive(message: unknown): void;
}

declare global {
  interface Window {
    // The host calls receive() on this object for every reply and event.
    __quorvelHost?: HostReceiver;
    // Given by the host's own script, to our document's top frame only and before any script of the
    // page runs: sends one message to the host with what shows the host that our top frame sent it
    // (no frame inside the document can). Taken off the window by
    // the bridge as it starts, so that nothing else on the page (nor a frame reaching into it) finds it.
    __quorvelSend?: (message: string) => void;
  }
}

export const NO_HOST_MESSAGE = 'The Quorvel host is not available: the page is not running inside the app.';
const MISSING_ERROR = 'The host reported a failure without saying why.';

/** The host refuses, unread, a message longer than this in UTF-8. */
export const MAX_MESSAGE_BYTES = 64 * 1024 * 1024;
/** How long a call waits for its reply, unless it is one that may rightly take longer. */
export const REPLY_TIMEOUT_MS = 30_000;

export const MESSAGE_TOO_LARGE = 'MESSAGE_TOO_LARGE';
export const HOST_NO_REPLY = 'HOST_NO_REPLY';
/**
 * How the bridge fails a call on its own, shaped as a host command's failure: the message was too
 * long for the host to take, or no reply came in time.
 */
export interface BridgeFailure {
  code: typeof MESSAGE_TOO_LARGE | typeof HOST_NO_REPLY;
  message: string;
}

export interface CallOptions {
  /** Waits for the reply however long it takes, for calls that may rightly run long. */
  unbounded?: boolean;
}

const count = new Intl.NumberFormat('en-US');

const pending = new Map<number, Settle>();
const listeners = new Map<string, Set<Listener>>();
// The latest event of each name that arrived while nobody listened (the host may send one while the
// page is still starting); the first listener gets it.
const unheard = new Map<string, unknown>();
const channels = new Map<number, ChannelHandler>();
let lastId = 0;
let lastChannel = 0;
let send: ((message: string) => void) | undefined;

// The function the host's script offered, taken off the window the first time: the script offers one
// per document, before the page starts, and whatever is offered after that is no gift of the host's.
function sender(): ((message: string) => void) | undefined {
  const offered = window.__quorvelSend;
  if (!send && typeof offered === 'function') {
    send = offered;
    delete window.__quorvelSend;
  }
  return send;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function textOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Whether the page runs inside the app, with a host to send to. */
export function hostPresent(): boolean {
  return sender() !== undefined;
}

/**
 * The length of a text in UTF-8, as the host receives it: a lone surrogate arrives as U+FFFD, three
 * bytes.
 */
export function utf8Length(text: string): number {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit < 0x80) continue;
    if (unit < 0x800) bytes += 1;
    else if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 2;
      i++;
    } else bytes += 2;
  }
  return bytes;
}

/** The failure of a call whose message would take `bytes` bytes, more than the host takes. */
export function tooLargeFailure(op: string, bytes: number): BridgeFailure {
  return {
    code: MESSAGE_TOO_LARGE,
    message: `The message for ${op} is ${count.format(bytes)} bytes, more than the host takes (${count.format(MAX_MESSAGE_BYTES)}).`,
  };
}

function tooLarge(message: string): number | undefined {
  // Most messages are far below the bound: no need to count their bytes.
  if (message.length * 3 <= MAX_MESSAGE_BYTES) return undefined;
  const bytes = utf8Length(message);
  return bytes > MAX_MESSAGE_BYTES ? bytes : undefined;
}

/**
 * Sends one operation ("cmd:<command>" or "<facility>.<operation>") and settles with the host's reply.
 * Fails at once, posting nothing, when the message is longer than the host takes; fails when no reply
 * came within REPLY_TIMEOUT_MS (unless `unbounded`), and a reply that comes later is dropped.
 */
export function call<T>(op: string, args: Record<string, unknown> = {}, options: CallOptions = {}): Promise<T> {
  const post = sender();
  if (!post) return Promise.reject(NO_HOST_MESSAGE);
  const id = ++lastId;
  return new Promise<T>((resolve, reject) => {
    let message: string;
    try {
      message = JSON.stringify({ id, op, args });
    } catch (error) {
      // Arguments JSON cannot hold (a BigInt, a cycle): fail this call only.
      reject(`Could not send ${op} to the host: ${textOf(error)}`);
      return;
    }
    const bytes = tooLarge(message);
    if (bytes !== undefined) {
      // The host would drop it unread, and the call would wait for ever.
      reject(tooLargeFailure(op, bytes));
      return;
    }
    const settle: Settle = { resolve: resolve as (value: unknown) => void, reject };
    pending.set(id, settle);
    if (!options.unbounded) {
      settle.timer = setTimeout(() => {
        pending.delete(id);
        const failure: BridgeFailure = {
          code: HOST_NO_REPLY,
          message: `The host did not answer ${op} within ${REPLY_TIMEOUT_MS / 1000} s.`,
        };
        reject(failure);
      }, REPLY_TIMEOUT_MS);
    }
    try {
      post(message);
    } catch (error) {
      // A handler gone away, or one that refuses the message: fail this call only.
      clearTimeout(settle.timer);
      pending.delete(id);
      reject(`Could not send ${op} to the host: ${textOf(error)}`);
    }
  });
}

/**
 * Entry point for the host. Anything that is not a well-formed reply, event or channel message is
 * dropped silently, and so is a message for a channel that is closed or was never opened.
 */
export function receive(message: unknown): void {
  if (!isRecord(message)) return;
  if ('event' in message) {
    if (typeof message.event === 'string') dispatch(message.event, message.payload);
    return;
  }
  if ('channel' in message) {
    const handler = typeof message.channel === 'number' ? channels.get(message.channel) : undefined;
    if (handler) deliver(handler, message.message);
    return;
  }
  const { id, ok } = message;
  if (typeof id !== 'number' || typeof ok !== 'boolean') return;
  const settle = pending.get(id);
  if (!settle) return;
  clearTimeout(settle.timer);
  pending.delete(id);
  if (ok) {
    settle.resolve(message.value);
  } else {
    const error = message.error;
    settle.reject(typeof error === 'string' || isRecord(error) ? error : MISSING_ERROR);
  }
}

function dispatch(event: string, payload: unknown): void {
  const set = listeners.get(event);
  if (!set) {
    unheard.set(event, payload);
    return;
  }
  // A copy, so that a listener may un-listen (itself or another) while the event is delivered.
  for (const listener of [...set]) deliver(listener, payload);
}

function deliver(listener: Listener, payload: unknown): void {
  try {
    listener(payload);
  } catch (error) {
    // Not into the host's evaluate call, and not at the expense of the other listeners:
    // rethrown on its own so the page's error handling still sees it.
    queueMicrotask(() => {
      throw error;
    });
  }
}

/** Adds a listener for one event name; the returned function removes it (again and again safely). */
export function subscribe(event: string, listener: Listener): () => void {
  // Wrapped so that the same function listened twice is two independent subscriptions.
  const entry: Listener = (payload) => listener(payload);
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(entry);
  if (unheard.has(event)) {
    const payload = unheard.get(event);
    unheard.delete(event);
    deliver(entry, payload);
  }
  return () => {
    set.delete(entry);
    if (set.size === 0 && listeners.get(event) === set) listeners.delete(event);
  };
}

/** Routes the host's messages for a new channel id to the handler until closeChannel(id). */
export function openChannel(handler: ChannelHandler): number {
  const id = ++lastChannel;
  channels.set(id, handler);
  return id;
}

export function closeChannel(id: number): void {
  channels.delete(id);
}

/**
 * Makes the page reachable by the host, and takes the host's sending function off the window; called
 * once at start, before anything is rendered.
 */
export function installReceiver(): void {
  window.__quorvelHost = { receive };
  sender();
}
