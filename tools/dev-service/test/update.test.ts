import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { type Service, publicKeyFile, startService, tempDir } from './harness.js';
import { compareSemVer, parseSemVer } from '../src/semver.js';

// Name order would pick 0.1.9; version order must pick 0.1.10.
function releasesFixture(): { dir: string; nsis: Buffer; zip: Buffer } {
  const dir = tempDir();
  const nsis = Buffer.concat([Buffer.from('MZ'), Buffer.alloc(70_000, 7)]);
  const zip = Buffer.concat([Buffer.from('PK\x03\x04'), Buffer.alloc(1000, 1)]);
  const release = (version: string, files: Record<string, [string, Buffer]>) => {
    fs.mkdirSync(path.join(dir, version));
    const installers: Record<string, string> = {};
    for (const [key, [name, bytes]] of Object.entries(files)) {
      fs.writeFileSync(path.join(dir, version, name), bytes);
      installers[key] = name;
    }
    fs.writeFileSync(path.join(dir, version, 'release.json'), JSON.stringify({ notes: `Notes ${version}`, pub_date: '2026-01-02T03:04:05Z', installers }));
  };
  release('0.1.6', { 'windows-x86_64-nsis': ['old.exe', Buffer.from('MZ old')] });
  release('0.1.9', { 'windows-x86_64-nsis': ['q9.exe', Buffer.from('MZ nine')] });
  release('0.1.10', { 'windows-x86_64': ['Quorvel_0.1.10_x64.zip', zip], 'windows-x86_64-nsis': ['Quorvel_0.1.10_x64-setup.exe', nsis] });
  fs.writeFileSync(path.join(dir, '0.1.10', 'secret.txt'), 'not an installer');
  fs.mkdirSync(path.join(dir, 'drafts'));
  return { dir, nsis, zip };
}

const check = (svc: Service, version: string, target = 'windows', arch = 'x86_64') =>
  svc.request('GET', `/api/update?version=${encodeURIComponent(version)}&target=${target}&arch=${arch}`, {
    headers: { Accept: 'application/json' },
  });

/**
 * Downloads the installer and verifies the manifest's signature of it with the real minisign tool; the
 * signature's trusted comment names the file and the version, which the client holds against the offer.
 */
async function downloadAndVerify(svc: Service, entry: { url: string; signature: string }, expected: Buffer): Promise<Record<string, unknown>> {
  assert.ok(entry.url.startsWith(`${svc.origin}/releases/0.1.10/`), entry.url);
  const name = decodeURIComponent(entry.url.slice(entry.url.lastIndexOf('/') + 1));
  assert.equal(Buffer.from(entry.signature, 'base64').toString('utf8').split('\n')[2], `trusted comment: file:${name} version:0.1.10`);
  const answer = await svc.request('GET', entry.url.slice(svc.origin.length));
  assert.equal(answer.status, 200);
  assert.deepEqual(answer.body, expected);
  const dir = tempDir();
  fs.writeFileSync(path.join(dir, 'installer'), answer.body);
  fs.writeFileSync(path.join(dir, 'installer.minisig'), Buffer.from(entry.signature, 'base64'));
  const out = execFileSync('minisign', ['-V', '-p', publicKeyFile, '-m', path.join(dir, 'installer')], { encoding: 'utf8' });
  assert.match(out, /Signature and comment signature verified/);
  return answer.headers;
}

describe('GET /api/update, static manifests', async () => {
  const { dir, nsis, zip } = releasesFixture();
  const svc = await startService(['--releases', dir]);

  it('answers 204 when the newest release is not newer', async () => {
    for (const version of ['0.1.10', 'v0.1.10', '0.2.0', '1.0.0-beta.1']) {
      const answer = await check(svc, version);
      assert.equal(answer.status, 204, version);
      assert.equal(answer.text, '');
    }
  });

  it('answers the newest release with every platform, each installer downloadable and signed', async () => {
    for (const version of ['0.1.9', '0.1.10-rc.1']) {
      const answer = await check(svc, version);
      assert.equal(answer.status, 200, version);
      const manifest = answer.json();
      assert.equal(manifest.version, '0.1.10');
      assert.equal(manifest.notes, 'Notes 0.1.10');
      assert.equal(manifest.pub_date, '2026-01-02T03:04:05Z');
      assert.deepEqual(Object.keys(manifest.platforms).sort(), ['windows-x86_64', 'windows-x86_64-nsis']);
    }
    const { platforms } = (await check(svc, '0.1.7')).json();
    const headers = await downloadAndVerify(svc, platforms['windows-x86_64-nsis'], nsis);
    assert.equal(headers['content-length'], String(nsis.length));
    assert.equal(headers['content-type'], 'application/octet-stream');
    await downloadAndVerify(svc, platforms['windows-x86_64'], zip);
  });

  it('re-signs an installer that changed', async () => {
    const file = path.join(dir, '0.1.10', 'Quorvel_0.1.10_x64.zip');
    const changed = Buffer.concat([zip, Buffer.from('more')]);
    fs.writeFileSync(file, changed);
    fs.utimesSync(file, new Date(), new Date(Date.now() + 5000));
    const { platforms } = (await check(svc, '0.1.7')).json();
    await downloadAndVerify(svc, platforms['windows-x86_64'], changed);
  });

  it('serves only the installers a release names', async () => {
    for (const target of ['/releases/0.1.10/secret.txt', '/releases/0.1.10/release.json', '/releases/0.1.10/..%2F0.1.9%2Fq9.exe', '/releases/9.9.9/q9.exe']) {
      assert.equal((await svc.request('GET', target)).status, 404, target);
    }
  });

  it('refuses a check without a version, target or arch', async () => {
    const cases = ['/api/update', '/api/update?version=0.1&target=windows&arch=x86_64', '/api/update?version=0.1.7&arch=x86_64', '/api/update?version=0.1.7&target=windows'];
    for (const target of cases) {
      const answer = await svc.request('GET', target);
      assert.equal(answer.status, 400, target);
      assert.match(answer.json().error, /^INVALID_/);
    }
  });
});

