import { afterEach, describe, expect, it, vi } from 'vitest';
import { process, updater, type UpdateRecord } from '../host/operations';
import { saveTokens } from '../session';
import { fakeTimeAndBanners } from '../test/banners';
import { DEVICE_ID, installFakeDesktop, type FakeDesktop } from '../test/fakeDesktop';
import { updateBannerText } from './phase';
import { CHECK_INTERVAL_MS, createUpdateClient } from './updateClient';

// The device id is whatever the test says the session has fetched so far.
const deviceId = vi.hoisted(() => ({ known: undefined as string | undefined }));
vi.mock('../api', async (importOriginal) => ({ ...(await importOriginal<typeof import('../api')>()), currentDeviceId: () => deviceId.known }));

const banners = fakeTimeAndBanners();
// Each test's clients stop scheduling when it ends, as they would when the page goes.
afterEach(() => void window.dispatchEvent(new Event('pagehide')));

const pass = (ms: number) => vi.advanceTimersByTimeAsync(ms);

const RECORD: UpdateRecord = {
  rid: 7,
  currentVersion: '0.1.7',
  version: '0.1.8',
  date: '2026-01-02T10:00:00Z',
  body: 'Faster rewrites',
  rawJson: { version: 'v0.1.8', notes: 'Faster rewrites' },
};

/** A host answer that waits until the test gives it. */
function later<T>() {
  let give: (value: T) => void = () => {};
  let fail: (text: string) => void = () => {};
  const promise = new Promise<T>((resolve, reject) => {
    give = resolve;
    fail = reject;
  });
  return { promise, give, fail };
}

/** A fresh client on a fake desktop, with the banner text of every phase it went through. */
function setUp() {
  const desktop = installFakeDesktop();
  const client = createUpdateClient({ selfUpdate: true });
  const texts: (string | null)[] = [];
  client.subscribe((phase) => texts.push(updateBannerText(phase)));
  return { desktop, client, texts };
}

const errorsOf = (desktop: FakeDesktop) => desktop.records().filter((r) => r.level === 5);
const checks = (desktop: FakeDesktop) => desktop.argsOf(updater.check).length;
function sendOnChannel(desktop: FakeDesktop, message: unknown) {
  const [{ channel }] = desktop.argsOf(updater.downloadAndInstall);
  desktop.host.deliver({ channel, message });
}

const started = (contentLength: number | null) => ({ event: 'Started', data: { contentLength } });
const progress = (chunkLength: unknown) => ({ event: 'Progress', data: { chunkLength } });
const FINISHED = { event: 'Finished' };

describe('runUpdateCheck with an update', () => {
  it.each<[string, Partial<UpdateRecord>, unknown[], string[]]>([
    [
      'a download with a length',
      {},
      [started(1000), progress(250), progress(250), progress(500), FINISHED],
      ['Downloading update… 0%', 'Downloading update… 25%', 'Downloading update… 50%', 'Downloading update… 100%'],
    ],
    [
      'a download without a length',
      {},
      [started(null), progress(300), progress(700), FINISHED],
      ['Downloading update…', 'Downloading update…', 'Downloading update…'],
    ],
    ['an empty download and no notes', { body: null }, [FINISHED], []],
    [
      'malformed events, which are dropped',
      {},
      ['Started', null, { event: 'Started' }, started(-1), progress('9'), progress(-3), progress(1.5), { event: 'Done' }, started(200), progress(29), FINISHED],
      ['Downloading update… 0%', 'Downloading update… 15%'],
    ],
  ])('%s: downloading, installing, done, then a restart 1500 ms later', async (_, changes, events, downloadTexts) => {
    const { desktop, client, texts } = setUp();
    const record = { ...RECORD, ...changes };
    const install = later<null>();
    desktop.host.answer(updater.check, () => record);
    desktop.host.answer(updater.downloadAndInstall, () => install.promise);
    desktop.host.answer(process.restart, () => null);

    const run = client.runCheck();
    await pass(0);
    expect(desktop.argsOf(updater.downloadAndInstall)).toEqual([{ rid: 7, channel: expect.any(Number) }]);
    for (const event of events) sendOnChannel(desktop, event);
    install.give(null);
    await pass(0);
    expect(texts).toEqual(['Checking for updates…', ...downloadTexts, 'Installing update…', 'Update installed. Restarting…']);

    await pass(1499);
    expect(desktop.argsOf(process.restart)).toEqual([]);
    await pass(1);
    expect(desktop.argsOf(process.restart)).toEqual([{}]);
    await expect(run).resolves.toBeUndefined();

    const available = desktop.recordsOf('Update available');
    expect(available).toEqual([
      expect.objectContaining({ level: 3, message: '[frontend.updater] Update available', keyValues: { version: '0.1.8', notes: record.body ?? '' } }),
    ]);
    expect(errorsOf(desktop)).toEqual([]);
    expect(banners).toEqual([]);
  });

  it('no update: back to idle without a record or a download', async () => {
    const { desktop, client, texts } = setUp();
    desktop.host.answer(updater.check, () => null);
    await client.runCheck();
    expect(texts).toEqual(['Checking for updates…', null]);
    expect(client.phase()).toEqual({ kind: 'idle' });
    expect(desktop.records()).toEqual([]);
    expect(desktop.argsOf(updater.downloadAndInstall)).toEqual([]);
  });
});

