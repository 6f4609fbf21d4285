import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { httpOps, log } from '../host/operations';
import { installFakeHost } from '../test/fakeHost';
import { AppError } from '../log';
import { ApiRequestError } from './ApiRequestError';
import { pollDeviceAuth, startDeviceAuth } from './auth';
import { apiRequest, parseApiResponse, readJsonOrNull, redactedHeaders, setAccessToken, setDeviceIdHeader, setUnauthorizedHandler } from './client';
import { SERVICE_BASE_URL } from './config';
import { rewriteWithInstruction, rewriteWithPreset } from './rewrite';

const b64 = (text: string) => Buffer.from(text).toString('base64');

// What the service does for each request, in order: an answer, or no connection at all.
type Outcome = { status: number; body?: string; streamed?: boolean } | 'no connection';

function service(...outcomes: Outcome[]) {
  const host = installFakeHost();
  let rid = 0;
  host.answer(log.write, () => null);
  host.answer(httpOps.fetch, () => ++rid);
  host.answer(httpOps.send, () => {
    const outcome = outcomes.shift();
    if (!outcome) throw 'The test service has no more answers.';
    if (outcome === 'no connection') throw 'Could not connect to the server: Connection refused';
    const head = { status: outcome.status, statusText: '', url: SERVICE_BASE_URL, headers: [['content-type', 'application/json']] };
    // Streamed: the body waits at the host until it is read piece by piece.
    if (outcome.streamed) return { ...head, rid: 90 };
    return { ...head, rid: null, data: b64(outcome.body ?? ''), done: true };
  });
  host.answer(httpOps.readBody, () => ({ data: '', done: true }));
  host.answer(httpOps.cancelBody, () => null);
  host.answer(httpOps.cancel, () => null);
  const records = (text?: string) =>
    host
      .calls(log.write)
      .map((m) => m.args as { level: number; message: string; keyValues?: Record<string, string> })
      .filter((r) => text === undefined || r.message.endsWith(text) || r.message.includes(`] ${text}`));
  const requests = () => host.calls(httpOps.fetch).map((m) => m.args as { url: string; method: string; headers: [string, string][]; body: string; connectTimeout: number });
  return { host, records, requests };
}

const json = (value: unknown) => JSON.stringify(value);
const bodyOf = (request: { body: string }) => Buffer.from(request.body, 'base64').toString();

beforeEach(() => {
  vi.useFakeTimers();
  setAccessToken(null);
  setDeviceIdHeader(null);
  setUnauthorizedHandler(() => {});
});
afterEach(() => vi.useRealTimers());

// Runs the call to its end with every delay passed, and gives back its outcome.
async function settle<T>(call: Promise<T>): Promise<{ value?: T; error?: unknown }> {
  const outcome = call.then((value) => ({ value }), (error: unknown) => ({ error }));
  await vi.runAllTimersAsync();
  return outcome;
}

