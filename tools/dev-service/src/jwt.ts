import crypto from 'node:crypto';

export interface Claims {
  sub: string;
  did: string;
  jti: string;
  iat: number;
  exp: number;
}

const b64url = (data: Buffer | string) => Buffer.from(data).toString('base64url');
const HEADER = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));

export const SIGNING_KEY_BYTES = 32;

/** HS256 tokens; the key is the state file's when there is one, else it lives only in this process. */
export class TokenSigner {
  readonly #secret: Buffer;

  constructor(secret: Buffer = crypto.randomBytes(SIGNING_KEY_BYTES)) {
    this.#secret = secret;
  }

  sign(claims: Claims): string {
    const body = `${HEADER}.${b64url(JSON.stringify(claims))}`;
    return `${body}.${this.#mac(body)}`;
  }

  /** The claims of a token that is ours and not expired, else the reason it is refused. */
  verify(token: string, nowSeconds: number): Claims | { refused: string } {
    const parts = token.split('.');
    if (parts.length !== 3) return { refused: 'malformed token' };
    const [header, payload, signature] = parts as [string, string, string];
    let alg: unknown;
    try {
      alg = JSON.parse(Buffer.from(header, 'base64url').toString('utf8')).alg;
    } catch {
      return { refused: 'malformed token' };
    }
    // Only our own algorithm: "none" or another HMAC would let a client choose how it is checked.
    if (alg !== 'HS256') return { refused: 'unsupported algorithm' };
    const expected = Buffer.from(this.#mac(`${header}.${payload}`));
    const given = Buffer.from(signature);
    if (given.length !== expected.length || !crypto.timingSafeEqual(given, expected)) {
      return { refused: 'bad signature' };
    }
    let claims: Partial<Claims>;
    try {
      claims = JSON.parse(Buffer.from(payload, 'base64url').toString('utf8'));
    } catch {
      return { refused: 'malformed token' };
    }
    if (typeof claims.exp !== 'number' || claims.exp <= nowSeconds) return { refused: 'token expired' };
    if (typeof claims.jti !== 'string' || typeof claims.sub !== 'string') return { refused: 'malformed token' };
    return claims as Claims;
  }

  #mac(data: string): string {
    return crypto.createHmac('sha256', this.#secret).update(data).digest('base64url');
  }
}
