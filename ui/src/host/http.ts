// fetch() over the host's transport (its certificates, cookie jar and address scope), for the
// service client. Requests go out through http.*; bodies come back piece by piece.
import { base64ToBytes, bytesToBase64 } from './base64';
import { MAX_MESSAGE_BYTES, tooLargeFailure } from './bridge';
import { failureText, httpOps, type HostOperation } from './operations';

/** What the host adds to the DOM's request options. */
export interface HostRequestInit extends RequestInit {
  /** Milliseconds allowed for connecting; DEFAULT_CONNECT_TIMEOUT_MS when absent. */
  connectTimeout?: number;
  /** Redirections followed at most; with 0 the redirection itself is the response. */
  maxRedirections?: number;
}

export const DEFAULT_CONNECT_TIMEOUT_MS = 15000;

export interface Head {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number | null;
  // The start of the body when it arrived with the head; done when that is all of it (rid is then null).
  data?: string;  // base64
  done?: boolean;
}

export interface Piece {
  data: string;  // the piece's bytes in base64
  done: boolean;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);
const REDIRECT_STATUSES = new Set([301, 302, 303, 307, 308]);
const NORMALISED_METHODS = new Set(['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT']);
const TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
const REASON_PHRASE = /^[\t\x20-\x7e\x80-\xff]*$/;

/**
 * The DOM's fetch, answered by the host. Failures reject with a TypeError carrying the host's text;
 * an abort rejects with the signal's reason (an AbortError DOMException unless given another).
 * The response body is read from the host one piece per read, never all at once.
 */
export async function fetch(input: RequestInfo | URL, init: HostRequestInit = {}): Promise<Response> {
  const request = input instanceof Request ? input : undefined;
  const signal = ('signal' in init ? init.signal : request?.signal) ?? undefined;
  if (signal?.aborted) throw abortReason(signal);

  const args = await requestArgs(input, request, init);
  if (signal?.aborted) throw abortReason(signal);

  const rid = await untilAborted(hostCall(httpOps.fetch, args), signal, noop, cancelRequest);
  if (signal?.aborted) {
    cancelRequest(rid);
    throw abortReason(signal);
  }
  const head = await untilAborted(
    hostCall(httpOps.send, rid),
    signal,
    () => cancelRequest(rid),
    (late) => discardBody(late),
  );
  if (!isHead(head)) {
    discardBody(head);
    throw new TypeError('The host answered the request with something that is not a response.');
  }
  const redirect = init.redirect ?? request?.redirect;
  if (redirect === 'error' && REDIRECT_STATUSES.has(head.status)) {
    discardBody(head);
    throw new TypeError(`The server redirected the request (${head.status}) and redirect is "error".`);
  }
  return toResponse(head, args.url, signal);
}

interface RequestArgs {
  method: string;
  url: string;
  headers: [string, string][];
  body: string | null;
  connectTimeout: number;
  maxRedirections?: number;
}

async function requestArgs(
  input: RequestInfo | URL,
  request: Request | undefined,
  init: HostRequestInit,
): Promise<RequestArgs> {
  // Relative addresses resolve against the page, as the DOM's fetch does; a bad one throws TypeError.
  const url = request ? request.url : new URL(String(input), document.baseURI).href;
  const method = normaliseMethod(init.method ?? request?.method ?? 'GET');
  const headers = new Headers(init.headers ?? request?.headers);
  let body: Uint8Array | null = null;
  if (init.body !== undefined) {
    body = init.body === null ? null : await bytesOf(init.body, headers);
  } else if (request?.body) {
    body = new Uint8Array(await request.arrayBuffer());
  }
  if (body && (method === 'GET' || method === 'HEAD')) throw new TypeError(`A ${method} request cannot have a body.`);
  // The body crosses in base64 inside the message: one whose base64 alone is more than the host takes
  // is refused before it is encoded, which for tens of megabytes takes seconds.
  const encoded = body ? 4 * Math.ceil(body.length / 3) : 0;
  if (encoded > MAX_MESSAGE_BYTES) {
    const failure = tooLargeFailure(httpOps.fetch.op, encoded);
    throw new TypeError(failure.message, { cause: failure });
  }
  const redirect = init.redirect ?? request?.redirect;
  return {
    method,
    url,
    headers: headerPairs(headers),
    body: body ? bytesToBase64(body) : null,
    connectTimeout: init.connectTimeout ?? DEFAULT_CONNECT_TIMEOUT_MS,
    maxRedirections: init.maxRedirections ?? (redirect === 'manual' || redirect === 'error' ? 0 : undefined),
  };
}

