// The development service: HTTPS on 127.0.0.1, the rewriting service's wire format, a control
// interface for tests. Prints its origin as the first line on stdout once it accepts connections.
import fs from 'node:fs';
import path from 'node:path';
import type { AddressInfo } from 'node:net';
import { Context } from './context.js';
import { parseOptions, usage, type Defaults } from './options.js';
import { createService } from './service.js';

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

function main(): void {
  const argv = process.argv.slice(2);
  if (argv.includes('--help') || argv.includes('-h')) {
    process.stdout.write(`${usage}\n`);
    return;
  }
  let options;
  try {
    options = parseOptions(argv, defaults());
  } catch (e) {
    process.stderr.write(`${(e as Error).message}\n${usage}\n`);
    process.exit(2);
  }

  let tls;
  try {
    tls = { key: fs.readFileSync(path.join(options.tlsDir, 'server.key')), cert: fs.readFileSync(path.join(options.tlsDir, 'server.pem')) };
  } catch (e) {
    process.stderr.write(`${(e as Error).message}\nCreate the certificate first: bash scripts/dev-ca.sh ${options.tlsDir}\n`);
    process.exit(1);
  }

  let ctx: Context;
  try {
    ctx = new Context(options);
  } catch (e) {
    process.stderr.write(`${(e as Error).message}\n`);
    process.exit(2);
  }
  const server = createService(ctx, tls);
  const stop = () => {
    server.close();
    server.closeAllConnections();
    ctx.installerSigner.dispose();
    ctx.rewriter.close?.();
    process.exit(0);
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  server.on('error', (e) => {
    process.stderr.write(`dev-service: ${e.message}\n`);
    ctx.installerSigner.dispose();
    process.exit(1);
  });
  server.listen(options.port, options.host, () => {
    const host = options.host.includes(':') ? `[${options.host}]` : options.host;
    ctx.origin = options.publicUrl ?? `https://${host}:${(server.address() as AddressInfo).port}`;
    process.stdout.write(`${ctx.origin}\n`);
    if (!options.quiet) {
      process.stderr.write(
        `Quorvel development service at ${ctx.origin} (sign-in page ${ctx.origin}/device, control ${ctx.origin}/__control); ` +
          `rewrites from ${options.model ? `the model ${options.model.name} at ${options.model.url.href}` : 'the fixed rules'}; ` +
          `releases ${options.releasesDir ?? 'none'}, ${options.manifestForm} manifests. Ctrl+C stops it.\n`,
      );
    }
  });
}

main();
