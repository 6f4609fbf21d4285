// The rewrite calls. Their failures are AppErrors with texts of their own, not the sign-in mapping.
import { AppError } from '../log';
import { apiRequest, readJsonOrNull } from './client';

const REWRITE_PATH = '/api/rewrite';

export const PRESETS = ['GRAMMAR', 'CASUAL', 'PROFESSIONAL', 'EMAIL', 'SHORTEN', 'AI_PROMPT'] as const;
export type Preset = (typeof PRESETS)[number];

export function rewriteWithPreset(text: string, preset: Preset, signal?: AbortSignal): Promise<string> {
  return rewrite(
    { text: text.trim(), mode: 'DEFAULT', preset },
    `rewrite.default.${preset.toLowerCase()}`,
    signal,
    { failed: 'Rewrite request failed. Please try again.', missing: 'Missing rewrite result in response payload' },
  );
}

export function rewriteWithInstruction(text: string, instruction: string, signal?: AbortSignal): Promise<string> {
  return rewrite(
    { text: text.trim(), mode: 'CUSTOM', customPrompt: instruction.trim() },
    'rewrite.custom',
    signal,
    { failed: 'Custom rewrite request failed. Please try again.', missing: 'Missing rewrite result in custom response payload' },
  );
}

interface Texts {
  failed: string;
  missing: string;
}

async function rewrite(payload: Record<string, string>, requestName: string, signal: AbortSignal | undefined, texts: Texts): Promise<string> {
  const response = await apiRequest(REWRITE_PATH, { method: 'POST', body: JSON.stringify(payload), signal }, { requestName });
  const body = await readJsonOrNull(response);
  // A cancellation while the body was read is still a cancellation, not a failed rewrite.
  if (signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError');
  const fields = typeof body === 'object' && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
  const { status } = response;

  if (status < 200 || status > 299) {
    const message = present(fields.message);
    if (status === 429 && fields.error === 'LIMIT_EXCEEDED') {
      throw new AppError({
        code: 'LIMIT_EXCEEDED',
        message: message ?? 'Usage limit reached.',
        userMessage: message ?? 'Usage limit reached. Upgrade your plan.',
        details: { status },
      });
    }
    const error = present(fields.error);
    throw new AppError({
      code: error ?? `HTTP_${status}`,
      message: message ?? error ?? `Server error: ${status}`,
      userMessage: texts.failed,
      details: { status },
    });
  }

  const result = typeof fields.result === 'string' ? withoutControls(fields.result) : undefined;
  if (result === undefined || result === '') {
    throw new AppError({
      code: 'INVALID_REWRITE_RESPONSE',
      message: texts.missing,
      userMessage: 'The server returned an invalid rewrite response. Please retry.',
    });
  }
  return result;
}

// NUL and the other C0 and C1 controls (DEL too), but tab, line feed and carriage return: the page
// would show them one way and the target application paste them another (a NUL ends the clipboard's
// text there). Bidirectional marks are formatting characters, not controls, and stay.
const CONTROLS = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/g;

function withoutControls(text: string): string {
  return text.replace(CONTROLS, '');
}

// "Present" is any value but null and blank text (which would show the user an empty message); a
// value that is not text is shown as its JSON.
function present(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'string') return value.trim() === '' ? undefined : value;
  return JSON.stringify(value);
}
