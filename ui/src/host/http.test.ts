import { describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { NO_HOST_MESSAGE } from './bridge';
import { fetch } from './http';

const b64 = (text: string) => Buffer.from(text).toString('base64');
const unb64 = (text: unknown) => Buffer.from(String(text), 'base64');

interface Head {
  status?: number;
  statusText?: string;
  url?: string;
  headers?: [string, string][];
  rid?: number | null;
  data?: string;
  done?: boolean;
}

/** A host that prepares request 7 and answers with the head, then the body pieces in order. */
function serve(head: Head = {}, pieces: string[] = []) {
  const host = installFakeHost();
  host.answer('http.fetch', () => 7);
  host.answer('http.fetch_send', () => ({
    status: 200,
    statusText: 'OK',
    url: 'https://svc.test/final',
    headers: [],
    rid: 8,
    ...head,
  }));
  const queue = [...pieces.map((data) => ({ data, done: false })), { data: '', done: true }];
  host.answer('http.fetch_read_body', () => queue.shift() ?? Promise.reject('The resource id 8 is invalid.'));
  host.answer('http.fetch_cancel', () => null);
  host.answer('http.fetch_cancel_body', () => null);
  return host;
}

const sortedHeaders = (args: Record<string, unknown>) => [...(args.headers as [string, string][])].sort();

describe('fetch: the request', () => {
  it('maps method, address, headers and body, with the default connect time-out', async () => {
    const host = serve();
    await fetch('https://svc.test/v1/rewrite', {
      method: 'post',
      headers: { 'X-Trace': 'a', Accept: 'application/json' },
      body: 'héllo',
    });
    expect(host.last().op).toBe('http.fetch_send');
    const args = host.calls('http.fetch')[0].args;
    expect(sortedHeaders(args)).toEqual([
      ['accept', 'application/json'],
      ['content-type', 'text/plain;charset=UTF-8'],
      ['x-trace', 'a'],
    ]);
    expect(args).toEqual({
      method: 'POST',
      url: 'https://svc.test/v1/rewrite',
      headers: expect.any(Array),
      body: b64('héllo'),
      connectTimeout: 15000,
    });
    expect(host.calls('http.fetch_send')[0].args).toEqual({ rid: 7 });
  });

  const bytes = new Uint8Array([0, 1, 2, 250, 251, 252, 253]);
  it.each([
    ['a Uint8Array view', bytes.subarray(2, 5), [2, 250, 251], null],
    ['an ArrayBuffer', bytes.buffer.slice(0, 2), [0, 1], null],
    ['a typed Blob', new Blob([bytes.subarray(5)], { type: 'image/png' }), [252, 253], 'image/png'],
    ['URL parameters', new URLSearchParams({ q: 'a b', é: '1' }), [...Buffer.from('q=a+b&%C3%A9=1')], 'application/x-www-form-urlencoded;charset=UTF-8'],
  ])('sends %s as its bytes, in base64', async (_, body, expected, type) => {
    const host = serve();
    await fetch('https://svc.test/up', { method: 'PUT', body });
    const args = host.calls('http.fetch')[0].args;
    expect([...unb64(args.body)]).toEqual(expected);
    expect(new Headers(args.headers as [string, string][]).get('content-type')).toBe(type);
  });

  it.each([
    ['Headers', new Headers([['X-A', '1']])],
    ['pairs', [['X-A', '1']] as [string, string][]],
    ['a record', { 'X-A': '1' }],
  ])('takes headers as %s, and keeps a content type given', async (_, headers) => {
    const host = serve();
    const all = new Headers(headers);
    all.set('Content-Type', 'application/json');
    await fetch('https://svc.test/', { method: 'POST', headers: all, body: '{}' });
    expect(sortedHeaders(host.calls('http.fetch')[0].args)).toEqual([
      ['content-type', 'application/json'],
      ['x-a', '1'],
    ]);
  });

  it('reads a Request, resolves relative addresses and passes the host options through', async () => {
    const host = serve();
    const request = new Request('https://svc.test/r', { method: 'PATCH', headers: { 'X-R': '1' }, body: 'abc' });
    await fetch(request);
    await fetch('/local/path?x=1', { connectTimeout: 500, maxRedirections: 3 });
    await fetch('https://svc.test/m', { redirect: 'manual' });
    const [fromRequest, relative, manual] = host.calls('http.fetch').map((m) => m.args);
    expect(fromRequest).toMatchObject({ method: 'PATCH', url: 'https://svc.test/r', body: b64('abc') });
    expect(fromRequest.headers).toContainEqual(['x-r', '1']);
    expect(relative).toMatchObject({
      method: 'GET',
      url: new URL('/local/path?x=1', document.baseURI).href,
      body: null,
      connectTimeout: 500,
      maxRedirections: 3,
    });
    expect(manual.maxRedirections).toBe(0);
  });

  it.each([
    ['a GET with a body', 'https://svc.test/', { body: 'x' }],
    ['an invalid method', 'https://svc.test/', { method: 'GE T' }],
    ['an invalid address', 'http://[bad', {}],
  ])('rejects %s with a TypeError before asking the host', async (_, url, init) => {
    const host = serve();
    await expect(fetch(url, init)).rejects.toBeInstanceOf(TypeError);
    expect(host.sent()).toEqual([]);
  });
});

describe('fetch: the response', () => {
  it('streams the body one piece per read, with the head as the host sent it', async () => {
    const host = serve(
      { status: 201, statusText: 'Created', headers: [['Content-Type', 'text/plain'], ['X-Id', '9']] },
      [b64('hel'), '', b64('lo '), b64('world')],
    );
    const response = await fetch('https://svc.test/start');
    expect(response).toBeInstanceOf(Response);
    expect([response.status, response.statusText, response.ok]).toEqual([201, 'Created', true]);
    expect(response.headers.get('x-id')).toBe('9');
    expect(response.url).toBe('https://svc.test/final');
    expect(response.redirected).toBe(true);
    // Nothing is read before the page asks.
    expect(host.calls('http.fetch_read_body')).toEqual([]);

    const reader = response.body!.getReader();
    const first = await reader.read();
    expect(Buffer.from(first.value!).toString()).toBe('hel');
    expect(host.calls('http.fetch_read_body')).toHaveLength(1);
    const rest: string[] = [];
    for (let r = await reader.read(); !r.done; r = await reader.read()) rest.push(Buffer.from(r.value).toString());
    // The empty piece in between is no chunk of its own.
    expect(rest).toEqual(['lo ', 'world']);
    expect(host.calls('http.fetch_read_body').every((m) => m.args.rid === 8)).toBe(true);
    expect(host.calls('http.fetch_cancel_body')).toEqual([]);
  });

  it('keeps every byte value across pieces, through text() and arrayBuffer()', async () => {
    const form = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64');
    const all = Uint8Array.from({ length: 256 * 3 }, (_, i) => (i * 7) % 256);
    const pieces = [all.subarray(0, 1), all.subarray(1, 300), all.subarray(300)].map((piece) => form(piece));
    serve({ url: 'https://svc.test/start', data: form(all.subarray(0, 0)), done: false }, pieces);
    const response = await fetch('https://svc.test/start');
    expect(response.redirected).toBe(false);
    expect(new Uint8Array(await response.arrayBuffer())).toEqual(all);

    serve({}, [b64('{"ok":'), b64('true}')]);
    expect(await (await fetch('https://svc.test/j')).json()).toEqual({ ok: true });
  });

  it.each([101, 103, 204, 205, 304])('gives status %i a null body and releases any body handle', async (status) => {
    const host = serve({ status, rid: 8 });
    const response = await fetch('https://svc.test/');
    expect(response.body).toBeNull();
    for (const r of [response, response.clone()]) {
      expect([r.status, r.ok, r.url]).toEqual([status, status < 300 && status >= 200, 'https://svc.test/final']);
    }
    expect(host.calls('http.fetch_cancel_body').map((m) => m.args)).toEqual([{ rid: 8 }]);
    expect(host.calls('http.fetch_read_body')).toEqual([]);
  });

  it.each([
    ['the whole body', { rid: null, data: b64('all of it'), done: true }, [], 'all of it', 0],
    ['the start of the body', { data: b64('start, '), done: false }, [b64('rest')], 'start, rest', 2],
  ])('takes %s from the head before asking the host', async (_, head, pieces, text, reads) => {
    const host = serve(head, pieces);
    const response = await fetch('https://svc.test/x');
    expect(await response.text()).toBe(text);
    expect(host.calls('http.fetch_read_body')).toHaveLength(reads);
  });

  it('gives a null body when the host sends no body handle', async () => {
    serve({ status: 200, rid: null });
    expect((await fetch('https://svc.test/')).body).toBeNull();
  });

  it('releases the body when the stream is canceled, and reads nothing more', async () => {
    const host = serve({}, [b64('a'), b64('b')]);
    const reader = (await fetch('https://svc.test/')).body!.getReader();
    await reader.read();
    await reader.cancel();
    expect(host.calls('http.fetch_cancel_body').map((m) => m.args)).toEqual([{ rid: 8 }]);
    expect(host.calls('http.fetch_read_body')).toHaveLength(1);
  });

  it('rejects a redirection when redirect is "error", releasing its body', async () => {
    const host = serve({ status: 302 });
    await expect(fetch('https://svc.test/', { redirect: 'error' })).rejects.toBeInstanceOf(TypeError);
    expect(host.calls('http.fetch')[0].args.maxRedirections).toBe(0);
    expect(host.calls('http.fetch_cancel_body')).toHaveLength(1);
  });
});

describe('fetch: failures', () => {
  it.each([
    ['http.fetch', 'Not allowed to fetch https://elsewhere.test/'],
    ['http.fetch_send', "Couldn't connect to server"],
  ])('rejects with a TypeError carrying the text when %s fails', async (op, text) => {
    const host = serve();
    host.answer(op, () => Promise.reject(text));
    const failure = fetch('https://svc.test/');
    await expect(failure).rejects.toBeInstanceOf(TypeError);
    await expect(failure).rejects.toHaveProperty('message', text);
  });

  it('errors the stream with a TypeError when a read fails, and with one for a piece that is not base64', async () => {
    const host = serve({}, [b64('ok')]);
    const reader = (await fetch('https://svc.test/')).body!.getReader();
    await reader.read();
    host.answer('http.fetch_read_body', () => Promise.reject('Connection reset by peer'));
    await expect(reader.read()).rejects.toThrow(new TypeError('Connection reset by peer'));

    serve({}, ['not*base64']);
    const bad = (await fetch('https://svc.test/')).body!.getReader();
    await expect(bad.read()).rejects.toBeInstanceOf(TypeError);
  });

  it('rejects with a TypeError for a malformed head, releasing what it names', async () => {
    const host = serve();
    host.answer('http.fetch_send', () => ({ status: '200', rid: 8 }));
    await expect(fetch('https://svc.test/')).rejects.toBeInstanceOf(TypeError);
    expect(host.calls('http.fetch_cancel_body')).toHaveLength(1);
  });

  it('rejects with a TypeError when there is no host', async () => {
    // A page whose bridge was never offered the host's function.
    vi.resetModules();
    const fresh = await import('./http');
    await expect(fresh.fetch('https://svc.test/')).rejects.toThrow(new TypeError(NO_HOST_MESSAGE));
  });
});

describe('fetch: abort', () => {
  const isAbortError = (e: unknown) => e instanceof DOMException && e.name === 'AbortError';

  it('rejects at once without asking the host when the signal is already aborted', async () => {
    const host = serve();
    await expect(fetch('https://svc.test/', { signal: AbortSignal.abort() })).rejects.toSatisfy(isAbortError);
    expect(host.sent()).toEqual([]);
  });

  it('cancels the request while it is being sent, and releases a head that still arrives', async () => {
    const host = serve();
    let answerSend: (head: unknown) => void = () => {};
    host.answer('http.fetch_send', () => new Promise((resolve) => (answerSend = resolve)));
    const controller = new AbortController();
    const pending = fetch('https://svc.test/', { signal: controller.signal });
    await vi.waitFor(() => expect(host.calls('http.fetch_send')).toHaveLength(1));

    controller.abort();
    await expect(pending).rejects.toSatisfy(isAbortError);
    expect(host.calls('http.fetch_cancel').map((m) => m.args)).toEqual([{ rid: 7 }]);

    // The host answered before it saw the cancel: the body it opened is given back.
    answerSend({ status: 200, statusText: 'OK', url: 'https://svc.test/', headers: [], rid: 8 });
    await vi.waitFor(() => expect(host.calls('http.fetch_cancel_body').map((m) => m.args)).toEqual([{ rid: 8 }]));
  });

  it('cancels a request handle that arrives after the abort, without sending it', async () => {
    const host = serve();
    let answerFetch: (rid: number) => void = () => {};
    host.answer('http.fetch', () => new Promise((resolve) => (answerFetch = resolve)));
    const controller = new AbortController();
    const pending = fetch('https://svc.test/', { signal: controller.signal });
    await vi.waitFor(() => expect(host.calls('http.fetch')).toHaveLength(1));
    controller.abort();
    await expect(pending).rejects.toSatisfy(isAbortError);

    answerFetch(7);
    await vi.waitFor(() => expect(host.calls('http.fetch_cancel').map((m) => m.args)).toEqual([{ rid: 7 }]));
    expect(host.calls('http.fetch_send')).toEqual([]);
  });

  it('errors the body with AbortError while it is read, and releases the body handle', async () => {
    const host = serve({}, [b64('first')]);
    const controller = new AbortController();
    const reader = (await fetch('https://svc.test/', { signal: controller.signal })).body!.getReader();
    await reader.read();
    let answerRead: (piece: unknown) => void = () => {};
    host.answer('http.fetch_read_body', () => new Promise((resolve) => (answerRead = resolve)));
    const next = reader.read();
    await vi.waitFor(() => expect(host.calls('http.fetch_read_body')).toHaveLength(2));

    controller.abort();
    await expect(next).rejects.toSatisfy(isAbortError);
    expect(host.calls('http.fetch_cancel_body').map((m) => m.args)).toEqual([{ rid: 8 }]);
    // A piece that was already on its way is dropped.
    expect(() => answerRead({ data: b64('late'), done: false })).not.toThrow();
    await expect(reader.closed).rejects.toSatisfy(isAbortError);
  });

  it('leaves a finished response alone when aborted afterwards', async () => {
    const host = serve({}, [b64('all')]);
    const controller = new AbortController();
    const response = await fetch('https://svc.test/', { signal: controller.signal });
    expect(await response.text()).toBe('all');
    controller.abort();
    expect(host.calls('http.fetch_cancel_body')).toEqual([]);
  });
});
