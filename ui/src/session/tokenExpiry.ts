// Whether an access token can still be used: only its `exp` claim is read, no signature is checked.
import { base64ToBytes } from '../host';
import { createLogger, describeError } from '../log';

const logger = createLogger('frontend.auth_context');

// Base64 after the URL alphabet is mapped back; padding is optional but, when present, completes
// the last group. Engines differ on what else they forgive (white space, stray padding), so the
// text is checked here before it is decoded.
const BASE64 = /^([A-Za-z0-9+/]*)(={0,2})$/;

function payloadOf(token: string): unknown {
  const part = token.split('.')[1].replace(/-/g, '+').replace(/_/g, '/');
  const match = BASE64.exec(part);
  if (!match) throw new Error('Token payload holds a character outside base64url');
  const [, data, padding] = match;
  if (data.length % 4 === 1) throw new Error('Token payload has an impossible base64 length');
  if (padding && (data.length + padding.length) % 4 !== 0) throw new Error('Token payload has misplaced padding');
  const bytes = base64ToBytes(data + '='.repeat((4 - (data.length % 4)) % 4));
  // Each byte as one character, as the claims are read byte for byte.
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return JSON.parse(text);
}

/** True when the token is not a three-part token with a numeric `exp` that has not yet passed. */
export function isTokenExpired(token: string, now: number = Date.now()): boolean {
  if (token.split('.').length !== 3) return true;
  let payload: unknown;
  try {
    payload = payloadOf(token);
  } catch (failure) {
    logger.warn('Failed to parse token for expiry check', { error: describeError(failure) });
    return true;
  }
  const exp = typeof payload === 'object' && payload !== null ? (payload as { exp?: unknown }).exp : undefined;
  // 1e999 reads as Infinity: no time at all, not a token that never expires.
  if (typeof exp !== 'number' || !Number.isFinite(exp)) return true;
  // The very millisecond of the expiry still counts as valid.
  return exp * 1000 < now;
}
