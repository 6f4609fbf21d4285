// A stand-in for an OpenAI-compatible chat-completions endpoint, for tests and benches only. It
// records each request and answers in the shapes real servers send: the hosted API's, a local
// Ollama's and llama.cpp's server's (their documented chat-completion objects and error objects),
// or with a queued fault: a status and body, a delay, or a dropped connection.
//
// In a test: `const model = await startFakeModel()`. As a program (`node fake-model.js [port]`) it
// prints its base URL (http://127.0.0.1:<port>/v1) first on stdout and is driven over HTTP:
// POST /__fake/answers queues an answer (the JSON of `Answer`), GET /__fake/requests lists what came,
// POST /__fake/reset forgets both.
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { after } from 'node:test';

export type Shape = 'hosted' | 'ollama' | 'llamacpp';

export interface Answer {
  /** The assistant's text; default: the last user message's text, unchanged. */
  content?: string | null;
  shape?: Shape;
  finishReason?: string;
  /** Sent instead of a completion object: a status and a body (an object is sent as JSON). */
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
  delayMs?: number;
  /** Close the connection before answering, or after the first bytes of the answer. */
  drop?: 'before' | 'during';
  /** Extra fields for the message object (e.g. `refusal`, `reasoning_content`). */
  message?: Record<string, unknown>;
}

export interface ReceivedRequest {
  method: string;
  path: string;
  headers: http.IncomingHttpHeaders;
  body: any;
}

export class FakeModel {
  readonly requests: ReceivedRequest[] = [];
  readonly #queue: Answer[] = [];
  #server: http.Server | null = null;
  base = '';

  /** The next request gets this answer; with none queued, each gets the default one. */
  queue(...answers: Answer[]): void {
    this.#queue.push(...answers);
  }

  reset(): void {
    this.requests.length = 0;
    this.#queue.length = 0;
  }

  async start(port = 0): Promise<string> {
    this.#server = http.createServer((req, res) => void this.#handle(req, res));
    await new Promise<void>((resolve) => this.#server!.listen(port, '127.0.0.1', resolve));
    this.base = `http://127.0.0.1:${(this.#server.address() as AddressInfo).port}/v1`;
    return this.base;
  }

  stop(): void {
    this.#server?.closeAllConnections();
    this.#server?.close();
  }

  async #handle(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    const text = Buffer.concat(chunks).toString('utf8');
    const url = req.url ?? '/';
    if (url.startsWith('/__fake/')) return this.#control(req.method ?? 'GET', url, text, res);

    let body: any = null;
    try {
      body = JSON.parse(text);
    } catch {
      body = text;
    }
    this.requests.push({ method: req.method ?? 'GET', path: url, headers: req.headers, body });
    const answer = this.#queue.shift() ?? {};
    if (answer.delayMs) await new Promise((r) => setTimeout(r, answer.delayMs));
    if (answer.drop === 'before') {
      req.socket.destroy();
      return;
    }
    if (req.method !== 'POST' || url !== '/v1/chat/completions') {
      return send(res, 404, { error: { message: `no route ${url}`, type: 'not_found_error', code: null } }, {});
    }
    if (answer.status !== undefined) return send(res, answer.status, answer.body ?? '', answer.headers ?? {});
    const lastUser = Array.isArray(body?.messages) ? [...body.messages].reverse().find((m: any) => m?.role === 'user') : undefined;
    const content = answer.content === undefined ? String(lastUser?.content ?? '') : answer.content;
    const completion = completionObject(answer.shape ?? 'hosted', String(body?.model ?? ''), content, answer.finishReason ?? 'stop', answer.message ?? {});
    if (answer.drop === 'during') {
      const json = JSON.stringify(completion);
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': String(json.length) });
      res.write(json.slice(0, 20));
      setTimeout(() => req.socket.destroy(), 20);
      return;
    }
    send(res, 200, completion, answer.headers ?? {});
  }

  #control(method: string, url: string, text: string, res: http.ServerResponse): void {
    if (method === 'POST' && url === '/__fake/answers') {
      this.queue(JSON.parse(text) as Answer);
      return send(res, 201, {}, {});
    }
    if (method === 'GET' && url === '/__fake/requests') return send(res, 200, { requests: this.requests }, {});
    if (method === 'POST' && url === '/__fake/reset') {
      this.reset();
      return send(res, 200, {}, {});
    }
    send(res, 404, {}, {});
  }
}

function send(res: http.ServerResponse, status: number, body: unknown, headers: Record<string, string>): void {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': String(Buffer.byteLength(text)), ...headers });
  res.end(text);
}

let counter = 0;

/** A chat-completion object as each kind of server writes it. */
function completionObject(shape: Shape, model: string, content: string | null, finishReason: string, extra: Record<string, unknown>): unknown {
  const created = Math.floor(Date.now() / 1000);
  const id = `chatcmpl-${++counter}`;
  const usage = { prompt_tokens: 42, completion_tokens: 7, total_tokens: 49 };
  switch (shape) {
    case 'hosted':
      return {
        id, object: 'chat.completion', created, model,
        choices: [{ index: 0, message: { role: 'assistant', content, refusal: null, annotations: [], ...extra }, logprobs: null, finish_reason: finishReason }],
        usage: { ...usage, prompt_tokens_details: { cached_tokens: 0, audio_tokens: 0 }, completion_tokens_details: { reasoning_tokens: 0 } },
        service_tier: 'default', system_fingerprint: 'fp_0123456789',
      };
    case 'ollama':
      return {
        id, object: 'chat.completion', created, model, system_fingerprint: 'fp_ollama',
        choices: [{ index: 0, message: { role: 'assistant', content, ...extra }, finish_reason: finishReason }],
        usage,
      };
    case 'llamacpp':
      return {
        choices: [{ finish_reason: finishReason, index: 0, message: { role: 'assistant', content, ...extra } }],
        created, model: 'gpt-3.5-turbo', system_fingerprint: 'b4000-0123abcd', object: 'chat.completion', usage, id,
        timings: { prompt_n: 42, prompt_ms: 12.5, predicted_n: 7, predicted_ms: 80.1, predicted_per_second: 87.4 },
      };
  }
}

/** The documented error objects, for `Answer.body`. */
export const ERROR_BODIES = {
  hostedBadKey: { error: { message: 'Incorrect API key provided: sk-abc***xyz.', type: 'invalid_request_error', param: null, code: 'invalid_api_key' } },
  hostedRateLimit: { error: { message: 'Rate limit reached for requests', type: 'requests', param: null, code: 'rate_limit_exceeded' } },
  ollamaNoModel: { error: { message: 'model "nosuch" not found, try pulling it first', type: 'api_error', param: null, code: null } },
  llamacppLoading: { error: { code: 503, message: 'Loading model', type: 'unavailable_error' } },
};

/** A fake endpoint on a free port, stopped when the test file ends. */
export async function startFakeModel(): Promise<FakeModel> {
  const model = new FakeModel();
  await model.start();
  after(() => model.stop());
  return model;
}

if (require.main === module) {
  const model = new FakeModel();
  void model.start(Number(process.argv[2] ?? 0)).then((base) => process.stdout.write(`${base}\n`));
  process.on('SIGTERM', () => {
    model.stop();
    process.exit(0);
  });
}
