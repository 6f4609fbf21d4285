import { HttpError } from './http.js';

/**
 * What the next `count` requests of `path` get instead of the normal answer.
 * A fault with only `delayMs` delays the request and then answers it normally.
 */
export interface Fault {
  path: string;
  method: string | null;
  count: number;
  status: number | null;
  body: string;
  contentType: string;
  headers: Record<string, string>;
  delayMs: number;
  drop: boolean;
}

export class Faults {
  #queue: Fault[] = [];

  add(spec: Record<string, unknown>): Fault {
    const fault: Fault = {
      path: requireString(spec, 'path'),
      method: optionalString(spec, 'method')?.toUpperCase() ?? null,
      count: integer(spec, 'count', 1, 1, 10000),
      status: spec.status === undefined ? null : integer(spec, 'status', 0, 100, 599),
      body: '',
      contentType: optionalString(spec, 'contentType') ?? 'application/json; charset=utf-8',
      headers: stringMap(spec.headers),
      delayMs: integer(spec, 'delayMs', 0, 0, 120000),
      drop: spec.drop === true,
    };
    if (!fault.path.startsWith('/')) throw new HttpError(400, 'INVALID_FAULT', '"path" must begin with "/".');
    if (typeof spec.body === 'string') {
      fault.body = spec.body;
      if (optionalString(spec, 'contentType') === undefined) fault.contentType = 'text/plain; charset=utf-8';
    } else if (spec.body !== undefined) {
      fault.body = JSON.stringify(spec.body);
    }
    if (fault.status === null && !fault.drop && fault.delayMs === 0) {
      throw new HttpError(400, 'INVALID_FAULT', 'A fault needs "status", "drop" or "delayMs".');
    }
    this.#queue.push(fault);
    return fault;
  }

  /** The fault that applies to this request, counting it down; the oldest matching fault first. */
  take(method: string, path: string): Fault | null {
    const fault = this.#queue.find((f) => f.path === path && (f.method === null || f.method === method));
    if (!fault) return null;
    fault.count -= 1;
    if (fault.count === 0) this.#queue.splice(this.#queue.indexOf(fault), 1);
    return fault;
  }

  list(): Fault[] {
    return [...this.#queue];
  }

  clear(): void {
    this.#queue = [];
  }
}

function requireString(spec: Record<string, unknown>, key: string): string {
  const v = spec[key];
  if (typeof v !== 'string' || v === '') throw new HttpError(400, 'INVALID_FAULT', `"${key}" must be a non-empty string.`);
  return v;
}

function optionalString(spec: Record<string, unknown>, key: string): string | undefined {
  const v = spec[key];
  if (v === undefined) return undefined;
  if (typeof v !== 'string') throw new HttpError(400, 'INVALID_FAULT', `"${key}" must be a string.`);
  return v;
}

function integer(spec: Record<string, unknown>, key: string, fallback: number, min: number, max: number): number {
  const v = spec[key];
  if (v === undefined) return fallback;
  if (typeof v !== 'number' || !Number.isInteger(v) || v < min || v > max) {
    throw new HttpError(400, 'INVALID_FAULT', `"${key}" must be an integer from ${min} to ${max}.`);
  }
  return v;
}

function stringMap(v: unknown): Record<string, string> {
  if (v === undefined) return {};
  if (v === null || typeof v !== 'object' || Array.isArray(v) || Object.values(v).some((x) => typeof x !== 'string')) {
    throw new HttpError(400, 'INVALID_FAULT', '"headers" must map names to strings.');
  }
  return v as Record<string, string>;
}
