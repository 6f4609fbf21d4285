import path from 'node:path';

export type ManifestForm = 'static' | 'dynamic';

/** Where rewrites come from: the fixed rules, or an OpenAI-compatible chat-completions endpoint. */
export interface ModelOptions {
  /** The endpoint's base, e.g. http://127.0.0.1:11434/v1; requests go to <base>/chat/completions. */
  url: URL;
  name: string;
  apiKeyFile: string | null;
  timeoutMs: number;
}

export interface Options {
  port: number;
  host: string;
  /** The origin clients reach the service at; null: https://<host>:<port>. */
  publicUrl: string | null;
  tlsDir: string;
  tlsCert: string | null;
  tlsKey: string | null;
  /** The control interface, approval without a passphrase: for development and tests only. */
  dev: boolean;
  stateDir: string | null;
  approvalPassphraseFile: string | null;
  model: ModelOptions | null;
  releasesDir: string | null;
  signingKey: string | null;
  manifestForm: ManifestForm;
  chunked: boolean;
  usageLimit: number;
  /** The longest text a rewrite takes, in UTF-16 code units. */
  maxText: number;
  codeExpirySeconds: number;
  pollIntervalSeconds: number;
  tokenTtlSeconds: number;
  quiet: boolean;
}

export const usage = `Usage: node main.js [options]
Service:
  --port N               port to listen on (default 8443; 0 picks a free one)
  --host ADDR            address to listen on (default 127.0.0.1)
  --public-url URL       the https origin clients reach the service at, for the sign-in page's address and
                         the update manifests (default https://<host>:<port>)
  --tls-cert FILE        PEM certificate chain to serve; needs --tls-key
  --tls-key FILE         PEM private key of --tls-cert
  --tls-dir DIR          without --tls-cert: folder with server.pem and server.key from scripts/dev-ca.sh
                         (default build/dev-ca)
  --state-dir DIR        keep the token signing key, signed-in devices, refresh tokens and usage counts in
                         DIR/state.json (owner-only), so that sign-ins survive a restart; without it all
                         state is in memory
  --approval-passphrase-file FILE
                         approving a sign-in code on the sign-in page asks for the passphrase on the file's
                         first line; without it only --dev approves, with no passphrase
  --dev                  development mode: the control interface at /__control and sign-in approval
                         without a passphrase; loopback --host only
  --quiet                no request log on stderr
Rewrites:
  --model-url URL        forward rewrites to this OpenAI-compatible chat-completions endpoint's base
                         (e.g. http://127.0.0.1:11434/v1); without it rewrites come from fixed rules
  --model NAME           the model to ask (required with --model-url)
  --api-key-file FILE    the endpoint's API key on the file's first line, sent as a bearer token
  --model-timeout-ms N   time allowed for the model's answer (default 60000)
  --usage-limit N        rewrites allowed per sign-in (default 1000)
  --max-text N           the longest text a rewrite takes, in characters (default 20000)
Sign-in:
  --code-expiry S        seconds a device code stays valid (default 300)
  --poll-interval S      minimum seconds between two polls of one device code (default 3)
  --token-ttl S          lifetime of access tokens in seconds (default 86400)
Updates:
  --releases DIR         releases folder: one sub-folder per version holding release.json and installers
                         (with --dev the default is tools/dev-service/releases; else none: no updates)
  --signing-key FILE     minisign secret key for the installers (with --dev the default is the development
                         key; else required with --releases)
  --manifest FORM        update manifest form: static (platforms) or dynamic (url, signature); default static
  --chunked              serve installers chunked, without Content-Length
The first line on stdout is the service's origin, printed once it accepts connections.`;

export interface Defaults {
  tlsDir: string;
  releasesDir: string | null;
  signingKey: string | null;
}

const LOOPBACK = /^(?:127(?:\.\d{1,3}){3}|::1|localhost)$/;

