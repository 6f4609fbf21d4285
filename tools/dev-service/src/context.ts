import crypto from 'node:crypto';
import type { Approval } from './approval.js';
import { DeviceFlows } from './device-flows.js';
import { Faults } from './faults.js';
import { type Claims, TokenSigner } from './jwt.js';
import type { Options } from './options.js';
import { Recorder } from './recorder.js';
import { InstallerSigner, Releases } from './releases.js';
import { Usage } from './usage.js';

const ISSUED_KEPT = 50;

/** Everything one running service knows; all of it in memory and gone when it stops. */
export class Context {
  readonly flows: DeviceFlows;
  readonly tokens = new TokenSigner();
  readonly approval: Approval;
  readonly recorder = new Recorder();
  readonly faults = new Faults();
  readonly installerSigner: InstallerSigner;
  readonly releases: Releases;
  readonly usage = new Usage();
  /** The last pairs handed out, newest last, with --dev only: tests look for these values where they must not be. */
  readonly issued: Array<{ deviceId: string; accessToken: string; refreshToken: string; exp: number }> = [];
  tokensIssued = 0;
  rewrites = 0;
  origin = '';

  constructor(
    readonly options: Options,
    setup: { approval?: Approval } = {},
  ) {
    this.approval = setup.approval ?? { kind: options.dev ? 'open' : 'closed' };
    this.flows = new DeviceFlows(options.codeExpirySeconds, options.pollIntervalSeconds * 1000);
    this.installerSigner = new InstallerSigner(options.signingKey);
    this.releases = new Releases(options.releasesDir, this.installerSigner);
  }

  issueTokens(deviceId: string, ttlSeconds = this.options.tokenTtlSeconds): { accessToken: string; refreshToken: string; claims: Claims } {
    const now = Math.floor(Date.now() / 1000);
    const claims: Claims = { sub: 'developer', did: deviceId, jti: crypto.randomUUID(), iat: now, exp: now + ttlSeconds };
    this.tokensIssued += 1;
    const pair = { accessToken: this.tokens.sign(claims), refreshToken: crypto.randomBytes(32).toString('base64url') };
    // Only the control interface reads these; without it no token is kept in the clear.
    if (this.options.dev) {
      this.issued.push({ deviceId, ...pair, exp: claims.exp });
      if (this.issued.length > ISSUED_KEPT) this.issued.shift();
    }
    return { ...pair, claims };
  }

  reset(): void {
    this.flows.clear();
    this.recorder.clear();
    this.faults.clear();
    this.usage.clear();
    this.issued.length = 0;
  }
}
