import http from 'node:http';
import https from 'node:https';
import type { ModelFailure } from './failures.js';
import type { ChatMessage } from './prompts.js';

/** The answer's body, at most; a rewrite is a few KB, and JSON escaping may grow it six times. */
export const MAX_ANSWER_BYTES = 2 << 20;

export interface Endpoint {
  /** The base, ending in "/": requests go to <base>chat/completions. */
  url: URL;
  model: string;
  apiKey: string | null;
  timeoutMs: number;
}

export type Reply = { ok: true; content: string } | { ok: false; failure: ModelFailure };

/** One OpenAI-compatible chat-completions endpoint, over connections kept open between requests. */
export class ModelClient {
  readonly #url: URL;
  readonly #agent: http.Agent;
  readonly #request: typeof http.request;

  constructor(readonly endpoint: Endpoint) {
    this.#url = new URL('chat/completions', endpoint.url);
    const secure = this.#url.protocol === 'https:';
    this.#agent = secure ? new https.Agent({ keepAlive: true }) : new http.Agent({ keepAlive: true });
    this.#request = secure ? https.request : http.request;
  }

  /** The first choice's text, or why there is none. Ends early, without an answer, when `signal` fires. */
  ask(messages: ChatMessage[], signal: AbortSignal): Promise<Reply> {
    const body = Buffer.from(JSON.stringify({ model: this.endpoint.model, messages, temperature: 0.2, stream: false }), 'utf8');
    const headers: Record<string, string> = {
      'Content-Type': 'application/json',
      Accept: 'application/json',
      'Content-Length': String(body.length),
    };
    if (this.endpoint.apiKey !== null) headers.Authorization = `Bearer ${this.endpoint.apiKey}`;

    return new Promise((resolve, reject) => {
      let settled = false;
      let retried = false;
      let req: http.ClientRequest;
      const settle = (reply: Reply) => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        signal.removeEventListener('abort', onAbort);
        resolve(reply);
      };
      const send = () => {
        req = this.#request(this.#url, { method: 'POST', headers, agent: this.#agent }, (res) => {
          const chunks: Buffer[] = [];
          let size = 0;
          res.on('data', (chunk: Buffer) => {
            size += chunk.length;
            if (size > MAX_ANSWER_BYTES) {
              settle({ ok: false, failure: { kind: 'too-large' } });
              req.destroy();
              return;
            }
            chunks.push(chunk);
          });
          res.on('end', () => settle(readReply(res.statusCode ?? 0, res.headers, Buffer.concat(chunks))));
          // The connection dropped in the middle of the answer.
          res.on('close', () => {
            if (!res.complete) settle({ ok: false, failure: { kind: 'endpoint-failed' } });
          });
          res.on('error', () => {});
        });
        // Before an answer began: refused, unknown host, reset. A kept-open connection that the
        // endpoint closed just as it was reused is not the endpoint's failure: once more, anew.
        req.on('error', (e: NodeJS.ErrnoException) => {
          if (settled) return;
          if (req.reusedSocket && e.code === 'ECONNRESET' && !retried) {
            retried = true;
            send();
            return;
          }
          settle({ ok: false, failure: { kind: 'unreachable' } });
        });
        req.end(body);
      };
      const timer = setTimeout(() => {
        settle({ ok: false, failure: { kind: 'timeout', timeoutMs: this.endpoint.timeoutMs } });
        req.destroy();
      }, this.endpoint.timeoutMs);
      const onAbort = () => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        req.destroy();
        reject(new DOMException('The rewrite was cancelled.', 'AbortError'));
      };
      if (signal.aborted) {
        clearTimeout(timer);
        reject(new DOMException('The rewrite was cancelled.', 'AbortError'));
        return;
      }
      signal.addEventListener('abort', onAbort, { once: true });
      send();
    });
  }

  close(): void {
    this.#agent.destroy();
  }
}

/** The endpoint's answer read as the shapes OpenAI-compatible servers send. */
export function readReply(status: number, headers: http.IncomingHttpHeaders, body: Buffer): Reply {
  let json: unknown = null;
  try {
    json = JSON.parse(body.toString('utf8'));
  } catch {
    // Judged below: a failure status stays what it is, a success without JSON is malformed.
  }
  const obj = isRecord(json) ? json : {};
  const code = errorCode(obj.error);
  const fail = (failure: ModelFailure): Reply => ({ ok: false, failure: { ...failure, ...(code ? { code } : {}) } });

  if (status === 401 || status === 403) return fail({ kind: 'unauthorised', status });
  if (status === 429) return fail({ kind: 'rate-limited', status, ...retryAfter(headers['retry-after']) });
  if (status >= 500) return fail({ kind: 'endpoint-failed', status });
  if (status < 200 || status > 299) return fail({ kind: 'request-refused', status });

  if (!isRecord(json)) return fail({ kind: 'malformed' });
  // Some servers answer 200 with an error object alone.
  if (obj.error !== undefined && obj.error !== null && !Array.isArray(obj.choices)) return fail({ kind: 'endpoint-failed' });
  const choice = Array.isArray(obj.choices) ? obj.choices[0] : undefined;
  if (!isRecord(choice) || !isRecord(choice.message)) return fail({ kind: 'malformed' });
  const { content, refusal } = choice.message;
  if (choice.finish_reason === 'length') return fail({ kind: 'truncated' });
  if (choice.finish_reason === 'content_filter' || (typeof refusal === 'string' && refusal !== '')) return fail({ kind: 'declined' });
  const text = contentText(content);
  if (text === null) return fail({ kind: 'malformed' });
  return { ok: true, content: text };
}

/** A string, or the text parts of a list of content parts; null for anything else. */
function contentText(content: unknown): string | null {
  if (typeof content === 'string') return content;
  if (content === null || content === undefined) return '';
  if (!Array.isArray(content)) return null;
  let text = '';
  for (const part of content) {
    if (!isRecord(part)) return null;
    if (part.type === 'text' && typeof part.text === 'string') text += part.text;
  }
  return text;
}

// Only a short identifier: the endpoint's message may quote the request or the key.
function errorCode(error: unknown): string | undefined {
  if (!isRecord(error)) return undefined;
  for (const value of [error.code, error.type]) {
    if (typeof value === 'string' && /^[A-Za-z0-9_.:-]{1,64}$/.test(value)) return value;
  }
  return undefined;
}

function retryAfter(header: string | undefined): { retryAfter?: number } {
  return header !== undefined && /^\d{1,6}$/.test(header.trim()) ? { retryAfter: Number(header.trim()) } : {};
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
