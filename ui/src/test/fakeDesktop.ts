// The host as the session and the sign-in screen meet it: log, store, window, commands and the
// service behind the HTTP transport, all in memory, on top of the fake bridge.
import { SERVICE_BASE_URL } from '../api';
import { installFakeHost, type OpRef } from './fakeHost';

export const DEVICE_ID = 'c0ffee00-0000-4000-8000-000000000000';

/** What the service does with one request: an answer (its body as JSON), or no connection at all. */
export type Outcome = { status: number; body?: unknown } | 'no connection';
export type Service = (path: string, body: unknown) => Outcome | Promise<Outcome>;

export interface LogRecord {
  level: number;
  message: string;
  keyValues?: Record<string, string>;
}

const b64 = (text: string) => Buffer.from(text).toString('base64');
const unb64 = (text: string | null) => (text === null ? '' : Buffer.from(text, 'base64').toString());

/**
 * A fake desktop. The store keeps what was set in memory and what was saved in `files`, as the host
 * keeps a store's entries until save() writes its file. Any operation can be answered otherwise
 * afterwards with `host.answer`.
 */
export function installFakeDesktop(options: { service?: Service; files?: Record<string, Record<string, unknown>> } = {}) {
  const host = installFakeHost();
  let service: Service = options.service ?? (() => 'no connection');

  host.answer('log.write', () => null);
  host.answer('cmd:get_device_id', () => DEVICE_ID);
  for (const op of ['cmd:set_auth_mode', 'cmd:open_browser', 'cmd:hide_window', 'window.show']) host.answer(op, () => null);

  const files = new Map(Object.entries(options.files ?? {}).map(([path, entries]) => [path, { ...entries }]));
  const stores: { path: string; entries: Record<string, unknown> }[] = [];
  const storeOf = (rid: unknown) => {
    const store = stores[Number(rid) - 1];
    if (!store) throw `The resource id ${String(rid)} is invalid.`;
    return store;
  };
  host.answer('store.load', ({ path }) => {
    const found = stores.findIndex((s) => s.path === path);
    if (found >= 0) return found + 1;
    stores.push({ path: String(path), entries: { ...files.get(String(path)) } });
    return stores.length;
  });
  host.answer('store.get', ({ rid, key }) => {
    const { entries } = storeOf(rid);
    const k = String(key);
    return k in entries ? [entries[k], true] : [null, false];
  });
  host.answer('store.set', ({ rid, key, value }) => {
    storeOf(rid).entries[String(key)] = value;
    return null;
  });
  host.answer('store.delete', ({ rid, key }) => {
    const { entries } = storeOf(rid);
    const had = String(key) in entries;
    delete entries[String(key)];
    return had;
  });
  host.answer('store.save', ({ rid }) => {
    const store = storeOf(rid);
    files.set(store.path, { ...store.entries });
    return null;
  });

  const requests = new Map<number, { url: string; headers: [string, string][]; body: unknown }>();
  host.answer('http.fetch', (args) => {
    const rid = requests.size + 1;
    const text = unb64(args.body as string | null);
    requests.set(rid, { url: String(args.url), headers: args.headers as [string, string][], body: text ? JSON.parse(text) : null });
    return rid;
  });
  host.answer('http.fetch_send', async ({ rid }) => {
    const request = requests.get(Number(rid));
    if (!request) throw `The resource id ${String(rid)} is invalid.`;
    const outcome = await service(request.url.slice(SERVICE_BASE_URL.length), request.body);
    if (outcome === 'no connection') throw 'Could not connect to the server: Connection refused';
    const body = outcome.body === undefined ? '' : JSON.stringify(outcome.body);
    const headers = [['content-type', 'application/json']];
    return { status: outcome.status, statusText: '', url: request.url, headers, rid: null, data: b64(body), done: true };
  });
  host.answer('http.fetch_read_body', () => ({ data: '', done: true }));
  host.answer('http.fetch_cancel_body', () => null);
  host.answer('http.fetch_cancel', () => null);

  const records = (): LogRecord[] => host.calls('log.write').map((m) => m.args as unknown as LogRecord);
  return {
    host,
    /** What the file holds: only what was saved. */
    file: (path: string) => files.get(path),
    records,
    /** The texts of the records, without their module. */
    texts: () => records().map((r) => r.message.replace(/^\[[^\]]+\] /, '')),
    /** The records whose text (after the module) is exactly this. */
    recordsOf: (text: string) => records().filter((r) => r.message.endsWith(`] ${text}`)),
    /** The service calls made so far, by path. */
    serviceCalls: (path?: string) => [...requests.values()].filter((r) => path === undefined || r.url === SERVICE_BASE_URL + path),
    setService: (next: Service) => void (service = next),
    /** The arguments of each call of a host operation. */
    argsOf: (op: OpRef) => host.calls(op).map((m) => m.args),
  };
}

export type FakeDesktop = ReturnType<typeof installFakeDesktop>;

/** A token of three parts whose middle part is the payload in base64url, without padding. */
export function tokenWith(payload: unknown, raw?: string): string {
  const part = raw ?? Buffer.from(JSON.stringify(payload)).toString('base64url');
  return `eyJhbGciOiJIUzI1NiJ9.${part}.c2lnbmF0dXJl`;
}
