import { describe, expect, it } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { emit } from './events';
import * as table from './operations';
import {
  clipboard,
  getDeviceId,
  hideWindow,
  hostWindow,
  log,
  LogLevel,
  openBrowser,
  opener,
  pasteResult,
  process,
  setAuthMode,
  updater,
} from './operations';
import { Channel } from './channel';
import { Store } from './store';

describe('operation wrappers', () => {
  it.each([
    ['hideWindow', () => hideWindow(), 'cmd:hide_window', {}, null],
    ['setAuthMode', () => setAuthMode(true), 'cmd:set_auth_mode', { active: true }, null],
    ['openBrowser', () => openBrowser('https://a.test/verify'), 'cmd:open_browser', { url: 'https://a.test/verify' }, null],
    ['pasteResult', () => pasteResult('done'), 'cmd:paste_result', { text: 'done' }, null],
    ['getDeviceId', () => getDeviceId(), 'cmd:get_device_id', {}, 'c0ffee00-0000-4000-8000-000000000000'],
    ['clipboard.readText', () => clipboard.readText(), 'clipboard.read_text', {}, 'copied'],
    ['clipboard.writeText', () => clipboard.writeText('x'), 'clipboard.write_text', { text: 'x' }, null],
    ['hostWindow.show', () => hostWindow.show(), 'window.show', {}, null],
    ['hostWindow.hide', () => hostWindow.hide(), 'window.hide', {}, null],
    ['hostWindow.setFocus', () => hostWindow.setFocus(), 'window.set_focus', {}, null],
    ['hostWindow.isVisible', () => hostWindow.isVisible(), 'window.is_visible', {}, true],
    ['hostWindow.startDragging', () => hostWindow.startDragging(), 'window.start_dragging', {}, null],
    [
      'hostWindow.setVisibleArea',
      () => hostWindow.setVisibleArea([{ x: 20, y: 100, width: 360, height: 200, radius: 20 }]),
      'window.set_visible_area',
      { rects: [{ x: 20, y: 100, width: 360, height: 200, radius: 20 }] },
      null,
    ],
    ['opener.openUrl', () => opener.openUrl('https://a.test/about'), 'opener.open_url', { url: 'https://a.test/about' }, null],
    ['process.restart', () => process.restart(), 'process.restart', {}, null],
    [
      'updater.check',
      () => updater.check([['X-Device-Id', 'c0ffee00'], ['Authorization', 'Bearer t']]),
      'updater.check',
      { headers: [['X-Device-Id', 'c0ffee00'], ['Authorization', 'Bearer t']] },
      { rid: 4, currentVersion: '0.1.7', version: '0.1.8', date: null, body: null, rawJson: { version: '0.1.8' } },
    ],
    ['emit', () => emit('settings-changed', { theme: 'dark' }), 'event.emit', { event: 'settings-changed', payload: { theme: 'dark' } }, null],
    ['emit without payload', () => emit('ping'), 'event.emit', { event: 'ping', payload: null }, null],
    [
      'log.write',
      () => log.write(LogLevel.Warn, 'slow', { location: 'http', line: 3, keyValues: { ms: '900' } }),
      'log.write',
      { level: 4, message: 'slow', location: 'http', line: 3, keyValues: { ms: '900' } },
      null,
    ],
  ])('%s', async (_, run, op, args, value) => {
    const host = installFakeHost();
    const pending = run();
    expect(host.last()).toMatchObject({ op, args });
    expect(host.last().args).toEqual(args);
    host.reply(host.last().id, value);
    await expect(pending).resolves.toEqual(value);
  });

  it('updater.downloadAndInstall sends the channel as its id', async () => {
    const host = installFakeHost();
    const channel = new Channel(() => {});
    const pending = updater.downloadAndInstall(4, channel);
    expect(host.last()).toEqual({ id: host.last().id, op: 'updater.download_and_install', args: { rid: 4, channel: channel.id } });
    host.reply(host.last().id, null);
    await expect(pending).resolves.toBeNull();
    channel.close();
  });

  it('rejects with the host text', async () => {
    const host = installFakeHost();
    host.answer('clipboard.write_text', () => Promise.reject('`text` is required'));
    await expect(clipboard.writeText('')).rejects.toBe('`text` is required');
  });
});

describe('Store', () => {
  /** The host's store facility over one in-memory map, answering as the host does. */
  function storeHost() {
    const host = installFakeHost();
    const entries = new Map<string, unknown>();
    const checked = (args: Record<string, unknown>) => {
      if (args.rid !== 5) throw 'The resource id 9 is invalid.';
      return String(args.key);
    };
    host.answer('store.load', (args) => (args.path === 'settings.json' ? 5 : Promise.reject('`path` is required')));
    host.answer('store.get', (args) => {
      const key = checked(args);
      return entries.has(key) ? [entries.get(key), true] : [null, false];
    });
    host.answer('store.set', (args) => {
      entries.set(checked(args), args.value);
      return null;
    });
    host.answer('store.delete', (args) => entries.delete(checked(args)));
    host.answer('store.keys', () => [...entries.keys()].sort());
    host.answer('store.save', () => null);
    return host;
  }

  it('loads a store and tells absent keys from stored nulls', async () => {
    const host = storeHost();
    const store = await Store.load('settings.json');
    expect(store.rid).toBe(5);
    await store.set('theme', { name: 'dark' });
    await store.set('cleared', null);
    expect(await store.get('theme')).toEqual({ name: 'dark' });
    expect(await store.get('cleared')).toBeNull();
    expect(await store.get('missing')).toBeUndefined();
    expect(await store.keys()).toEqual(['cleared', 'theme']);
    expect(await store.delete('theme')).toBe(true);
    expect(await store.delete('theme')).toBe(false);
    await store.save();
    expect(host.calls('store.save').map((m) => m.args)).toEqual([{ rid: 5 }]);
    expect(host.calls('store.set')[0].args).toEqual({ rid: 5, key: 'theme', value: { name: 'dark' } });
  });

  it('rejects with the host text, and with a text for an answer of the wrong shape', async () => {
    const host = storeHost();
    await expect(Store.load('')).rejects.toBe('`path` is required');
    const store = await Store.load('settings.json');
    host.answer('store.get', () => ({ value: 1 }));
    await expect(store.get('k')).rejects.toMatch(/not \[value, exists\]/);
    host.answer('store.load', () => 'five');
    await expect(Store.load('settings.json')).rejects.toMatch(/not a store handle/);
  });
});

// The names in the host's own operation table, a JSON array that ctest hands over
// (tests/host_operations.cpp); outside ctest there is nothing to compare with.
const hostOperations: string | undefined = import.meta.env.QUORVEL_HOST_OPERATIONS;

describe.skipIf(!hostOperations)("the host's operation table", () => {
  // Every HostOperation this module exports, alone or in an object of them, but the names kept to show
  // how the host refuses.
  function pageOperations(): string[] {
    const names = new Set<string>();
    for (const [name, value] of Object.entries(table)) {
      if (name === 'refusedOps') continue;
      const candidates = typeof value === 'function' ? [value] : typeof value === 'object' && value ? Object.values(value) : [];
      for (const candidate of candidates)
        if (typeof candidate === 'function' && typeof (candidate as { op?: unknown }).op === 'string')
          names.add((candidate as { op: string }).op);
    }
    return [...names].sort();
  }

  it('is what the page calls, name for name', () => {
    const host = JSON.parse(hostOperations!) as string[];
    expect(pageOperations()).toEqual([...host].sort());
    for (const refused of Object.values(table.refusedOps)) expect(host).not.toContain(refused.op);
  });
});
