import { describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { call } from './bridge';
import { Channel } from './channel';

describe('Channel', () => {
  it('routes each message to the channel with its id, until that channel is closed', () => {
    const host = installFakeHost();
    const first = vi.fn();
    const second = vi.fn();
    const a = new Channel(first);
    const b = new Channel(second);
    expect(a.id).not.toBe(b.id);

    host.deliver({ channel: b.id, message: { progress: 0.5 } });
    host.deliver({ channel: a.id, message: 'one' });
    expect(first.mock.calls).toEqual([['one']]);
    expect(second.mock.calls).toEqual([[{ progress: 0.5 }]]);

    a.close();
    a.close();
    expect(a.closed).toBe(true);
    host.deliver({ channel: a.id, message: 'two' });
    host.deliver({ channel: b.id, message: 'three' });
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenLastCalledWith('three');
    b.close();
  });

  it('travels in arguments as its id', () => {
    const host = installFakeHost();
    const channel = new Channel(() => {});
    void call('updater.download', { channel });
    expect(host.last().args).toEqual({ channel: channel.id });
    channel.close();
  });

  it('drops messages for unknown or malformed ids', () => {
    const host = installFakeHost();
    const heard = vi.fn();
    const channel = new Channel(heard);
    for (const message of [
      { channel: 999_999, message: 'x' },
      { channel: String(channel.id), message: 'x' },
      { channel: null, message: 'x' },
      { channel: [channel.id], message: 'x' },
    ])
      expect(() => host.deliver(message)).not.toThrow();
    expect(heard).not.toHaveBeenCalled();
    host.deliver({ channel: channel.id, message: 'still here' });
    expect(heard).toHaveBeenCalledWith('still here');
    channel.close();
  });
});
