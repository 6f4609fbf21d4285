// Requests to the service: headers, retries, records, and the mapping of failed answers.
import { DEFAULT_CONNECT_TIMEOUT_MS, fetch as hostFetch, hostPresent, MESSAGE_TOO_LARGE } from '../host';
import { createLogger, describeError } from '../log';
import { ApiRequestError } from './ApiRequestError';
import { SERVICE_BASE_URL } from './config';

const logger = createLogger('frontend.api');

export const DEFAULT_RETRIES = 1;
export const BASE_RETRY_DELAY_MS = 350;
export const DEFAULT_RETRY_STATUSES: readonly number[] = [408, 429, 500, 502, 503, 504];
export const CONNECT_TIMEOUT_MS = DEFAULT_CONNECT_TIMEOUT_MS;

export interface ApiRequest {
  method?: string;
  body?: string;
  headers?: Record<string, string>;
  signal?: AbortSignal;
}

export interface ApiRequestOptions {
  requestName?: string;
  /** Retries after the first attempt; a negative value counts as none. */
  retries?: number;
  retryOnStatus?: readonly number[];
  /** No Authorization header, and a 401 does not sign the user out. */
  skipAuth?: boolean;
}

let accessToken: string | undefined;
let deviceIdHeader: string | undefined;
let onUnauthorized: () => unknown = () => {};

export function setAccessToken(token: string | null | undefined): void {
  accessToken = token || undefined;
}

export function setDeviceIdHeader(id: string | null | undefined): void {
  const trimmed = id?.trim();
  deviceIdHeader = trimmed || undefined;
}

export function setUnauthorizedHandler(handler: () => unknown): void {
  onUnauthorized = handler;
}

const SECRET_HEADER_NAMES = new Set(['authorization', 'cookie', 'set-cookie']);

/** The headers as they are logged: secrets hidden. */
export function redactedHeaders(headers: Headers): Record<string, string> {
  const copy: Record<string, string> = {};
  headers.forEach((value, name) => {
    const lower = name.toLowerCase();
    const secret = SECRET_HEADER_NAMES.has(lower) || lower.includes('token') || lower.includes('secret');
    copy[lower] = secret ? '[redacted]' : value;
  });
  return copy;
}

function requestHeaders(extra: Record<string, string> | undefined, skipAuth: boolean): Headers {
  const headers = new Headers({ 'Content-Type': 'application/json' });
  // A caller's header replaces ours of the same name in any spelling: two content types would be sent joined.
  for (const [name, value] of Object.entries(extra ?? {})) headers.set(name, value);
  if (accessToken && !skipAuth) headers.set('Authorization', `Bearer ${accessToken}`);
  if (deviceIdHeader) headers.set('X-Device-Id', deviceIdHeader);
  return headers;
}

function retryCount(retries: number | undefined): number {
  if (retries === undefined || !Number.isFinite(retries)) return DEFAULT_RETRIES;
  return Math.max(0, Math.trunc(retries));
}

// Ends early when the call is canceled; the next send then fails at once as a cancellation.
function wait(ms: number, signal: AbortSignal | undefined): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) return resolve();
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal?.addEventListener('abort', done, { once: true });
  });
}

function send(url: string, init: RequestInit): Promise<Response> {
  // In a plain browser (development) the document's own fetch, which has no connect time-out.
  if (!hostPresent()) return globalThis.fetch(url, init);
  return hostFetch(url, { ...init, connectTimeout: CONNECT_TIMEOUT_MS });
}

function asAbortError(failure: unknown): unknown {
  if (failure instanceof Error && failure.name === 'AbortError') return failure;
  if (typeof DOMException !== 'undefined' && failure instanceof DOMException && failure.name === 'AbortError') return failure;
  return new DOMException('The operation was aborted.', 'AbortError');
}

// The bridge refused to post the request: the host would never take a message that long, so
// another attempt would only be refused again.
function tooLargeForHost(failure: unknown): boolean {
  const cause: unknown = failure instanceof Error ? failure.cause : undefined;
  return typeof cause === 'object' && cause !== null && (cause as { code?: unknown }).code === MESSAGE_TOO_LARGE;
}

function startUnauthorizedHandler(): void {
  const handler = onUnauthorized;
  void Promise.resolve()
    .then(() => handler())
    .catch((failure: unknown) => logger.error('Unauthorized handler failed', { error: describeError(failure) }));
}

/**
 * Sends a request to the service, trying again on the retry statuses and when no answer came, and
 * answers the last response whatever its status. Fails with an ApiRequestError when no answer came,
 * or with an AbortError when the caller canceled.
 */
