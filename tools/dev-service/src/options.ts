import path from 'node:path';

export type ManifestForm = 'static' | 'dynamic';

export interface Options {
  port: number;
  tlsDir: string;
  releasesDir: string | null;
  signingKey: string | null;
  manifestForm: ManifestForm;
  chunked: boolean;
  usageLimit: number;
  codeExpirySeconds: number;
  pollIntervalSeconds: number;
  tokenTtlSeconds: number;
  quiet: boolean;
}

export const usage = `Usage: node main.js [options]
  --port N               port on 127.0.0.1 (default 8443; 0 picks a free one)
  --tls-dir DIR          folder with server.pem and server.key from scripts/dev-ca.sh (default build/dev-ca)
  --releases DIR         releases folder: one sub-folder per version holding release.json and installers
                         (default tools/dev-service/releases)
  --signing-key FILE     minisign secret key for the installers (default the development key)
  --manifest FORM        update manifest form: static (platforms) or dynamic (url, signature); default static
  --chunked              serve installers chunked, without Content-Length
  --usage-limit N        rewrites allowed per access token (default 1000)
  --code-expiry S        seconds a device code stays valid (default 300)
  --poll-interval S      minimum seconds between two polls of one device code (default 3)
  --token-ttl S          lifetime of access tokens in seconds (default 86400)
  --quiet                no request log on stderr
The first line on stdout is the service's origin, printed once it accepts connections.`;

export interface Defaults {
  tlsDir: string;
  releasesDir: string | null;
  signingKey: string | null;
}

export function parseOptions(argv: string[], defaults: Defaults): Options {
  const options: Options = {
    port: 8443,
    ...defaults,
    manifestForm: 'static',
    chunked: false,
    usageLimit: 1000,
    codeExpirySeconds: 300,
    pollIntervalSeconds: 3,
    tokenTtlSeconds: 86400,
    quiet: false,
  };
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
  while (args.length > 0) {
    const arg = args.shift()!;
    switch (arg) {
      case '--port': options.port = number(arg, 0, true); break;
      case '--tls-dir': options.tlsDir = path.resolve(value(arg)); break;
      case '--releases': options.releasesDir = path.resolve(value(arg)); break;
      case '--signing-key': options.signingKey = path.resolve(value(arg)); break;
      case '--manifest': {
        const form = value(arg);
        if (form !== 'static' && form !== 'dynamic') throw new Error('--manifest: static or dynamic');
        options.manifestForm = form;
        break;
      }
      case '--chunked': options.chunked = true; break;
      case '--usage-limit': options.usageLimit = number(arg, 0, true); break;
      case '--code-expiry': options.codeExpirySeconds = number(arg, 1, true); break;
      case '--poll-interval': options.pollIntervalSeconds = number(arg, 0, false); break;
      case '--token-ttl': options.tokenTtlSeconds = number(arg, 1, true); break;
      case '--quiet': options.quiet = true; break;
      default: throw new Error(`unknown option ${arg}`);
    }
  }
  if (options.port > 65535) throw new Error('--port: at most 65535');
  return options;
}
