import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { type Service, refusedStart, signInWithPassphrase, startService, tempDir } from './harness.js';

const DEVICE = 'laptop-7d1e0c52';
const PASSPHRASE = 'correct horse battery staple';
const rewrite = (svc: Service, token: string) =>
  svc.post('/api/rewrite', { text: 'i has a apple', mode: 'DEFAULT', preset: 'GRAMMAR' }, { Authorization: `Bearer ${token}` });
const readState = (dir: string) => JSON.parse(fs.readFileSync(path.join(dir, 'state.json'), 'utf8'));
const now = () => Math.floor(Date.now() / 1000);

function passphraseFile(): string {
  const file = path.join(tempDir(), 'passphrase');
  fs.writeFileSync(file, `${PASSPHRASE}\n`);
  return file;
}

describe('state across restarts', () => {
  it('keeps a signed-in device: its token still rewrites after a restart and its usage count goes on', async () => {
    const dir = path.join(tempDir(), 'state');
    const args = ['--state-dir', dir, '--approval-passphrase-file', passphraseFile()];
    const first = await startService(args, { dev: false });
    const { accessToken, refreshToken } = await signInWithPassphrase(first, DEVICE, PASSPHRASE);
    assert.equal((await rewrite(first, accessToken)).json().usage.used, 1);
    // Stopped at once, inside the write delay: the count must come from the flush on SIGTERM.
    assert.equal(await first.stop(), 0);

    const saved = readState(dir);
    const text = fs.readFileSync(path.join(dir, 'state.json'), 'utf8');
    assert.ok(!text.includes(refreshToken) && !text.includes(accessToken), 'a token is in the state file in the clear');
    assert.deepEqual(saved.refreshTokens.map((t: { sha256: string; device: string }) => [t.sha256, t.device]), [
      [crypto.createHash('sha256').update(refreshToken).digest('hex'), DEVICE],
    ]);
    assert.ok(saved.refreshTokens[0].expires > now() + 29 * 86400, 'refresh tokens are kept for 30 days');
    assert.equal(saved.devices.length, 1);
    assert.equal(saved.devices[0].id, DEVICE);
    assert.ok(Math.abs(saved.devices[0].firstSignIn - now()) < 60 && saved.devices[0].lastSignIn >= saved.devices[0].firstSignIn);
    assert.deepEqual(saved.usage.map((u: { used: number }) => u.used), [1]);

    const second = await startService(args, { dev: false });
    const later = await rewrite(second, accessToken);
    assert.equal(later.status, 200, later.text);
    assert.equal(later.json().usage.used, 2);
    assert.equal(await second.stop(), 0);
    assert.deepEqual(readState(dir).usage.map((u: { used: number }) => u.used), [2]);
    assert.equal(readState(dir).signingKey, saved.signingKey);
  });

  it('makes a new folder 0700 and the file 0600, whatever the umask', async () => {
    const dir = path.join(tempDir(), 'new', 'state');
    const umask = process.umask(0);
    try {
      const svc = await startService(['--state-dir', dir]);
      await svc.stop();
    } finally {
      process.umask(umask);
    }
    assert.equal(fs.statSync(dir).mode & 0o777, 0o700);
    assert.equal(fs.statSync(path.join(dir, 'state.json')).mode & 0o777, 0o600);
    assert.deepEqual(fs.readdirSync(dir), ['state.json'], 'a temporary file was left behind');
  });

  it('drops expired entries when loading and writing, and signs with the key it kept', async () => {
    const dir = tempDir();
    const key = crypto.randomBytes(32);
    const live = now() + 3600;
    const gone = now() - 10;
    const hash = (s: string) => crypto.createHash('sha256').update(s).digest('hex');
    fs.writeFileSync(path.join(dir, 'state.json'), JSON.stringify({
      format: 1,
      signingKey: key.toString('base64url'),
      devices: [
        { id: 'kept', firstSignIn: now() - 100, lastSignIn: now() - 50, expires: live },
        { id: 'old', firstSignIn: now() - 100, lastSignIn: now() - 90, expires: gone },
      ],
      refreshTokens: [{ sha256: hash('a'), device: 'kept', expires: live }, { sha256: hash('b'), device: 'old', expires: gone }],
      usage: [{ jti: 'live-jti', used: 5, expires: live }, { jti: 'old-jti', used: 9, expires: gone }],
    }), { mode: 0o600 });

    const svc = await startService(['--state-dir', dir]);
    // Written back at start: what expired is already gone from the file.
    const atStart = readState(dir);
    assert.deepEqual(atStart.devices.map((d: { id: string }) => d.id), ['kept']);
    assert.deepEqual(atStart.refreshTokens.map((t: { device: string }) => t.device), ['kept']);
    assert.deepEqual(atStart.usage, [{ jti: 'live-jti', used: 5, expires: live }]);

    const body = `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64({ sub: 'developer', did: 'kept', jti: 'live-jti', iat: now() - 50, exp: live })}`;
    const token = `${body}.${crypto.createHmac('sha256', key).update(body).digest('base64url')}`;
    const answer = await rewrite(svc, token);
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.json().usage.used, 6);
    await svc.stop();
    assert.deepEqual(readState(dir).usage, [{ jti: 'live-jti', used: 6, expires: live }]);
  });

  it('refuses a state file it cannot read or understand at start, naming it, and leaves it as it was', async () => {
    const key = crypto.randomBytes(32).toString('base64url');
    const valid = { format: 1, signingKey: key, devices: [], refreshTokens: [], usage: [] };
    const cases: Array<[string, string | null, RegExp]> = [
      ['not JSON', '{"format": 1,', /not JSON/],
      ['a list', '[]', /not a JSON object/],
      ['a newer format', JSON.stringify({ ...valid, format: 2 }), /format 2 is newer/],
      ['a short signing key', JSON.stringify({ ...valid, signingKey: 'c2hvcnQ' }), /signingKey/],
      ['devices not a list', JSON.stringify({ ...valid, devices: {} }), /"devices" is not a list/],
      ['a negative count', JSON.stringify({ ...valid, usage: [{ jti: 'x', used: -1, expires: now() + 60 }] }), /usage\[0\]\.used/],
      ['a folder in its place', null, /cannot read the state file/],
    ];
    for (const [name, content, reason] of cases) {
      const dir = tempDir();
      const file = path.join(dir, 'state.json');
      if (content === null) fs.mkdirSync(file);
      else fs.writeFileSync(file, content, { mode: 0o600 });
      const { code, stderr } = await refusedStart(['--state-dir', dir]);
      assert.equal(code, 1, name);
      assert.ok(stderr.includes(file), `${name}: ${stderr}`);
      assert.match(stderr, reason, name);
      if (content !== null) assert.equal(fs.readFileSync(file, 'utf8'), content, `${name}: the file was changed`);
      assert.deepEqual(fs.readdirSync(dir), ['state.json'], name);
    }
  });
});

function b64(value: unknown): string {
  return Buffer.from(JSON.stringify(value)).toString('base64url');
}
