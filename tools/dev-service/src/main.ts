// The rewriting service over HTTPS: with --dev, the development service with a control interface for
// tests; without, a service a person runs for their own devices. Prints its origin as the first line
// on stdout once it accepts connections.
import fs from 'node:fs';
import path from 'node:path';
import type { AddressInfo } from 'node:net';
import { type Approval, Passphrase } from './approval.js';
import { Context } from './context.js';
import { type Options, parseOptions, usage, type Defaults } from './options.js';
import { createService } from './service.js';
import { StateFile } from './state.js';

function defaults(): Defaults {
  // The build writes source.json beside the compiled files, naming the folder they came from.
  let sourceDir: string | null = null;
  try {
    sourceDir = JSON.parse(fs.readFileSync(path.resolve(__dirname, '../source.json'), 'utf8')).sourceDir ?? null;
  } catch {
    // Run from elsewhere: --releases and --signing-key must be given.
  }
  return {
    // Compiled into <build>/dev-service/src, so the build tree's dev-ca is two levels up.
    tlsDir: path.resolve(__dirname, '../../dev-ca'),
    releasesDir: sourceDir && path.join(sourceDir, 'releases'),
    signingKey: sourceDir && path.join(sourceDir, 'keys', 'updater-dev.key'),
  };
}

/** Stops the service at start with a message that says what to fix. */
function refuse(message: string): never {
  process.stderr.write(`quorvel-service: ${message}\n`);
  process.exit(1);
}

function readTls(options: Options): { key: Buffer; cert: Buffer } {
  const [cert, key] = options.tlsCert !== null && options.tlsKey !== null
    ? [options.tlsCert, options.tlsKey]
    : [path.join(options.tlsDir, 'server.pem'), path.join(options.tlsDir, 'server.key')];
  const read = (file: string, what: string) => {
    try {
      return fs.readFileSync(file);
    } catch (e) {
      const hint = options.tlsCert === null ? `; create it first: bash scripts/dev-ca.sh ${options.tlsDir}` : '';
      return refuse(`cannot read the TLS ${what} ${file}: ${(e as Error).message}${hint}`);
    }
  };
  return { cert: read(cert, 'certificate'), key: read(key, 'key') };
}

async function approval(options: Options): Promise<Approval> {
  if (options.approvalPassphraseFile === null) return { kind: options.dev ? 'open' : 'closed' };
  try {
    return { kind: 'passphrase', passphrase: await Passphrase.fromFile(options.approvalPassphraseFile) };
  } catch (e) {
    return refuse((e as Error).message);
  }
}

async function main(): Promise<void> {
  const argv = process.argv.slice(2);
  if (argv.includes('--help') || argv.includes('-h')) {
    process.stdout.write(`${usage}\n`);
    return;
  }
  let options: Options;
  try {
    options = parseOptions(argv, defaults());
  } catch (e) {
    process.stderr.write(`${(e as Error).message}\n${usage}\n`);
    process.exit(2);
  }

  const tls = readTls(options);
  const gate = await approval(options);
  let stateFile: StateFile | null = null;
  if (options.stateDir !== null) {
    try {
      stateFile = await StateFile.open(options.stateDir, Math.floor(Date.now() / 1000));
    } catch (e) {
      refuse((e as Error).message);
    }
  }

  let ctx: Context;
  try {
    ctx = new Context(options, { state: stateFile?.state ?? null, approval: gate });
  } catch (e) {
    refuse((e as Error).message);
  }
  if (stateFile) {
    const file = stateFile;
    file.attach(() => ctx.snapshot(Math.floor(Date.now() / 1000)));
    ctx.usage.onChange = () => file.changed();
    ctx.devices.onChange = () => file.changed();
  }
  let server;
  try {
    server = createService(ctx, tls);
  } catch (e) {
    const files = options.tlsCert !== null ? `${options.tlsCert} and ${options.tlsKey}` : `server.pem and server.key in ${options.tlsDir}`;
    refuse(`the TLS certificate and key (${files}) cannot be used: ${(e as Error).message}`);
  }

  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    server.close();
    server.closeAllConnections();
    ctx.installerSigner.dispose();
    ctx.rewriter.close?.();
    let code = 0;
    try {
      await stateFile?.flush();
    } catch (e) {
      process.stderr.write(`quorvel-service: the last changes did not reach ${stateFile?.file}: ${(e as Error).message}\n`);
      code = 1;
    }
    process.exit(code);
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  server.on('error', (e) => {
    process.stderr.write(`quorvel-service: ${e.message}\n`);
    ctx.installerSigner.dispose();
    process.exit(1);
  });
  server.listen(options.port, options.host, () => {
    const host = options.host.includes(':') ? `[${options.host}]` : options.host;
    ctx.origin = options.publicUrl ?? `https://${host}:${(server.address() as AddressInfo).port}`;
    process.stdout.write(`${ctx.origin}\n`);
    if (options.quiet) return;
    if (options.dev) {
      process.stderr.write(
        `Quorvel development service at ${ctx.origin} (sign-in page ${ctx.origin}/device, control ${ctx.origin}/__control); ` +
          `rewrites from ${options.model ? `the model ${options.model.name} at ${options.model.url.href}` : 'the fixed rules'}; ` +
          `releases ${options.releasesDir ?? 'none'}, ${options.manifestForm} manifests. Ctrl+C stops it.\n`,
      );
    } else {
      const approving = gate.kind === 'passphrase' ? 'approves with the passphrase' : 'approves nothing (no --approval-passphrase-file)';
      process.stderr.write(
        `Quorvel rewriting service at ${ctx.origin}: sign-in page ${ctx.origin}/device ${approving}; ` +
          `rewrites from ${options.model ? `the model ${options.model.name} at ${options.model.url.href}` : 'the fixed rules'}; ` +
          `state ${stateFile ? `in ${stateFile.file}` : 'in memory only'}.\n`,
      );
    }
  });
}

main().catch((e) => refuse(`failed to start: ${(e as Error)?.stack ?? String(e)}`));
