import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { startService } from './harness.js';

describe('control interface', async () => {
  const svc = await startService();
  const start = (deviceId = 'dev-1') => svc.post('/auth/device/start', { deviceId }, { 'X-Device-Id': deviceId });

  it('records each request with method, path, headers, body and status, but not its own', async () => {
    await svc.control('POST', '/reset', {});
    await start();
    await svc.request('GET', '/api/update?version=0.1.7&target=windows&arch=x86_64', { headers: { Authorization: 'Bearer abc' } });
    const { requests } = (await svc.control('GET', '/requests')).json();
    assert.equal(requests.length, 2);
    const [first, second] = requests;
    assert.equal(first.method, 'POST');
    assert.equal(first.path, '/auth/device/start');
    assert.equal(first.headers['x-device-id'], 'dev-1');
    assert.equal(first.headers['content-type'], 'application/json');
    assert.deepEqual(JSON.parse(first.body), { deviceId: 'dev-1' });
    assert.equal(first.status, 200);
    assert.equal(second.path, '/api/update?version=0.1.7&target=windows&arch=x86_64');
    assert.equal(second.headers.authorization, 'Bearer abc');
    assert.equal(second.status, 204);

    const filtered = (await svc.control('GET', `/requests?path=/api/update&since=${first.seq}`)).json().requests;
    assert.deepEqual(filtered.map((r: { seq: number }) => r.seq), [second.seq]);
  });

  it('answers the next N requests of a path with an injected status and body, then normally again', async () => {
    const fault = await svc.control('POST', '/faults', { path: '/auth/device/start', count: 2, status: 503, body: { error: 'MAINTENANCE', message: 'Back soon' } });
    assert.equal(fault.status, 201);
    for (let i = 0; i < 2; i++) {
      const answer = await start();
      assert.equal(answer.status, 503);
      assert.deepEqual(answer.json(), { error: 'MAINTENANCE', message: 'Back soon' });
    }
    assert.equal((await start()).status, 200);
    assert.deepEqual((await svc.control('GET', '/faults')).json().faults, []);
  });

  it('injects a body that is not JSON, and a status with headers for one method only', async () => {
    await svc.control('POST', '/faults', { path: '/auth/device/poll', status: 200, body: '<html>proxy error</html>', contentType: 'text/html' });
    const answer = await svc.post('/auth/device/poll', { deviceCode: 'x' });
    assert.equal(answer.status, 200);
    assert.equal(answer.text, '<html>proxy error</html>');
    assert.equal(answer.headers['content-type'], 'text/html');

    await svc.control('POST', '/faults', { path: '/about', method: 'POST', status: 429, headers: { 'Retry-After': '7' } });
    assert.equal((await svc.request('GET', '/about')).status, 200);
    const limited = await svc.request('POST', '/about');
    assert.equal(limited.status, 429);
    assert.equal(limited.headers['retry-after'], '7');
  });

  it('delays a request and then answers it normally', async () => {
    await svc.control('POST', '/faults', { path: '/about', delayMs: 400 });
    const started = Date.now();
    const answer = await svc.request('GET', '/about');
    assert.ok(Date.now() - started >= 390, 'the answer came before the delay');
    assert.equal(answer.status, 200);
  });

  it('drops the connection without an answer, and records that', async () => {
    await svc.control('POST', '/faults', { path: '/api/rewrite', drop: true });
    await assert.rejects(svc.post('/api/rewrite', {}), (e: NodeJS.ErrnoException) => e.code === 'ECONNRESET');
    assert.equal((await svc.post('/api/rewrite', {})).status, 401);
    const recorded = (await svc.control('GET', '/requests?path=/api/rewrite')).json().requests;
    assert.deepEqual(recorded.slice(-2).map((r: { fault: boolean; status: number | null }) => [r.fault, r.status]), [[true, null], [false, 401]]);
  });

  it('refuses faults it cannot carry out', async () => {
    for (const spec of [{ status: 503 }, { path: 'about', status: 503 }, { path: '/about' }, { path: '/about', status: 99 }, { path: '/about', count: 0, status: 503 }]) {
      const answer = await svc.control('POST', '/faults', spec);
      assert.equal(answer.status, 400, JSON.stringify(spec));
      assert.equal(answer.json().error, 'INVALID_FAULT');
    }
  });

  it('takes no requests that a web page could send', async () => {
    const fromPage = await svc.request('POST', '/__control/approve', { body: '{}', headers: { 'Content-Type': 'application/json', Origin: 'https://example.org' } });
    assert.equal(fromPage.status, 403);
    const simpleForm = await svc.request('POST', '/__control/approve', { body: '{}', headers: { 'Content-Type': 'text/plain' } });
    assert.equal(simpleForm.status, 415);
  });

  it('lists the token pairs it issued, those of a sign-in among them', async () => {
    await svc.control('POST', '/reset', {});
    const { deviceCode } = (await start('dev-2')).json();
    await svc.control('POST', '/approve', { deviceCode });
    const answer = (await svc.post('/auth/device/poll', { deviceCode })).json();
    const made = (await svc.control('POST', '/token', { ttlSeconds: -60 })).json();
    const { tokens } = (await svc.control('GET', '/tokens')).json();
    assert.deepEqual(tokens.map((t: { deviceId: string }) => t.deviceId), ['dev-2', 'control']);
    assert.equal(tokens[0].accessToken, answer.accessToken);
    assert.equal(tokens[0].refreshToken, answer.refreshToken);
    assert.equal(tokens[1].accessToken, made.accessToken);
    assert.equal(tokens[1].exp, made.exp);
  });

  it('forgets requests, faults, flows and issued tokens on reset', async () => {
    await start();
    await svc.token();
    await svc.control('POST', '/faults', { path: '/about', status: 500 });
    await svc.control('POST', '/reset', {});
    assert.deepEqual((await svc.control('GET', '/requests')).json().requests, []);
    assert.deepEqual((await svc.control('GET', '/devices')).json().devices, []);
    assert.deepEqual((await svc.control('GET', '/tokens')).json().tokens, []);
    assert.equal((await svc.request('GET', '/about')).status, 200);
  });
});
