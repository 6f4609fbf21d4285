import crypto from 'node:crypto';
import type { Approval } from './approval.js';
import { DeviceFlows } from './device-flows.js';
import { Devices } from './devices.js';
import { Faults } from './faults.js';
import { type Claims, TokenSigner } from './jwt.js';
import type { Options } from './options.js';
import { Recorder } from './recorder.js';
import { InstallerSigner, Releases } from './releases.js';
import type { Snapshot, State } from './state.js';
import { Usage } from './usage.js';
import { ModelRewriter, readApiKey } from './model/index.js';
import { rulesRewriter } from './rewrite/index.js';
import type { Rewriter } from './rewriter.js';

const ISSUED_KEPT = 50;

/**
 * Everything one running service knows. The signing key, devices, refresh tokens and usage counts
 * come from the state file when there is one, and go back to it through `snapshot`; the rest is gone
 * when the service stops.
 */
export class Context {
  readonly flows: DeviceFlows;
  readonly tokens: TokenSigner;
  readonly devices = new Devices();
  readonly approval: Approval;
  readonly recorder: Recorder;
  readonly faults = new Faults();
  readonly installerSigner: InstallerSigner;
  readonly releases: Releases;
  readonly usage = new Usage();
  readonly rewriter: Rewriter & { close?(): void };
  /** The last pairs handed out, newest last, with --dev only: tests look for these values where they must not be. */
  readonly issued: Array<{ deviceId: string; accessToken: string; refreshToken: string; exp: number }> = [];
  tokensIssued = 0;
  rewrites = 0;
  origin = '';

  constructor(
    readonly options: Options,
    setup: { state?: State | null; approval?: Approval } = {},
  ) {
    this.recorder = new Recorder(options.dev);
    this.tokens = new TokenSigner(setup.state?.signingKey);
    if (setup.state) {
      this.devices.restore(setup.state.devices, setup.state.refreshTokens);
      this.usage.restore(setup.state.usage);
    }
    this.approval = setup.approval ?? { kind: options.dev ? 'open' : 'closed' };
    this.flows = new DeviceFlows(options.codeExpirySeconds, options.pollIntervalSeconds * 1000);
    this.installerSigner = new InstallerSigner(options.signingKey);
    this.releases = new Releases(options.releasesDir, this.installerSigner);
    const log = (line: string) => options.quiet || process.stderr.write(`${line}\n`);
    this.rewriter = options.model
      ? new ModelRewriter(options.model, options.model.apiKeyFile ? readApiKey(options.model.apiKeyFile) : null, log)
      : rulesRewriter;
  }

  issueTokens(deviceId: string, ttlSeconds = this.options.tokenTtlSeconds): { accessToken: string; refreshToken: string; claims: Claims } {
    const now = Math.floor(Date.now() / 1000);
    const claims: Claims = { sub: 'developer', did: deviceId, jti: crypto.randomUUID(), iat: now, exp: now + ttlSeconds };
    this.tokensIssued += 1;
    const pair = { accessToken: this.tokens.sign(claims), refreshToken: crypto.randomBytes(32).toString('base64url') };
    this.devices.signedIn(deviceId, pair.refreshToken, claims.exp, now);
    // Only the control interface reads these; without it no token is kept in the clear.
    if (this.options.dev) {
      this.issued.push({ deviceId, ...pair, exp: claims.exp });
      if (this.issued.length > ISSUED_KEPT) this.issued.shift();
    }
    return { ...pair, claims };
  }

  /** What the state file keeps, without what has expired. */
  snapshot(nowSeconds: number): Snapshot {
    return { devices: this.devices.devices(nowSeconds), refreshTokens: this.devices.refreshTokens(nowSeconds), usage: this.usage.entries(nowSeconds) };
  }

  reset(): void {
    this.flows.clear();
    this.recorder.clear();
    this.faults.clear();
    this.usage.clear();
    this.issued.length = 0;
  }
}
