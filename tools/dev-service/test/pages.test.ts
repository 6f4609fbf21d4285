import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { startService } from './harness.js';

describe('pages and routing', async () => {
  const svc = await startService();

  it('serves /about and /account as HTML under a strict content policy', async () => {
    for (const [path, heading] of [['/about', 'About Quorvel'], ['/account', 'Your account']]) {
      const answer = await svc.request('GET', path!);
      assert.equal(answer.status, 200, path);
      assert.equal(answer.headers['content-type'], 'text/html; charset=utf-8');
      assert.match(answer.text, new RegExp(`<h1>${heading}</h1>`));
      assert.match(answer.headers['content-security-policy'] as string, /default-src 'none'/);
    }
  });

  it('counts sign-ins and rewrites on /account', async () => {
    const token = await svc.token();
    await svc.post('/api/rewrite', { text: 'a', mode: 'DEFAULT', preset: 'GRAMMAR' }, { Authorization: `Bearer ${token}` });
    const page = (await svc.request('GET', '/account')).text;
    assert.match(page, /Sign-ins since the service started<\/dt><dd>1</);
    assert.match(page, /Rewrites since the service started<\/dt><dd>1</);
  });

  it('answers unknown paths with 404 and known paths with the wrong method with 405', async () => {
    const missing = await svc.request('GET', '/api/nothing');
    assert.equal(missing.status, 404);
    assert.equal(missing.json().error, 'NOT_FOUND');
    const wrongMethod = await svc.request('GET', '/api/rewrite');
    assert.equal(wrongMethod.status, 405);
    assert.equal(wrongMethod.headers.allow, 'POST');
  });

  it('escapes what it shows back on the sign-in page', async () => {
    const page = (await svc.request('GET', '/device?code=%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E')).text;
    assert.ok(!page.includes('<script>'));
    assert.match(page, /value="&#34;&#62;&#60;script&#62;/);
  });
});
