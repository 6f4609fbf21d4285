import { HttpError } from '../http.js';

/** Why a model gave no rewrite. */
export type FailureKind =
  | 'unreachable'
  | 'timeout'
  | 'unauthorised'
  | 'rate-limited'
  | 'endpoint-failed'
  | 'request-refused'
  | 'malformed'
  | 'empty'
  | 'truncated'
  | 'declined'
  | 'too-large';

export interface ModelFailure {
  kind: FailureKind;
  /** The endpoint's status, where it answered. */
  status?: number;
  /** The endpoint's own error code, where it gave a short one (e.g. "model_not_found"). */
  code?: string;
  /** Seconds, from the endpoint's Retry-After. */
  retryAfter?: number;
  timeoutMs?: number;
}

// The answers the page already understands: a status it retries once where trying again may help
// (502, 503, 504), never 401 (the page would sign the user out) and never 429 (that is the user's own
// usage limit). The endpoint's own error message is not passed on: it may quote the text or the key.
const ANSWERS: Record<FailureKind, { status: number; error: string; message: (f: ModelFailure) => string }> = {
  unreachable: { status: 502, error: 'MODEL_UNREACHABLE', message: () => 'The rewriting model could not be reached. Try again in a moment.' },
  timeout: {
    status: 504,
    error: 'MODEL_TIMEOUT',
    message: (f) => `The rewriting model did not answer within ${seconds(f.timeoutMs ?? 0)}.`,
  },
  unauthorised: {
    status: 502,
    error: 'MODEL_UNAUTHORIZED',
    message: (f) => `The rewriting model refused the service's credentials${detail(f)}; check its API key.`,
  },
  'rate-limited': { status: 503, error: 'MODEL_BUSY', message: () => 'The rewriting model is busy. Try again in a moment.' },
  'endpoint-failed': {
    status: 502,
    error: 'MODEL_FAILED',
    message: (f) => `The rewriting model failed${detail(f)}. Try again in a moment.`,
  },
  'request-refused': {
    status: 502,
    error: 'MODEL_REFUSED_REQUEST',
    message: (f) => `The rewriting model refused the request${detail(f)}; check the service's model address and name.`,
  },
  malformed: { status: 502, error: 'MODEL_ANSWER_INVALID', message: () => "The rewriting model's answer could not be read." },
  empty: { status: 502, error: 'MODEL_ANSWER_EMPTY', message: () => 'The rewriting model gave an empty answer. Try again.' },
  truncated: {
    status: 502,
    error: 'MODEL_ANSWER_TRUNCATED',
    message: () => "The rewriting model's answer was cut off at its length limit. Try a shorter text.",
  },
  declined: { status: 502, error: 'MODEL_DECLINED', message: () => 'The rewriting model declined to rewrite this text.' },
  'too-large': { status: 502, error: 'MODEL_ANSWER_TOO_LARGE', message: () => "The rewriting model's answer was too large to use." },
};

function seconds(ms: number): string {
  const s = ms / 1000;
  return s === 1 ? '1 second' : `${Number.isInteger(s) ? s : s.toFixed(1)} seconds`;
}

function detail(f: ModelFailure): string {
  const parts = [f.status !== undefined ? `status ${f.status}` : '', f.code ?? ''].filter(Boolean);
  return parts.length > 0 ? ` (${parts.join(', ')})` : '';
}

/** The service's answer for a model failure. */
export function failureAnswer(f: ModelFailure): HttpError {
  const answer = ANSWERS[f.kind];
  const headers: Record<string, string> = f.kind === 'rate-limited' && f.retryAfter !== undefined ? { 'Retry-After': String(f.retryAfter) } : {};
  return new HttpError(answer.status, answer.error, answer.message(f), headers);
}