// Lower-case names, as the DOM's Headers gives them (not every engine does).
function headerPairs(headers: Headers): [string, string][] {
  const pairs: [string, string][] = [];
  headers.forEach((value, name) => pairs.push([name.toLowerCase(), value]));
  return pairs;
}

function normaliseMethod(method: string): string {
  if (!TOKEN.test(method)) throw new TypeError(`"${method}" is not a valid HTTP method.`);
  const upper = method.toUpperCase();
  return NORMALISED_METHODS.has(upper) ? upper : method;
}

async function bytesOf(body: BodyInit, headers: Headers): Promise<Uint8Array> {
  if (body instanceof ArrayBuffer) return new Uint8Array(body);
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  // Text, blobs, form data, URL parameters, streams: encoded by the engine itself, with the content
  // type the DOM's fetch would send for them.
  const encoded = new Response(body);
  const type = encoded.headers.get('content-type');
  if (type && !headers.has('content-type')) headers.set('content-type', type);
  return new Uint8Array(await encoded.arrayBuffer());
}

function toResponse(head: Head, requested: string, signal: AbortSignal | undefined): Response {
  const first = typeof head.data === 'string' && typeof head.done === 'boolean' ? { data: head.data, done: head.done } : undefined;
  const whole = first?.done === true;
  const nullBody = NULL_BODY_STATUSES.has(head.status) || (head.rid === null && !whole);
  if (nullBody) discardBody(head);
  const headers = new Headers();
  for (const pair of head.headers) {
    try {
      headers.append(pair[0], pair[1]);
    } catch {
      // A header the engine refuses costs that header, not the response.
    }
  }
  // The constructor refuses statuses outside 200..599 (101 and 103 among them); those are set after.
  const constructible = Number.isInteger(head.status) && head.status >= 200 && head.status <= 599;
  const response = new Response(nullBody ? null : wholeBody(first) ?? bodyStream(head.rid, signal, first), {
    status: constructible ? head.status : 200,
    statusText: REASON_PHRASE.test(head.statusText) ? head.statusText : '',
    headers,
  });
  // The constructor cannot set these; the host knows where the redirections ended.
  const fields: Record<string, unknown> = { url: head.url, redirected: sameAddress(head.url, requested) === false };
  if (!constructible) Object.assign(fields, { status: head.status, ok: false });
  return withFields(response, fields);
}

/** Sets read-only fields on the response itself, and on every clone of it. */
function withFields(response: Response, fields: Record<string, unknown>): Response {
  for (const [name, value] of Object.entries(fields))
    Object.defineProperty(response, name, { value, enumerable: true, configurable: true });
  const clone = response.clone.bind(response);
  Object.defineProperty(response, 'clone', { value: () => withFields(clone(), fields), configurable: true });
  return response;
}

// A body that came whole with the head needs no stream: the engine reads plain bytes much faster.
function wholeBody(first: Piece | undefined): Uint8Array<ArrayBuffer> | undefined {
  if (!first?.done) return undefined;
  try {
    return base64ToBytes(first.data) as Uint8Array<ArrayBuffer>;
  } catch {
    return undefined;  // the stream reports it as a malformed piece
  }
}

