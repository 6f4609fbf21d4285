import fs from 'node:fs';
import type { ModelOptions } from '../options.js';
import type { Rewriter, Task } from '../rewriter.js';
import { ModelClient } from './client.js';
import { type ModelFailure, failureAnswer } from './failures.js';
import { messagesFor } from './prompts.js';
import { unwrap } from './unwrap.js';

/** A result longer than this is not a rewrite of a text the service accepts. */
export const MAX_RESULT_CHARS = 100_000;

/** Rewrites from an OpenAI-compatible chat-completions endpoint. */
export class ModelRewriter implements Rewriter {
  readonly #client: ModelClient;

  constructor(
    options: ModelOptions,
    apiKey: string | null,
    private readonly log: (line: string) => void,
  ) {
    this.#client = new ModelClient({ url: options.url, model: options.name, apiKey, timeoutMs: options.timeoutMs });
  }

  async rewrite(task: Task, text: string, signal: AbortSignal): Promise<{ result: string; modelMs: number }> {
    const started = process.hrtime.bigint();
    const reply = await this.#client.ask(messagesFor(task, text), signal);
    const modelMs = Number(process.hrtime.bigint() - started) / 1e6;
    let failure: ModelFailure | null = reply.ok ? null : reply.failure;
    let result = '';
    if (reply.ok) {
      result = unwrap(reply.content, text);
      if (result === '') failure = { kind: 'empty' };
      else if (result.length > MAX_RESULT_CHARS) failure = { kind: 'too-large' };
    }
    if (failure) {
      // What went wrong and how long it took: never the text, the answer or the endpoint's message.
      const error = failureAnswer(failure);
      this.log(`model ${error.code}${failure.status !== undefined ? ` status ${failure.status}` : ''} ${modelMs.toFixed(1)}ms`);
      throw error;
    }
    return { result, modelMs };
  }

  close(): void {
    this.#client.close();
  }
}

/** The API key on the file's first line; read once at start, never shown. */
export function readApiKey(file: string): string {
  let text: string;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    throw new Error(`--api-key-file: cannot read ${file}: ${(e as NodeJS.ErrnoException).code ?? 'error'}`);
  }
  const key = (text.split(/\r?\n/, 1)[0] ?? '').trim();
  if (key === '') throw new Error(`--api-key-file: ${file} holds no key on its first line`);
  // A header cannot carry it otherwise, and the error must not show it.
  if (!/^[\x21-\x7e]+$/.test(key)) throw new Error(`--api-key-file: the key in ${file} has characters a header cannot carry`);
  return key;
}