describe('runUpdateCheck failures', () => {
  const fails = (text: string) => () => Promise.reject(text);
  it.each<[string, (desktop: FakeDesktop) => void, string]>([
    ['the check fails', (d) => d.host.answer(updater.check, fails('Updater does not have any endpoints set.')), 'Updater does not have any endpoints set.'],
    [
      'the check answers something that is not a record',
      (d) => d.host.answer(updater.check, () => ({ ...RECORD, rid: '7' })),
      'The host answered the update check with a malformed update record',
    ],
    [
      'the download fails',
      (d) => {
        d.host.answer(updater.check, () => RECORD);
        d.host.answer(updater.downloadAndInstall, fails('signature verification failed'));
      },
      'signature verification failed',
    ],
    [
      'the restart fails',
      (d) => {
        d.host.answer(updater.check, () => RECORD);
        d.host.answer(updater.downloadAndInstall, () => null);
        d.host.answer(process.restart, fails('process.restart is not available yet'));
      },
      'process.restart is not available yet',
    ],
  ])('%s: one error record, back to idle, nothing in the error banner', async (_, arrange, text) => {
    const { desktop, client, texts } = setUp();
    arrange(desktop);
    const run = client.runCheck();
    await pass(2000);
    await expect(run).resolves.toBeUndefined();
    expect(errorsOf(desktop)).toEqual([{ level: 5, message: '[frontend.updater] Update check failed', location: expect.any(String), keyValues: { error: text } }]);
    expect(texts.at(-1)).toBeNull();
    expect(client.phase()).toEqual({ kind: 'idle' });
    expect(banners).toEqual([]);
  });
});

describe('update check headers', () => {
  it.each<[string, boolean, boolean, [string, string][]]>([
    ['nothing known yet', false, false, []],
    ['before sign-in', true, false, [['X-Device-Id', DEVICE_ID]]],
    ['signed in', true, true, [['X-Device-Id', DEVICE_ID], ['Authorization', 'Bearer access-5f2a']]],
    ['signed in, the device id not fetched yet', false, true, [['Authorization', 'Bearer access-5f2a']]],
  ])('%s', async (_, idKnown, signedIn, headers) => {
    const { desktop, client } = setUp();
    desktop.host.answer(updater.check, () => null);
    deviceId.known = idKnown ? DEVICE_ID : undefined;
    if (signedIn) await saveTokens({ accessToken: 'access-5f2a', refreshToken: 'refresh-9c1b' });
    await client.runCheck();
    expect(desktop.argsOf(updater.check)).toEqual([{ headers }]);
  });
});

describe('startUpdateClient', () => {
  it('checks 8 s after start, then 4 h after each check ended, never two at a time', async () => {
    const { desktop, client } = setUp();
    const answers: ReturnType<typeof later<null>>[] = [];
    desktop.host.answer(updater.check, () => {
      answers.push(later<null>());
      return answers[answers.length - 1].promise;
    });
    client.start();
    client.start();
    await pass(7999);
    expect(checks(desktop)).toBe(0);
    await pass(1);
    expect(checks(desktop)).toBe(1);

    // Still running: nothing is scheduled, and another run joins this one.
    void client.runCheck();
    await pass(2 * CHECK_INTERVAL_MS);
    expect(checks(desktop)).toBe(1);

    answers[0].give(null);
    await pass(CHECK_INTERVAL_MS - 1);
    expect(checks(desktop)).toBe(1);
    await pass(1);
    expect(checks(desktop)).toBe(2);

    // A failed check is followed the same way.
    answers[1].fail('Could not fetch a valid release JSON from the remote');
    await pass(CHECK_INTERVAL_MS);
    expect(checks(desktop)).toBe(3);
    expect(desktop.records().map((r) => r.message)).toEqual(['[frontend.updater] Update check failed']);
  });

  it.each([
    ['beforeunload', 'before the first check'],
    ['pagehide', 'before the first check'],
    ['beforeunload', 'while a check runs'],
    ['pagehide', 'while a check runs'],
  ])('%s %s cancels what is scheduled, not the running check', async (event, when) => {
    const { desktop, client, texts } = setUp();
    const answer = later<null>();
    desktop.host.answer(updater.check, () => answer.promise);
    client.start();
    if (when === 'while a check runs') await pass(8000);
    window.dispatchEvent(new Event(event));
    answer.give(null);
    await pass(3 * CHECK_INTERVAL_MS);
    const ran = when === 'while a check runs';
    expect(checks(desktop)).toBe(ran ? 1 : 0);
    expect(texts).toEqual(ran ? ['Checking for updates…', null] : []);
  });

  it('does nothing at all in a packaged build', async () => {
    const { desktop, client } = setUp();
    desktop.host.answer(updater.check, () => null);
    const packaged = createUpdateClient({ selfUpdate: false });
    packaged.start();
    await pass(8000 + CHECK_INTERVAL_MS);
    expect(checks(desktop)).toBe(0);
    expect(desktop.records()).toEqual([]);
    // The same host and timers do serve a client that updates itself.
    client.start();
    await pass(8000);
    expect(checks(desktop)).toBe(1);
  });
});
