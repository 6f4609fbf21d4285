import { afterEach, describe, expect, it, vi } from 'vitest';
import { log } from '../host/operations';
import { installFakeHost } from '../test/fakeHost';
import { createLogger, initLogging } from './logger';
import { locationFromStack } from './location';

function hostWithLog() {
  const host = installFakeHost();
  host.answer(log.write, () => null);
  return host;
}

afterEach(() => vi.restoreAllMocks());

describe('module logger', () => {
  it('sends an info record as level 3 with its module, metadata and the caller as location', () => {
    const host = hostWithLog();
    const logger = createLogger('frontend.api');
    function startRequest() {
      logger.info('API request start', { requestName: 'rewrite.custom' });
    }
    startRequest();

    const [record] = host.calls(log.write);
    expect(record.args).toMatchObject({
      level: 3,
      message: '[frontend.api] API request start',
      keyValues: { requestName: 'rewrite.custom' },
    });
    expect(record.args.location).toMatch(/^startRequest@.*logger\.test\.ts:\d+:\d+$/);
    expect(record.args).not.toHaveProperty('file');
    expect(record.args).not.toHaveProperty('line');
  });

  it.each([
    ['secret keys are hidden', { refreshToken: 'r-1', Authorization: 'Bearer a', x_API_KEY: 'k', userCode: 'ABCD' },
      { refreshToken: '[redacted]', Authorization: '[redacted]', x_API_KEY: '[redacted]', userCode: 'ABCD' }],
    ['values become text', { expiresIn: 1800, ok: true, none: null, gone: undefined },
      { expiresIn: '1800', ok: 'true', none: 'null' }],
    ['secrets inside an object value are hidden too', { body: { accessToken: 'a-1', status: 'approved' } },
      { body: '{"accessToken":"[redacted]","status":"approved"}' }],
  ])('meta: %s', (_, meta, expected) => {
    const host = hostWithLog();
    createLogger('frontend.test').warn('text', meta);
    expect(host.last().args.keyValues).toEqual(expected);
  });

  it('sends no metadata when every meta value is undefined', () => {
    const host = hostWithLog();
    createLogger('frontend.test').error('text', { error: undefined });
    expect(host.last().args).toEqual({ level: 5, message: '[frontend.test] text', location: expect.any(String) });
  });

  it('drops trace and debug at once, neither to the host nor to the console', async () => {
    const host = hostWithLog();
    const consoleSpies = (['log', 'warn', 'error', 'debug', 'info'] as const).map((name) =>
      vi.spyOn(console, name).mockImplementation(() => {}),
    );
    const logger = createLogger('frontend.test');
    logger.trace('t', { a: 1 });
    logger.debug('d');
    await Promise.resolve();
    expect(host.sent()).toEqual([]);
    for (const spy of consoleSpies) expect(spy).not.toHaveBeenCalled();
  });

  it.each([
    ['info', 'log', 'INFO'],
    ['warn', 'warn', 'WARN'],
    ['error', 'error', 'ERROR'],
  ] as const)('outside the host, %s goes to the console channel %s', async (method, channel, name) => {
    // No fake host: the bridge refuses the call, as in a plain browser.
    const spy = vi.spyOn(console, channel).mockImplementation(() => {});
    createLogger('frontend.api')[method]('Retrying API call', { attempt: '2/2' });
    await vi.waitFor(() => expect(spy).toHaveBeenCalledTimes(1));
    expect(spy.mock.calls[0][0]).toBe(`[${name}] [frontend.api] Retrying API call`);
    // The host call's failure follows the text; the meta does not.
    expect(spy.mock.calls[0]).toEqual([expect.any(String), expect.stringMatching(/\S/)]);
    expect(JSON.stringify(spy.mock.calls[0])).not.toContain('2/2');
  });

  it('writes the start-up record once per page load', () => {
    const host = hostWithLog();
    initLogging();
    initLogging();
    expect(host.calls(log.write).map((m) => m.args)).toEqual([
      expect.objectContaining({ level: 3, message: '[frontend.bootstrap] Frontend logging initialized', keyValues: { mode: 'test' } }),
    ]);
  });
});

describe('location from the stack', () => {
  const v8 = (caller: string) =>
    ['Error', '    at send (http://q/a.js:1:10)', '    at Object.info (http://q/a.js:2:20)', caller, '    at run (http://q/a.js:9:9)'].join('\n');
  const jsc = (...lines: string[]) => lines.join('\n');

  it.each([
    ['V8, named caller', v8('    at startDeviceAuth (http://q/b.js:30:5)'), 'startDeviceAuth@http://q/b.js:30:5'],
    ['V8, anonymous caller', v8('    at http://q/b.js:31:6'), '<anonymous>@http://q/b.js:31:6'],
    ['V8, a frame of neither form', v8('    at async Promise.all (index 0)'), undefined],
    ['V8, too few frames', 'Error\n    at send (http://q/a.js:1:10)\n    at info (http://q/a.js:2:20)', undefined],
    ['JavaScriptCore, named caller', jsc('send@app://q/a.js:1:10', 'info@app://q/a.js:2:20', 'startDeviceAuth@app://q/b.js:30:5', 'global code@app://q/b.js:1:1'),
      'startDeviceAuth@app://q/b.js:30:5'],
    ['JavaScriptCore, anonymous caller with nothing before @', jsc('send@app://q/a.js:1:10', 'info@app://q/a.js:2:20', '@app://q/b.js:31:6', 'run@app://q/b.js:9:9'),
      '<anonymous>@app://q/b.js:31:6'],
    ['JavaScriptCore, anonymous caller without @', jsc('send@app://q/a.js:1:10', 'info@app://q/a.js:2:20', 'app://q/b.js:31:6'),
      '<anonymous>@app://q/b.js:31:6'],
    ['JavaScriptCore, native frames skipped', jsc('send@app://q/a.js:1:10', 'info@app://q/a.js:2:20', 'forEach@[native code]', 'each@app://q/b.js:4:4'),
      'each@app://q/b.js:4:4'],
    ['JavaScriptCore, caller dropped by a tail call', jsc('send@app://q/a.js:1:10', 'info@app://q/a.js:2:20'), 'info@app://q/a.js:2:20'],
    ['nothing', '', undefined],
  ])('%s', (_, stack, expected) => {
    expect(locationFromStack(stack)).toBe(expected);
  });
});
