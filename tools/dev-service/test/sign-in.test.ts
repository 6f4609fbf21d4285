import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { type Service, jwtPayload, sleep, startService } from './harness.js';

const DEVICE = 'c0ffee00-1111-4222-8333-444455556666';
const start = (svc: Service, deviceId = DEVICE, header: string | null = deviceId) =>
  svc.post('/auth/device/start', { deviceId }, header === null ? {} : { 'X-Device-Id': header });
const poll = (svc: Service, deviceCode: string) => svc.post('/auth/device/poll', { deviceCode }, { 'X-Device-Id': DEVICE });

describe('device sign-in', async () => {
  const svc = await startService(['--poll-interval', '0.2', '--token-ttl', '600']);

  it('runs from start through the verification page to tokens that the rewrite endpoint accepts', async () => {
    const started = await start(svc);
    assert.equal(started.status, 200);
    const flow = started.json();
    assert.match(flow.userCode, /^[B-DF-HJ-NP-TV-XZ]{4}-[B-DF-HJ-NP-TV-XZ]{4}$/);
    assert.ok(flow.deviceCode.length >= 32);
    assert.equal(flow.verificationUrl, `${svc.origin}/device`);
    assert.equal(flow.expiresIn, 300);

    assert.deepEqual((await poll(svc, flow.deviceCode)).json(), { status: 'pending' });

    const form = await svc.request('GET', '/device');
    assert.equal(form.status, 200);
    assert.match(form.headers['content-type'] as string, /^text\/html/);
    assert.match(form.text, /<form method="post" action="\/device">[\s\S]*name="user_code"/);
    // Typed as a person might: lower case, without the dash.
    const typed = flow.userCode.toLowerCase().replace('-', '');
    const approved = await svc.request('POST', '/device', {
      body: `user_code=${typed}`,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    });
    assert.equal(approved.status, 200);
    assert.match(approved.text, /Sign-in approved/);

    await sleep(250);
    const done = await poll(svc, flow.deviceCode);
    assert.equal(done.status, 200);
    const body = done.json();
    assert.equal(body.status, 'approved');
    assert.equal(typeof body.refreshToken, 'string');
    const claims = jwtPayload(body.accessToken);
    const now = Date.now() / 1000;
    assert.ok(Math.abs((claims.exp as number) - (now + 600)) < 5, `exp ${claims.exp} is not ten minutes from now`);
    assert.equal(claims.did, DEVICE);

    const rewrite = await svc.post('/api/rewrite', { text: 'i has a apple', mode: 'DEFAULT', preset: 'GRAMMAR' }, {
      Authorization: `Bearer ${body.accessToken}`,
    });
    assert.equal(rewrite.status, 200);

    // The tokens are handed out once.
    await sleep(250);
    const again = await poll(svc, flow.deviceCode);
    assert.equal(again.status, 400);
    assert.equal(again.json().error, 'INVALID_DEVICE_CODE');
  });

  it('sets one persistent and one session cookie on the sign-in answers', async () => {
    const cookies = (await start(svc)).headers['set-cookie'] as string[];
    assert.equal(cookies.length, 2);
    const persistent = cookies.filter((c) => /;\s*Max-Age=\d+/i.test(c) && /;\s*Expires=/i.test(c));
    const session = cookies.filter((c) => !/Max-Age|Expires/i.test(c));
    assert.equal(persistent.length, 1);
    assert.equal(session.length, 1);
    for (const c of cookies) assert.match(c, /^qv_\w+=[0-9a-f]+; Path=\/;.*Secure/);
  });

  it('approves through the control interface: the newest pending flow, or one by its user code', async () => {
    const older = (await start(svc, 'device-a')).json();
    const newer = (await start(svc, 'device-b')).json();
    const first = await svc.control('POST', '/approve', {});
    assert.equal(first.json().userCode, newer.userCode);
    const second = await svc.control('POST', '/approve', { userCode: older.userCode });
    assert.equal(second.json().deviceCode, older.deviceCode);
    for (const flow of [older, newer]) assert.equal((await poll(svc, flow.deviceCode)).json().status, 'approved');
    assert.equal((await svc.control('POST', '/approve', { userCode: 'BBBB-BBBB' })).status, 404);
  });

  it('refuses a bad start or poll with 400 and a code', async () => {
    const cases: Array<[string, () => Promise<{ status: number; json(): any }>, string]> = [
      ['no X-Device-Id', () => start(svc, DEVICE, null), 'DEVICE_ID_REQUIRED'],
      ['X-Device-Id of another device', () => start(svc, DEVICE, 'someone-else'), 'DEVICE_ID_MISMATCH'],
      ['empty deviceId', () => start(svc, '  ', DEVICE), 'INVALID_DEVICE_ID'],
      ['start body not JSON', () => svc.post('/auth/device/start', 'deviceId=x', { 'X-Device-Id': 'x' }), 'INVALID_JSON'],
      ['poll of an unknown code', () => poll(svc, 'no-such-code'), 'INVALID_DEVICE_CODE'],
      ['poll without a code', () => svc.post('/auth/device/poll', {}), 'INVALID_DEVICE_CODE'],
    ];
    for (const [name, send, code] of cases) {
      const answer = await send();
      assert.equal(answer.status, 400, name);
      assert.equal(answer.json().error, code, name);
      assert.equal(typeof answer.json().message, 'string', name);
    }
  });

  it('shows a wrong code on the verification page again, with an error', async () => {
    const answer = await svc.request('POST', '/device', {
      body: 'user_code=ZZZZ-ZZZZ',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    });
    assert.equal(answer.status, 400);
    assert.match(answer.text, /role="alert">That code is not valid/);
    assert.match(answer.headers['content-security-policy'] as string, /default-src 'none'/);
  });
});

describe('device sign-in poll rate', async () => {
  const svc = await startService(['--poll-interval', '1']);

  it('refuses polls faster than the interval with 429, counting from the last answered poll', async () => {
    const flow = (await start(svc)).json();
    assert.equal(flow.interval, 1);
    assert.equal((await poll(svc, flow.deviceCode)).status, 200);
    await sleep(600);
    const tooFast = await poll(svc, flow.deviceCode);
    assert.equal(tooFast.status, 429);
    assert.equal(tooFast.json().error, 'SLOW_DOWN');
    assert.equal(tooFast.headers['retry-after'], '1');
    // 1.1 s after the answered poll but only 0.5 s after the refused one.
    await sleep(500);
    assert.equal((await poll(svc, flow.deviceCode)).json().status, 'pending');
  });
});

describe('device sign-in expiry', async () => {
  const svc = await startService(['--code-expiry', '1']);

  it('answers "expired" after expiresIn and can no longer be approved', async () => {
    const flow = (await start(svc)).json();
    assert.equal(flow.expiresIn, 1);
    await sleep(1100);
    const answer = await poll(svc, flow.deviceCode);
    assert.equal(answer.status, 200);
    assert.deepEqual(answer.json(), { status: 'expired' });
    assert.equal((await svc.control('POST', '/approve', { userCode: flow.userCode })).status, 410);
    const page = await svc.request('POST', '/device', {
      body: `user_code=${flow.userCode}`,
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    });
    assert.equal(page.status, 400);
    assert.match(page.text, /expired/);
  });

  it('keeps the default poll interval of 3 seconds', async () => {
    const flow = (await start(svc)).json();
    assert.equal(flow.interval, 3);
    assert.equal((await poll(svc, flow.deviceCode)).status, 200);
    await sleep(300);
    assert.equal((await poll(svc, flow.deviceCode)).status, 429);
  });
});
