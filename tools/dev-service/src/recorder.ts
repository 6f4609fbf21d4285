import type { IncomingHttpHeaders } from 'node:http';

export interface RecordedRequest {
  seq: number;
  time: string;
  method: string;
  /** Path and query as the client sent them. */
  path: string;
  /** Lower-case names; repeated headers joined as Node joins them. */
  headers: IncomingHttpHeaders;
  body: string;
  /** The answer's status once it is sent; null while under way or when the connection was dropped. */
  status: number | null;
  /** From the request's arrival to its answer sent: the service's own time, for benches. */
  durationMs: number | null;
  /** Of that, the time spent waiting for the model; null without one. */
  modelMs: number | null;
  fault: boolean;
}

// Long demo sessions must not grow without bound; tests look at the last few requests.
const KEEP = 2000;

export class Recorder {
  #next = 1;
  #entries: RecordedRequest[] = [];

  /** `keep`: false outside development, where nobody may read the requests back: texts and tokens stay unheld. */
  constructor(private readonly keep: boolean) {}

  add(method: string, path: string, headers: IncomingHttpHeaders, body: Buffer): RecordedRequest {
    const entry: RecordedRequest = {
      seq: this.#next++,
      time: new Date().toISOString(),
      method,
      path,
      headers: this.keep ? { ...headers } : {},
      body: this.keep ? body.toString('utf8') : '',
      status: null,
      durationMs: null,
      modelMs: null,
      fault: false,
    };
    if (!this.keep) return entry;
    this.#entries.push(entry);
    if (this.#entries.length > KEEP) this.#entries.splice(0, this.#entries.length - KEEP);
    return entry;
  }

  list(filter: { path?: string | null; since?: number }): RecordedRequest[] {
    return this.#entries.filter(
      (e) => e.seq > (filter.since ?? 0) && (!filter.path || e.path.split('?')[0] === filter.path),
    );
  }

  clear(): void {
    this.#entries = [];
  }
}