describe('GET /api/update, dynamic manifests and chunked downloads', async () => {
  const { dir, nsis } = releasesFixture();
  const svc = await startService(['--releases', dir, '--manifest', 'dynamic', '--chunked']);

  it('answers url and signature of the most specific installer for the platform', async () => {
    const manifest = (await check(svc, '0.1.7')).json();
    assert.equal(manifest.version, '0.1.10');
    assert.equal(manifest.platforms, undefined);
    assert.ok(manifest.url.endsWith('/Quorvel_0.1.10_x64-setup.exe'));
    const headers = await downloadAndVerify(svc, manifest, nsis);
    assert.equal(headers['content-length'], undefined);
    assert.equal(headers['transfer-encoding'], 'chunked');
  });

  it('answers 204 for a platform that the release has no installer for', async () => {
    assert.equal((await check(svc, '0.1.7', 'linux', 'x86_64')).status, 204);
    assert.equal((await check(svc, '0.1.7', 'windows', 'aarch64')).status, 204);
  });
});

describe('GET /api/update, a release signed where it was built', async () => {
  // Signed with a key of its own, which the service does not hold: what it serves is that file.
  const dir = tempDir();
  const keys = tempDir();
  execFileSync('minisign', ['-G', '-W', '-p', path.join(keys, 'own.pub'), '-s', path.join(keys, 'own.key')]);
  fs.mkdirSync(path.join(dir, '0.2.0'));
  const installer = path.join(dir, '0.2.0', 'Quorvel_0.2.0_x64-setup.exe');
  fs.writeFileSync(installer, Buffer.from('MZ built elsewhere'));
  execFileSync('minisign', ['-S', '-s', path.join(keys, 'own.key'), '-m', installer, '-t', 'file:Quorvel_0.2.0_x64-setup.exe version:0.2.0']);
  fs.writeFileSync(path.join(dir, '0.2.0', 'release.json'), JSON.stringify({ installers: { 'windows-x86_64-nsis': 'Quorvel_0.2.0_x64-setup.exe' } }));
  const svc = await startService(['--releases', dir]);

  it('serves the release\'s own signature, and the signature file is no download', async () => {
    const entry = (await check(svc, '0.1.7')).json().platforms['windows-x86_64-nsis'];
    assert.equal(entry.signature, fs.readFileSync(`${installer}.minisig`).toString('base64'));
    assert.equal((await svc.request('GET', '/releases/0.2.0/Quorvel_0.2.0_x64-setup.exe.minisig')).status, 404);
  });
});

describe('GET /api/update, broken releases folder', async () => {
  const dir = tempDir();
  fs.mkdirSync(path.join(dir, '0.2.0'));
  fs.writeFileSync(path.join(dir, '0.2.0', 'release.json'), JSON.stringify({ installers: { 'windows-x86_64': 'missing.exe' } }));
  const svc = await startService(['--releases', dir]);

  it('says what is wrong instead of pretending there is no update', async () => {
    const answer = await check(svc, '0.1.7');
    assert.equal(answer.status, 500);
    assert.match(answer.json().message, /release 0\.2\.0: installer missing\.exe is missing/);
  });

  const spaced = tempDir();
  fs.mkdirSync(path.join(spaced, '0.2.0'));
  fs.writeFileSync(path.join(spaced, '0.2.0', 'Quorvel Setup.exe'), 'MZ');
  fs.writeFileSync(path.join(spaced, '0.2.0', 'release.json'), JSON.stringify({ installers: { 'windows-x86_64': 'Quorvel Setup.exe' } }));
  const spacedSvc = await startService(['--releases', spaced]);

  it('refuses an installer name that the trusted comment could not carry whole', async () => {
    const answer = await check(spacedSvc, '0.1.7');
    assert.equal(answer.status, 500);
    assert.match(answer.json().message, /release 0\.2\.0: installer windows-x86_64: "Quorvel Setup\.exe" is not a file name/);
  });
});

describe('version order', () => {
  it('follows semantic versioning precedence', () => {
    const ordered = ['0.1.7-alpha', '0.1.7-alpha.1', '0.1.7-alpha.beta', '0.1.7-beta.2', '0.1.7-beta.11', '0.1.7-rc.1', '0.1.7', '0.1.8', '0.1.10', '0.2.0', '1.0.0'];
    for (let i = 1; i < ordered.length; i++) {
      assert.equal(compareSemVer(parseSemVer(ordered[i - 1]!)!, parseSemVer(ordered[i]!)!), -1, `${ordered[i - 1]} < ${ordered[i]}`);
    }
    assert.equal(compareSemVer(parseSemVer('vv0.1.7')!, parseSemVer('0.1.7')!), 0);
    for (const bad of ['0.1', '01.1.7', '0.1.7-', 'x.y.z']) assert.equal(parseSemVer(bad), null, bad);
  });
});