export function parseOptions(argv: string[], defaults: Defaults): Options {
  const options: Options = {
    port: 8443,
    host: '127.0.0.1',
    publicUrl: null,
    ...defaults,
    tlsCert: null,
    tlsKey: null,
    dev: false,
    stateDir: null,
    approvalPassphraseFile: null,
    model: null,
    manifestForm: 'static',
    chunked: false,
    usageLimit: 1000,
    maxText: 20000,
    codeExpirySeconds: 300,
    pollIntervalSeconds: 3,
    tokenTtlSeconds: 86400,
    quiet: false,
  };
  let modelUrl: string | null = null;
  let modelName: string | null = null;
  let apiKeyFile: string | null = null;
  let modelTimeoutMs = 60000;
  let releasesGiven = false;
  let signingKeyGiven = false;
  const args = [...argv];
  const value = (name: string): string => {
    const v = args.shift();
    if (v === undefined) throw new Error(`${name} needs a value`);
    return v;
  };
  const number = (name: string, min: number, integer: boolean): number => {
    const text = value(name);
    const n = Number(text);
    if (!Number.isFinite(n) || n < min || (integer && !Number.isInteger(n))) {
      throw new Error(`${name}: ${JSON.stringify(text)} is not ${integer ? 'an integer' : 'a number'} >= ${min}`);
    }
    return n;
  };
  const file = (name: string) => path.resolve(value(name));
  while (args.length > 0) {
    const arg = args.shift()!;
    switch (arg) {
      case '--port': options.port = number(arg, 0, true); break;
      case '--host': options.host = value(arg); break;
      case '--public-url': options.publicUrl = value(arg); break;
      case '--tls-dir': options.tlsDir = file(arg); break;
      case '--tls-cert': options.tlsCert = file(arg); break;
      case '--tls-key': options.tlsKey = file(arg); break;
      case '--dev': options.dev = true; break;
      case '--state-dir': options.stateDir = file(arg); break;
      case '--approval-passphrase-file': options.approvalPassphraseFile = file(arg); break;
      case '--model-url': modelUrl = value(arg); break;
      case '--model': modelName = value(arg); break;
      case '--api-key-file': apiKeyFile = file(arg); break;
      case '--model-timeout-ms': modelTimeoutMs = number(arg, 1, true); break;
      case '--releases': options.releasesDir = file(arg); releasesGiven = true; break;
      case '--signing-key': options.signingKey = file(arg); signingKeyGiven = true; break;
      case '--manifest': {
        const form = value(arg);
        if (form !== 'static' && form !== 'dynamic') throw new Error('--manifest: static or dynamic');
        options.manifestForm = form;
        break;
      }
      case '--chunked': options.chunked = true; break;
      case '--usage-limit': options.usageLimit = number(arg, 0, true); break;
      case '--max-text': options.maxText = number(arg, 1, true); break;
      case '--code-expiry': options.codeExpirySeconds = number(arg, 1, true); break;
      case '--poll-interval': options.pollIntervalSeconds = number(arg, 0, false); break;
      case '--token-ttl': options.tokenTtlSeconds = number(arg, 1, true); break;
      case '--quiet': options.quiet = true; break;
      default: throw new Error(`unknown option ${arg}`);
    }
  }
  if (options.port > 65535) throw new Error('--port: at most 65535');
  // The control interface hands out tokens to whoever asks: never beyond this machine.
  if (options.dev && !LOOPBACK.test(options.host)) throw new Error('--dev: only with a loopback --host');
  if ((options.tlsCert === null) !== (options.tlsKey === null)) throw new Error('--tls-cert and --tls-key go together');
  // The development key's secret half is in the repository: anyone could sign with it.
  if (!options.dev) {
    if (!releasesGiven) options.releasesDir = null;
    else if (!signingKeyGiven) throw new Error('--releases needs --signing-key (the development key only with --dev)');
  }
  if (options.publicUrl !== null) options.publicUrl = httpsOrigin('--public-url', options.publicUrl);
  if (modelUrl === null) {
    if (modelName !== null || apiKeyFile !== null) throw new Error('--model and --api-key-file need --model-url');
  } else {
    if (modelName === null || modelName.trim() === '') throw new Error('--model-url needs --model');
    options.model = { url: endpointBase(modelUrl), name: modelName.trim(), apiKeyFile, timeoutMs: modelTimeoutMs };
  }
  return options;
}

function httpsOrigin(name: string, text: string): string {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(`${name}: ${JSON.stringify(text)} is not a URL`);
  }
  if (url.protocol !== 'https:' || url.pathname !== '/' || url.search || url.hash || url.username || url.password) {
    throw new Error(`${name}: an https origin such as https://rewrite.example.net:8443`);
  }
  return url.origin;
}

function endpointBase(text: string): URL {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new Error(`--model-url: ${JSON.stringify(text)} is not a URL`);
  }
  // A key in the address would reach logs and errors; it belongs in --api-key-file.
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password || url.search || url.hash) {
    throw new Error('--model-url: an http or https address without credentials, query or fragment');
  }
  if (!url.pathname.endsWith('/')) url.pathname += '/';
  return url;
}
