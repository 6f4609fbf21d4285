import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import tls from 'node:tls';
import { describe, it } from 'node:test';
import { caDir, refusedStart, startService, tempDir } from './harness.js';

// The certificate under names of its own, and an empty --tls-dir, so that nothing falls back to the
// development folder unseen.
function certificateFiles(): { dir: string; cert: string; key: string; empty: string } {
  const dir = tempDir();
  const cert = path.join(dir, 'rewrite.example.crt');
  const key = path.join(dir, 'rewrite.example.key');
  fs.copyFileSync(path.join(caDir, 'server.pem'), cert);
  fs.copyFileSync(path.join(caDir, 'server.key'), key);
  const empty = path.join(dir, 'empty');
  fs.mkdirSync(empty);
  return { dir, cert, key, empty };
}

function servedCertificate(origin: string): Promise<tls.PeerCertificate> {
  const url = new URL(origin);
  return new Promise((resolve, reject) => {
    const socket = tls.connect({ host: url.hostname, port: Number(url.port), ca: fs.readFileSync(path.join(caDir, 'ca.pem')) }, () => {
      resolve(socket.getPeerCertificate());
      socket.end();
    });
    socket.on('error', reject);
  });
}

describe('TLS from --tls-cert and --tls-key', () => {
  it('serves that certificate', async () => {
    const files = certificateFiles();
    const svc = await startService(['--tls-dir', files.empty, '--tls-cert', files.cert, '--tls-key', files.key], { dev: false });
    const served = await servedCertificate(svc.origin);
    assert.equal(served.fingerprint256, new crypto.X509Certificate(fs.readFileSync(files.cert)).fingerprint256);
    assert.equal((await svc.request('GET', '/about')).status, 200);
  });

  it('stops the service at start when they cannot be read or used, naming the file', async () => {
    const files = certificateFiles();
    const garbage = path.join(files.dir, 'garbage.pem');
    fs.writeFileSync(garbage, '-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n');
    const missing = path.join(files.dir, 'missing.pem');
    const cases: Array<[string, string, string, RegExp, string]> = [
      ['missing certificate', missing, files.key, /cannot read the TLS certificate/, missing],
      ['missing key', files.cert, missing, /cannot read the TLS key/, missing],
      ['not a certificate', garbage, files.key, /cannot be used/, garbage],
      ['key of another certificate', path.join(caDir, 'ca.pem'), files.key, /cannot be used/, 'ca.pem'],
    ];
    for (const [name, cert, key, reason, named] of cases) {
      const { code, stderr } = await refusedStart(['--tls-dir', files.empty, '--tls-cert', cert, '--tls-key', key], { dev: false });
      assert.equal(code, 1, name);
      assert.match(stderr, reason, `${name}: ${stderr}`);
      assert.ok(stderr.includes(named), `${name}: ${stderr}`);
    }
  });
});