describe('requests', () => {
  it('sends the headers, the body and the connect time-out; sign-in calls never carry the token', async () => {
    const { requests } = service({ status: 200, body: json({ result: 'Better.' }) }, { status: 200, body: json({ status: 'pending' }) });
    setAccessToken('access-1');
    setDeviceIdHeader('  c0ffee00-0000-4000-8000-000000000000 ');

    expect((await settle(rewriteWithPreset('  Some text ', 'GRAMMAR'))).value).toBe('Better.');
    await settle(pollDeviceAuth('dev-code'));

    const [rewrite, poll] = requests();
    expect(rewrite).toMatchObject({ url: `${SERVICE_BASE_URL}/api/rewrite`, method: 'POST', connectTimeout: 15000 });
    expect(Object.fromEntries(rewrite.headers)).toEqual({
      'content-type': 'application/json',
      authorization: 'Bearer access-1',
      'x-device-id': 'c0ffee00-0000-4000-8000-000000000000',
    });
    expect(bodyOf(rewrite)).toBe('{"text":"Some text","mode":"DEFAULT","preset":"GRAMMAR"}');
    expect(Object.fromEntries(poll.headers)).toEqual({ 'content-type': 'application/json', 'x-device-id': 'c0ffee00-0000-4000-8000-000000000000' });
    expect(bodyOf(poll)).toBe('{"deviceCode":"dev-code"}');
  });

  it('hides secret headers in the copy for records', () => {
    const headers = new Headers({ Authorization: 'Bearer a', Cookie: 'c=1', 'X-Refresh-Token': 'r', 'X-Client-Secret': 's', 'Content-Type': 'application/json' });
    expect(redactedHeaders(headers)).toEqual({
      authorization: '[redacted]',
      cookie: '[redacted]',
      'x-refresh-token': '[redacted]',
      'x-client-secret': '[redacted]',
      'content-type': 'application/json',
    });
  });

  it('names a preset rewrite after its preset, and sends an instruction rewrite trimmed', async () => {
    const { records, requests } = service({ status: 200, body: json({ result: 'a' }) }, { status: 200, body: json({ result: 'b' }) });
    await settle(rewriteWithPreset('x', 'AI_PROMPT'));
    await settle(rewriteWithInstruction(' x ', '  make it short '));
    expect(records('API request start').map((r) => r.keyValues?.requestName)).toEqual(['rewrite.default.ai_prompt', 'rewrite.custom']);
    expect(bodyOf(requests()[1])).toBe('{"text":"x","mode":"CUSTOM","customPrompt":"make it short"}');
  });

  it('answers 503 then 200 with two attempts 350 ms apart', async () => {
    const { requests, records } = service({ status: 503 }, { status: 200, body: json({ ok: 1 }) });
    const call = apiRequest('/x', { method: 'post' });
    await vi.advanceTimersByTimeAsync(349);
    expect(requests()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    const response = await call;
    expect(response.status).toBe(200);
    expect(requests()).toHaveLength(2);
    expect(records('Transient response status, scheduling retry')[0].keyValues).toEqual({ requestName: 'POST /x', status: '503' });
    expect(records('Retrying API call')[0].keyValues).toEqual({ requestName: 'POST /x', attempt: '2/2', delayMs: '350' });
  });

  it('gives back the second 503, which the sign-in mapping turns into an error', async () => {
    service({ status: 503 }, { status: 503, body: json({ error: 'DOWN' }) });
    const { error } = await settle(startDeviceAuth('dev-1'));
    expect(error).toBeInstanceOf(ApiRequestError);
    expect(error).toMatchObject({
      code: 'DOWN',
      status: 503,
      retryable: true,
      path: '/auth/device/start',
      method: 'POST',
      userMessage: 'Server is unavailable right now. Please try again shortly.',
    });
  });

  it('fails with NETWORK_FAILURE after no connection twice', async () => {
    const { records } = service('no connection', 'no connection');
    const { error } = await settle(apiRequest('/x', { method: 'POST' }, { requestName: 'probe' }));
    expect(error).toMatchObject({
      name: 'ApiRequestError',
      code: 'NETWORK_FAILURE',
      message: 'Network request failed',
      userMessage: 'Could not connect to server. Check your internet and retry.',
      retryable: true,
      details: expect.stringContaining('Connection refused'),
    });
    expect(records('API request exception')).toHaveLength(2);
    expect(records('Retrying API call').map((r) => r.keyValues?.delayMs)).toEqual(['350']);
  });

  it.each([
    ['3', 3, ['350', '700', '1400'], 4],
    ['-3', -3, [], 1],
    ['0', 0, [], 1],
  ])('with retries %s: delays %j, %i attempts', async (_, retries, delays, attempts) => {
    const { records, requests } = service('no connection', 'no connection', 'no connection', 'no connection', 'no connection');
    const { error } = await settle(apiRequest('/x', { method: 'POST' }, { retries }));
    expect(error).toMatchObject({ code: 'NETWORK_FAILURE' });
    expect(records('Retrying API call').map((r) => r.keyValues?.delayMs)).toEqual(delays);
    expect(requests()).toHaveLength(attempts);
  });

  it('takes a 429 on the poll as pending at once, without reading the body', async () => {
    const { host, requests, records } = service({ status: 429, streamed: true });
    const { value } = await settle(pollDeviceAuth('dev-code'));
    expect(value).toEqual({ status: 'pending' });
    expect(requests()).toHaveLength(1);
    expect(host.calls(httpOps.readBody)).toEqual([]);
    expect(host.calls(httpOps.cancelBody)).toHaveLength(1);
    expect(records('Auth poll rate-limited; keeping status pending')).toHaveLength(1);
  });

  it('tries a start answered 429 once more', async () => {
    const { requests } = service({ status: 429 }, { status: 429 });
    const { error } = await settle(startDeviceAuth('dev-1'));
    expect(requests()).toHaveLength(2);
    expect(error).toMatchObject({ code: 'HTTP_429', userMessage: 'Too many requests. Please wait a moment and retry.', retryable: true });
  });

  it('ends a request too large for the host at once: nothing posted, no second attempt, a message that says so', async () => {
    const { requests, records } = service({ status: 200, body: json({ result: 'never' }) });
    // 51 MiB of text is over 64 MiB once in base64.
    const { error } = await settle(rewriteWithPreset('x'.repeat(51 * 2 ** 20), 'GRAMMAR'));
    expect(error).toMatchObject({
      name: 'ApiRequestError',
      code: 'REQUEST_TOO_LARGE',
      userMessage: 'The text is too long to send. Please shorten it and retry.',
      retryable: false,
    });
    expect(requests()).toEqual([]);
    expect(records('Retrying API call')).toEqual([]);
    // Fifty megabytes of text to build and encode: slow on a busy machine, whatever the page does.
  }, 30_000);

  it('starts the unauthorized handler on a 401, except on sign-in calls', async () => {
    const handler = vi.fn();
    setUnauthorizedHandler(handler);
    service({ status: 401, body: json({ error: 'UNAUTHORIZED' }) }, { status: 401 });
    const { error } = await settle(rewriteWithPreset('x', 'CASUAL'));
    expect(handler).toHaveBeenCalledTimes(1);
    expect(error).toBeInstanceOf(AppError);
    expect(error).toMatchObject({ code: 'UNAUTHORIZED', userMessage: 'Rewrite request failed. Please try again.' });

    await settle(pollDeviceAuth('dev-code').catch(() => {}));
    expect(handler).toHaveBeenCalledTimes(1);
  });
});

describe('cancellation', () => {
  it('ends as an AbortError at once, without another attempt or mapping', async () => {
    const { host, requests } = service();
    // A send the host never answers, as a slow service.
    host.answer(httpOps.send, () => new Promise(() => {}));
    const controller = new AbortController();
    const call = settle(rewriteWithPreset('x', 'EMAIL', controller.signal));
    await vi.advanceTimersByTimeAsync(0);
    controller.abort();
    const { error } = await call;
    expect(error).toMatchObject({ name: 'AbortError' });
    expect(error).not.toBeInstanceOf(AppError);
    expect(requests()).toHaveLength(1);
  });

  it('stops during the wait before a retry', async () => {
    const { requests } = service({ status: 503 });
    const controller = new AbortController();
    const call = apiRequest('/x', { method: 'POST', signal: controller.signal }).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(100);
    controller.abort();
    expect(await call).toMatchObject({ name: 'AbortError' });
    expect(requests()).toHaveLength(1);
  });
});

describe('rewrite failures', () => {
  it.each([
    ['LIMIT_EXCEEDED with a message', 429, { error: 'LIMIT_EXCEEDED', message: 'You used all 50 rewrites.' },
      { code: 'LIMIT_EXCEEDED', message: 'You used all 50 rewrites.', userMessage: 'You used all 50 rewrites.', details: { status: 429 } }],
    ['LIMIT_EXCEEDED without a message', 429, { error: 'LIMIT_EXCEEDED', message: null },
      { code: 'LIMIT_EXCEEDED', message: 'Usage limit reached.', userMessage: 'Usage limit reached. Upgrade your plan.' }],
    ['another failure with a code', 400, { error: 'TEXT_TOO_LONG' },
      { code: 'TEXT_TOO_LONG', message: 'TEXT_TOO_LONG', userMessage: 'Rewrite request failed. Please try again.', details: { status: 400 } }],
    ['a failure without a body', 500, undefined, { code: 'HTTP_500', message: 'Server error: 500' }],
    ['LIMIT_EXCEEDED with a blank message', 429, { error: 'LIMIT_EXCEEDED', message: ' ' },
      { code: 'LIMIT_EXCEEDED', message: 'Usage limit reached.', userMessage: 'Usage limit reached. Upgrade your plan.' }],
    ['a blank code', 301, { error: '' }, { code: 'HTTP_301', message: 'Server error: 301' }],
    ['a 200 with an empty result', 200, { result: '' },
      { code: 'INVALID_REWRITE_RESPONSE', message: 'Missing rewrite result in response payload', userMessage: 'The server returned an invalid rewrite response. Please retry.' }],
    ['a 200 without a result', 200, { text: 'x' }, { code: 'INVALID_REWRITE_RESPONSE' }],
  ])('%s', async (_, status, body, expected) => {
    // Twice: the retry statuses are tried again once.
    const answer = { status, body: body === undefined ? '' : json(body) };
    service(answer, answer);
    const { error } = await settle(rewriteWithPreset('x', 'SHORTEN'));
    expect(error).toBeInstanceOf(AppError);
    expect(error).not.toBeInstanceOf(ApiRequestError);
    expect(error).toMatchObject(expected);
  });

  it('names an instruction rewrite in its failures', async () => {
    service({ status: 200, body: 'null' });
    const { error } = await settle(rewriteWithInstruction('x', 'y'));
    expect(error).toMatchObject({ message: 'Missing rewrite result in custom response payload' });
    service({ status: 400 });
    expect((await settle(rewriteWithInstruction('x', 'y'))).error).toMatchObject({ userMessage: 'Custom rewrite request failed. Please try again.' });
  });
});

describe('rewrite results', () => {
  it.each([
    ['NUL, ESC and BEL', 'Hi\u0000 there\u001b[31m!\u0007', 'Hi there[31m!'],
    ['the rest of C0, DEL and C1', '\u0001a\u0008\u000b\u000c\u000e\u001f\u007fb\u0080\u0085\u009f', 'ab'],
    ['tab, line feed and carriage return (kept)', 'a\tb\r\nc\n', 'a\tb\r\nc\n'],
    ['bidirectional marks (kept)', '\u200eA\u200f\u202aB\u202b\u202c\u202d\u202eC\u2066\u2067\u2068\u2069', '\u200eA\u200f\u202aB\u202b\u202c\u202d\u202eC\u2066\u2067\u2068\u2069'],
    ['characters beside the control ranges (kept)', ' ~\u00a0é\u2028😀', ' ~\u00a0é\u2028😀'],
  ])('drops control characters from a result: %s', async (_, raw, shown) => {
    service({ status: 200, body: json({ result: raw }) });
    expect((await settle(rewriteWithPreset('x', 'GRAMMAR'))).value).toBe(shown);
  });

  it('takes a result of control characters only as an invalid answer', async () => {
    service({ status: 200, body: json({ result: '\u0000\u001b\u0007' }) });
    expect((await settle(rewriteWithPreset('x', 'GRAMMAR'))).error).toMatchObject({ code: 'INVALID_REWRITE_RESPONSE' });
  });
});

describe('answers', () => {
  const response = (body: string, status = 200) => new Response(body, { status });

  it.each([
    ['an object', '{"a":1}', { a: 1 }],
    ['an empty body', '', null],
    ['text that is not JSON', '<html>', null],
    ['the literal null', 'null', null],
  ])('readJsonOrNull of %s', async (_, body, expected) => {
    expect(await readJsonOrNull(response(body))).toEqual(expected);
  });

  it.each([
    [400, '{"error":"BAD","message":"Text missing"}', { code: 'BAD', message: 'Text missing', userMessage: 'Request failed. Please check your input and retry.', retryable: false }],
    [401, '{"error":7,"message":false}', { code: 'HTTP_401', message: 'Request failed with status 401', userMessage: 'Your session expired. Please sign in again.' }],
    [408, '', { code: 'HTTP_408', retryable: true, details: null }],
    [400, '{"error":"","message":""}', { code: 'HTTP_400', message: 'Request failed with status 400' }],
    [502, '[1]', { code: 'HTTP_502', userMessage: 'Server is unavailable right now. Please try again shortly.', details: [1] }],
    [200, 'not json', { code: 'INVALID_JSON', message: 'Response body is not valid JSON', userMessage: 'Server response could not be processed. Please retry.', status: 200 }],
  ])('parseApiResponse of status %i', async (status, body, expected) => {
    service();
    const error = await parseApiResponse(response(body, status), '/auth/device/start', 'POST').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiRequestError);
    expect(error).toMatchObject({ ...expected, status, path: '/auth/device/start', method: 'POST' });
  });

  it('answers the start and the poll bodies', async () => {
    const start = { deviceCode: 'd', userCode: 'ab12', verificationUrl: `${SERVICE_BASE_URL}/device`, expiresIn: 600, extra: 1 };
    const { records } = service({ status: 200, body: json(start) }, { status: 200, body: json({ status: 'approved', accessToken: 'a', refreshToken: 'r' }) });
    expect((await settle(startDeviceAuth('dev-1'))).value).toEqual({ deviceCode: 'd', userCode: 'ab12', verificationUrl: start.verificationUrl, expiresIn: 600 });
    expect((await settle(pollDeviceAuth('d'))).value).toEqual({ status: 'approved', accessToken: 'a', refreshToken: 'r' });
    expect(records('Device auth flow started')[0].keyValues).toEqual({ expiresIn: '600' });
    expect(records('Device auth approved')).toHaveLength(1);
    // Tokens never reach the log.
    expect(JSON.stringify(records())).not.toMatch(/"(a|r)"/);
  });

  it('refuses a code life that JSON reads as infinite', async () => {
    const { records } = service({ status: 200, body: '{"deviceCode":"d","userCode":"u","verificationUrl":"https://x.test","expiresIn":1e999}' });
    const { error } = await settle(startDeviceAuth('dev-1'));
    expect(error).toMatchObject({ name: 'ApiRequestError', code: 'INVALID_RESPONSE', status: 200, path: '/auth/device/start' });
    expect(records('API returned an invalid answer')[0].keyValues).toMatchObject({ fields: 'expiresIn' });
    expect(records('Device auth flow started')).toEqual([]);
  });
});
