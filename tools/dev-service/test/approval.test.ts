import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { Passphrase, WRONG_ATTEMPTS_PER_MINUTE } from '../src/approval.js';
import { type Service, refusedStart, signInWithPassphrase, startService, submitDeviceForm, tempDir } from './harness.js';

const PASSPHRASE = 'plum tree at dawn';
const DEVICE = 'desk-0b5e';

function passphraseFile(content = `  ${PASSPHRASE}\r\nsecond line is ignored\n`): string {
  const file = path.join(tempDir(), 'passphrase');
  fs.writeFileSync(file, content);
  return file;
}

async function startFlow(svc: Service): Promise<{ deviceCode: string; userCode: string }> {
  return (await svc.post('/auth/device/start', { deviceId: DEVICE }, { 'X-Device-Id': DEVICE })).json();
}

const pollStatus = async (svc: Service, deviceCode: string) =>
  (await svc.post('/auth/device/poll', { deviceCode }, { 'X-Device-Id': DEVICE })).json().status;

describe('approval with a passphrase', async () => {
  const svc = await startService(['--approval-passphrase-file', passphraseFile(), '--poll-interval', '0'], { dev: false });

  it('asks for the passphrase, refuses a wrong one and approves with the right one', async () => {
    const page = await svc.request('GET', '/device');
    assert.match(page.text, /<input id="passphrase" name="passphrase" type="password"/);
    assert.match(page.text, /Quorvel rewriting service/);
    assert.doesNotMatch(page.text, /development/);

    const flow = await startFlow(svc);
    for (const [name, passphrase, status, error] of [
      ['wrong', 'plum tree at dusk', 403, /That passphrase is wrong/],
      ['empty', '', 400, /Enter the approval passphrase/],
    ] as const) {
      const answer = await submitDeviceForm(svc, { user_code: flow.userCode, passphrase });
      assert.equal(answer.status, status, name);
      assert.match(answer.text, error, name);
      assert.doesNotMatch(answer.text, /plum tree/, `${name}: the passphrase is shown back`);
      assert.match(answer.text, new RegExp(`value="${flow.userCode}"`), `${name}: the code is kept for the next try`);
      assert.equal(await pollStatus(svc, flow.deviceCode), 'pending', name);
    }
    // Blanks around it do not count, as in the file.
    const approved = await submitDeviceForm(svc, { user_code: flow.userCode, passphrase: ` ${PASSPHRASE} ` });
    assert.equal(approved.status, 200);
    assert.match(approved.text, /Sign-in approved/);
    assert.equal(await pollStatus(svc, flow.deviceCode), 'approved');
  });

  it('has no control interface without --dev', async () => {
    for (const [method, route] of [['GET', ''], ['GET', '/requests'], ['POST', '/approve'], ['POST', '/token']] as const) {
      const answer = await svc.control(method, route, method === 'POST' ? {} : undefined);
      assert.equal(answer.status, 404, `${method} /__control${route}`);
    }
  });
});

describe('wrong passphrase limit', async () => {
  const svc = await startService(['--approval-passphrase-file', passphraseFile()], { dev: false });

  it(`refuses every passphrase, the right one too, after ${WRONG_ATTEMPTS_PER_MINUTE} wrong ones`, async () => {
    const flow = await startFlow(svc);
    const guesses = Array.from({ length: WRONG_ATTEMPTS_PER_MINUTE }, (_, i) =>
      submitDeviceForm(svc, { user_code: flow.userCode, passphrase: `guess ${i}` }));
    for (const answer of await Promise.all(guesses)) assert.equal(answer.status, 403);
    for (const passphrase of ['guess again', PASSPHRASE]) {
      const answer = await submitDeviceForm(svc, { user_code: flow.userCode, passphrase });
      assert.equal(answer.status, 429);
      assert.match(answer.text, /Too many wrong passphrases; wait a minute and try again\./);
    }
    assert.equal(await pollStatus(svc, flow.deviceCode), 'pending');
  });
});

describe('wrong passphrase limit over time', () => {
  it('counts only wrong passphrases, within the last minute', async () => {
    let now = 1_000_000;
    const passphrase = await Passphrase.fromText(Buffer.from('right'), () => now);
    for (let i = 0; i < WRONG_ATTEMPTS_PER_MINUTE - 1; i++) assert.equal(await passphrase.check('wrong'), 'wrong');
    // Right ones in between give their place back.
    for (let i = 0; i < 3; i++) assert.equal(await passphrase.check('right'), 'right');
    now += 30_000;
    assert.equal(await passphrase.check('wrong'), 'wrong');
    assert.equal(await passphrase.check('right'), 'too-many');
    // A minute after the first nine, only the tenth still counts.
    now += 30_000;
    assert.equal(await passphrase.check('right'), 'right');
    for (let i = 0; i < WRONG_ATTEMPTS_PER_MINUTE - 1; i++) assert.equal(await passphrase.check('wrong'), 'wrong');
    assert.equal(await passphrase.check('right'), 'too-many');
  });
});

describe('approval without a passphrase file', async () => {
  const svc = await startService([], { dev: false });

  it('approves nothing, and the page says why', async () => {
    const page = await svc.request('GET', '/device');
    assert.equal(page.status, 200);
    assert.match(page.text, /cannot approve sign-ins: it was started without\s+<code>--approval-passphrase-file<\/code>/);
    assert.doesNotMatch(page.text, /<form/);

    const flow = await startFlow(svc);
    const answer = await submitDeviceForm(svc, { user_code: flow.userCode, passphrase: 'anything' });
    assert.equal(answer.status, 403);
    assert.match(answer.text, /--approval-passphrase-file/);
    assert.equal(await pollStatus(svc, flow.deviceCode), 'pending');
  });
});

describe('approval passphrase in development', async () => {
  const svc = await startService(['--approval-passphrase-file', passphraseFile()]);

  it('is asked for with --dev too, and kept out of the recorded requests', async () => {
    const page = await svc.request('GET', '/device');
    assert.match(page.text, /name="passphrase"/);
    assert.match(page.text, /Quorvel development service/);
    await signInWithPassphrase(svc, DEVICE, PASSPHRASE);
    const recorded = (await svc.control('GET', '/requests?path=/device')).json().requests;
    const post = recorded.find((r: { method: string }) => r.method === 'POST');
    assert.ok(post, 'the approval was not recorded');
    assert.match(post.body, /user_code=/);
    assert.ok(!JSON.stringify(recorded).includes('plum'), 'the passphrase is in the recorded requests');
  });
});

describe('approval passphrase file', () => {
  it('stops the service at start when it is empty or cannot be read, naming it', async () => {
    const dir = tempDir();
    const cases: Array<[string, string | null, RegExp]> = [
      ['empty', '', /has an empty first line/],
      ['blank first line', '   \nplum\n', /has an empty first line/],
      ['missing', null, /cannot read the approval passphrase file/],
    ];
    for (const [name, content, reason] of cases) {
      const file = path.join(dir, name.replace(/ /g, '-'));
      if (content !== null) fs.writeFileSync(file, content);
      const { code, stderr } = await refusedStart(['--approval-passphrase-file', file], { dev: false });
      assert.equal(code, 1, name);
      assert.ok(stderr.includes(file), `${name}: ${stderr}`);
      assert.match(stderr, reason, name);
    }
  });
});