export async function apiRequest(path: string, request: ApiRequest = {}, options: ApiRequestOptions = {}): Promise<Response> {
  const method = (request.method ?? 'GET').toUpperCase();
  const retries = retryCount(options.retries);
  const retryOn = options.retryOnStatus ?? DEFAULT_RETRY_STATUSES;
  const requestName = options.requestName ?? `${method} ${path}`;
  const skipAuth = options.skipAuth === true;
  // Fixed for every attempt: a token set or cleared meanwhile does not change this call.
  const headers = requestHeaders(request.headers, skipAuth);
  const logged = JSON.stringify(redactedHeaders(headers));
  const { signal, body } = request;

  for (let n = 0; ; n++) {
    const attempt = `${n + 1}/${retries + 1}`;
    if (n > 0) {
      const delayMs = BASE_RETRY_DELAY_MS * 2 ** (n - 1);
      logger.warn('Retrying API call', { requestName, attempt, delayMs });
      await wait(delayMs, signal);
    }
    const started = Date.now();
    logger.info('API request start', { requestName, method, path, attempt });
    logger.debug('API request metadata', { requestName, headers: logged });

    let response: Response;
    try {
      response = await send(SERVICE_BASE_URL + path, { method, headers, body, signal });
    } catch (failure) {
      logger.error(`API request exception: ${describeError(failure)}`, { requestName, elapsedMs: Date.now() - started });
      if (signal?.aborted) throw asAbortError(failure);
      if (tooLargeForHost(failure)) {
        throw new ApiRequestError({
          code: 'REQUEST_TOO_LARGE',
          message: 'Request too large for the host',
          userMessage: 'The text is too long to send. Please shorten it and retry.',
          path,
          method,
          cause: failure,
          details: describeError(failure),
        });
      }
      if (n < retries) continue;
      throw new ApiRequestError({
        code: 'NETWORK_FAILURE',
        message: 'Network request failed',
        userMessage: 'Could not connect to server. Check your internet and retry.',
        path,
        method,
        retryable: true,
        cause: failure,
        details: describeError(failure),
      });
    }

    logger.info('API request response', { requestName, status: response.status, elapsedMs: Date.now() - started });
    if (response.status === 401 && !skipAuth) {
      logger.warn('Received 401, triggering unauthorized handler', { requestName, path });
      startUnauthorizedHandler();
    }
    if (retryOn.includes(response.status) && n < retries) {
      logger.warn('Transient response status, scheduling retry', { requestName, status: response.status });
      // The host holds the unread body until it is let go.
      void response.body?.cancel().catch(() => {});
      continue;
    }
    return response;
  }
}

/** The body as JSON; null for an empty body, one that is not JSON, a failed read and the literal null. */
export async function readJsonOrNull(response: Response): Promise<unknown> {
  try {
    const text = await response.text();
    if (text.trim() === '') return null;
    return JSON.parse(text) ?? null;
  } catch {
    return null;
  }
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function nonBlank(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

function userMessageForStatus(status: number): string {
  if (status === 401) return 'Your session expired. Please sign in again.';
  if (status === 429) return 'Too many requests. Please wait a moment and retry.';
  if (status >= 500) return 'Server is unavailable right now. Please try again shortly.';
  return 'Request failed. Please check your input and retry.';
}

/** The parsed body of a successful answer; an ApiRequestError for any other. */
export async function parseApiResponse(response: Response, path: string, method: string): Promise<unknown> {
  const body = await readJsonOrNull(response);
  const { status } = response;
  if (status < 200 || status > 299) {
    const fields = isObject(body) ? body : {};
    // A blank text says no more than a missing one: the status names the failure then.
    const error = nonBlank(fields.error);
    const code = error ?? `HTTP_${status}`;
    const message = nonBlank(fields.message) ?? error ?? `Request failed with status ${status}`;
    logger.error('API request failed', { path, method, status, code, message });
    throw new ApiRequestError({
      code,
      message,
      userMessage: userMessageForStatus(status),
      path,
      method,
      status,
      retryable: DEFAULT_RETRY_STATUSES.includes(status),
      details: body,
    });
  }
  if (body === null) {
    logger.error('API returned invalid JSON', { path, method, status });
    throw new ApiRequestError({
      code: 'INVALID_JSON',
      message: 'Response body is not valid JSON',
      userMessage: 'Server response could not be processed. Please retry.',
      path,
      method,
      status,
      details: null,
    });
  }
  return body;
}
