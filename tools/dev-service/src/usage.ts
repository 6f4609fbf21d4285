import type { Claims } from './jwt.js';

/**
 * Rewrites made with each sign-in's access token, by its `jti`. A rewrite takes its place before the
 * model is asked and gives it back if no result comes, so that concurrent requests cannot pass the limit.
 */
export class Usage {
  readonly #byToken = new Map<string, { used: number; exp: number }>();
  /** Called after every change; the state file listens here. */
  onChange: () => void = () => {};

  used(jti: string): number {
    return this.#byToken.get(jti)?.used ?? 0;
  }

  add(claims: Pick<Claims, 'jti' | 'exp'>, delta: number): number {
    const used = Math.max(0, this.used(claims.jti) + delta);
    this.#byToken.set(claims.jti, { used, exp: claims.exp });
    this.onChange();
    return used;
  }

  /** Entries whose token is still valid at `nowSeconds`: what is worth keeping across a restart. */
  entries(nowSeconds: number): Array<{ jti: string; used: number; exp: number }> {
    return [...this.#byToken].filter(([, e]) => e.exp > nowSeconds).map(([jti, e]) => ({ jti, ...e }));
  }

  restore(entries: Array<{ jti: string; used: number; exp: number }>): void {
    for (const e of entries) this.#byToken.set(e.jti, { used: e.used, exp: e.exp });
  }

  clear(): void {
    this.#byToken.clear();
    this.onChange();
  }
}
