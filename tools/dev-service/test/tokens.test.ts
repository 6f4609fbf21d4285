import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { describe, it } from 'node:test';
import { startService } from './harness.js';

const b64 = (value: unknown) => Buffer.from(JSON.stringify(value)).toString('base64url');
const hs256 = (key: Buffer, data: string) => crypto.createHmac('sha256', key).update(data).digest('base64url');

describe('access tokens', async () => {
  const svc = await startService();
  const other = await startService();
  const rewrite = (authorization?: string) =>
    svc.post('/api/rewrite', { text: 'hello', mode: 'DEFAULT', preset: 'GRAMMAR' }, authorization ? { Authorization: authorization } : {});

  it('accepts a token it signed', async () => {
    const answer = await rewrite(`Bearer ${await svc.token()}`);
    assert.equal(answer.status, 200);
    assert.equal(answer.json().result, 'Hello');
  });

  it('refuses missing, forged, tampered and expired tokens with 401', async () => {
    const good = await svc.token();
    const [header, payload] = good.split('.') as [string, string];
    const claims = JSON.parse(Buffer.from(payload, 'base64url').toString());
    const later = b64({ ...claims, exp: claims.exp + 86400 });
    const foreignKey = crypto.randomBytes(32);
    const cases: Array<[string, string | undefined]> = [
      ['no Authorization', undefined],
      ['not a bearer token', `Basic ${Buffer.from('a:b').toString('base64')}`],
      ['not a JWT', 'Bearer not-a-token'],
      ['signed with another key', `Bearer ${header}.${payload}.${hs256(foreignKey, `${header}.${payload}`)}`],
      ['payload changed after signing', `Bearer ${header}.${later}.${good.split('.')[2]}`],
      ['algorithm "none"', `Bearer ${b64({ alg: 'none', typ: 'JWT' })}.${payload}.`],
      ['issued by another instance', `Bearer ${await other.token()}`],
      ['expired', `Bearer ${await svc.token(-5)}`],
    ];
    for (const [name, authorization] of cases) {
      const answer = await rewrite(authorization);
      assert.equal(answer.status, 401, name);
      assert.equal(answer.json().error, 'UNAUTHORIZED', name);
      assert.match(answer.headers['www-authenticate'] as string, /^Bearer/, name);
    }
  });
});