function bodyStream(rid: number | null, signal: AbortSignal | undefined, first?: Piece): ReadableStream<Uint8Array> {
  // Set once the body has ended, failed, been canceled or aborted: the handle is no longer ours.
  let finished = false;
  // What came with the head answers the first read without asking the host.
  let pending = first;
  let onAbort = noop;
  const finish = () => {
    finished = true;
    signal?.removeEventListener('abort', onAbort);
  };
  return new ReadableStream<Uint8Array>(
    {
      start(controller) {
        if (!signal) return;
        onAbort = () => {
          if (finished) return;
          finish();
          if (rid !== null) cancelBody(rid);
          controller.error(abortReason(signal));
        };
        if (signal.aborted) onAbort();
        else signal.addEventListener('abort', onAbort);
      },
      async pull(controller) {
        const fail = (error: unknown, release: boolean) => {
          finish();
          if (release && rid !== null) cancelBody(rid);
          controller.error(error);
        };
        // A piece may come empty without being the end; only bytes or the end answer a read.
        while (!finished) {
          let piece: Piece;
          if (pending) {
            piece = pending;
            pending = undefined;
          } else if (rid === null) {
            return fail(new TypeError('The host ended the body without saying so.'), false);
          } else {
            try {
              piece = await hostCall(httpOps.readBody, rid);
            } catch (error) {
              if (!finished) fail(error, false);
              return;
            }
          }
          if (finished) return;
          if (!isPiece(piece)) return fail(new TypeError('The host sent a malformed piece of the body.'), true);
          let bytes: Uint8Array;
          try {
            bytes = base64ToBytes(piece.data);
          } catch {
            return fail(new TypeError('The host sent a piece of the body that is not base64.'), !piece.done);
          }
          if (bytes.length > 0) controller.enqueue(bytes);
          if (piece.done) {
            finish();
            controller.close();
          }
          if (bytes.length > 0 || piece.done) return;
        }
      },
      cancel() {
        if (finished) return;
        finish();
        if (rid !== null) cancelBody(rid);
      },
    },
    // Nothing is fetched ahead of a read.
    { highWaterMark: 0 },
  );
}

/**
 * Settles as the call does, or rejects with the abort reason as soon as the signal fires (after
 * onAbort). A value that arrives after the abort goes to discard, so no host handle is left behind.
 */
function untilAborted<T>(
  pending: Promise<T>,
  signal: AbortSignal | undefined,
  onAbort: () => void,
  discard: (late: T) => void,
): Promise<T> {
  if (!signal) return pending;
  return new Promise<T>((resolve, reject) => {
    const abort = () => {
      onAbort();
      reject(abortReason(signal));
    };
    signal.addEventListener('abort', abort, { once: true });
    pending.then(
      (value) => {
        signal.removeEventListener('abort', abort);
        if (signal.aborted) discard(value);
        else resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', abort);
        reject(error);
      },
    );
  });
}

/**
 * A host call whose failure is a TypeError with the host's text, like a network error of fetch; its
 * cause is the failure as the bridge gave it.
 */
function hostCall<A extends unknown[], R>(operation: HostOperation<A, R>, ...args: A): Promise<R> {
  return operation(...args).catch((error: unknown) => {
    throw new TypeError(failureText(error, `${operation.op} failed.`), { cause: error });
  });
}

function cancelRequest(rid: unknown): void {
  if (typeof rid === 'number') httpOps.cancel(rid).catch(noop);
}

function cancelBody(rid: number): void {
  httpOps.cancelBody(rid).catch(noop);
}

function discardBody(head: unknown): void {
  const rid = (head as Partial<Head> | null)?.rid;
  if (typeof rid === 'number') cancelBody(rid);
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

function sameAddress(a: string, b: string): boolean | undefined {
  try {
    return new URL(a).href === new URL(b).href;
  } catch {
    return undefined;
  }
}

function isHead(value: unknown): value is Head {
  const head = value as Head | null;
  return (
    typeof head === 'object' &&
    head !== null &&
    typeof head.status === 'number' &&
    typeof head.statusText === 'string' &&
    typeof head.url === 'string' &&
    Array.isArray(head.headers) &&
    head.headers.every((h) => Array.isArray(h) && typeof h[0] === 'string' && typeof h[1] === 'string') &&
    (head.rid === null || typeof head.rid === 'number')
  );
}

function isPiece(value: unknown): value is Piece {
  const piece = value as Piece | null;
  return typeof piece === 'object' && piece !== null && typeof piece.data === 'string' && typeof piece.done === 'boolean';
}

function noop(): void {}
