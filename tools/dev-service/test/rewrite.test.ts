import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { startService } from './harness.js';

const SAMPLE = 'i has a apple. it are good';

describe('POST /api/rewrite', async () => {
  const svc = await startService(['--usage-limit', '3']);
  const rewrite = async (body: unknown, token?: string) =>
    svc.post('/api/rewrite', body, { Authorization: `Bearer ${token ?? (await svc.token())}`, 'X-Device-Id': 'dev' });

  it('rewrites the trimmed text with each of the six presets', async () => {
    const expected: Record<string, RegExp> = {
      GRAMMAR: /^I have an apple\. It is good$/,
      CASUAL: /^I have an apple\. It's good$/,
      PROFESSIONAL: /^I have an apple\. It is good$/,
      EMAIL: /^Hello,\n\nI have an apple\. It is good\.\n\nBest regards,\n/,
      SHORTEN: /^I have an apple\. It is good$/,
      AI_PROMPT: /^Task: Help me with the following\.\n\nContext:\n- I have an apple\.\n- It is good\./,
    };
    for (const [preset, pattern] of Object.entries(expected)) {
      const answer = await rewrite({ text: `  ${SAMPLE}\n`, mode: 'DEFAULT', preset });
      assert.equal(answer.status, 200, preset);
      assert.match(answer.headers['content-type'] as string, /^application\/json/);
      assert.match(answer.json().result, pattern, preset);
    }
  });

  it('follows a free instruction', async () => {
    const answer = await rewrite({ text: 'ship it today', mode: 'CUSTOM', customPrompt: ' uppercase ' });
    assert.equal(answer.status, 200);
    assert.equal(answer.json().result, 'SHIP IT TODAY');
    const other = await rewrite({ text: 'ship it today', mode: 'CUSTOM', customPrompt: 'in the voice of a sailor' });
    assert.equal(other.json().result, 'Rewritten for "in the voice of a sailor":\nShip it today');
  });

  it('answers 400 with error and message for requests it cannot do', async () => {
    const cases: Array<[string, unknown, string]> = [
      ['unknown preset', { text: 'x', mode: 'DEFAULT', preset: 'POETRY' }, 'UNKNOWN_PRESET'],
      ['no preset', { text: 'x', mode: 'DEFAULT' }, 'UNKNOWN_PRESET'],
      ['empty text', { text: '', mode: 'DEFAULT', preset: 'GRAMMAR' }, 'EMPTY_TEXT'],
      ['blank text', { text: ' \n\t', mode: 'DEFAULT', preset: 'GRAMMAR' }, 'EMPTY_TEXT'],
      ['text not a string', { text: 5, mode: 'DEFAULT', preset: 'GRAMMAR' }, 'EMPTY_TEXT'],
      ['blank instruction', { text: 'x', mode: 'CUSTOM', customPrompt: '  ' }, 'EMPTY_PROMPT'],
      ['unknown mode', { text: 'x', mode: 'OTHER' }, 'UNKNOWN_MODE'],
      ['body not JSON', 'text=x', 'INVALID_JSON'],
      ['body a JSON array', [], 'INVALID_JSON'],
    ];
    for (const [name, body, code] of cases) {
      const answer = await rewrite(body);
      assert.equal(answer.status, 400, name);
      assert.equal(answer.json().error, code, name);
      assert.ok(answer.json().message.length > 0, name);
    }
  });

  it('stops a token at its usage limit with 429 LIMIT_EXCEEDED; refused requests do not count', async () => {
    const token = await svc.token();
    const ok = { text: 'hello', mode: 'DEFAULT', preset: 'GRAMMAR' };
    assert.equal((await rewrite({ ...ok, preset: 'NOPE' }, token)).status, 400);
    for (let i = 1; i <= 3; i++) {
      const answer = await rewrite(ok, token);
      assert.equal(answer.status, 200);
      assert.deepEqual(answer.json().usage, { used: i, limit: 3 });
    }
    const limited = await rewrite(ok, token);
    assert.equal(limited.status, 429);
    assert.equal(limited.json().error, 'LIMIT_EXCEEDED');
    assert.match(limited.json().message, /3 rewrites/);
    // The limit is per token: a new sign-in starts afresh.
    assert.equal((await rewrite(ok)).status, 200);
  });
});

describe('POST /api/rewrite with --max-text', async () => {
  const svc = await startService(['--max-text', '10']);

  it('takes a text of the limit and refuses a longer one with 400 TEXT_TOO_LONG', async () => {
    const headers = { Authorization: `Bearer ${await svc.token()}` };
    const at = await svc.post('/api/rewrite', { text: 'a'.repeat(10), mode: 'DEFAULT', preset: 'GRAMMAR' }, headers);
    assert.equal(at.status, 200);
    const over = await svc.post('/api/rewrite', { text: 'a'.repeat(11), mode: 'DEFAULT', preset: 'GRAMMAR' }, headers);
    assert.equal(over.status, 400);
    assert.equal(over.json().error, 'TEXT_TOO_LONG');
    assert.match(over.json().message, /10 characters/);
  });
});
