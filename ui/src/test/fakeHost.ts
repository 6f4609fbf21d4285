import { installReceiver } from '../host';

export interface SentMessage {
  id: number;
  op: string;
  args: Record<string, unknown>;
}

/**
 * Stands in for the native side: records what the page posts (checking it is a JSON string, as
 * the web view requires) and answers through the same global the host evaluates.
 */
export function installFakeHost() {
  const posted: unknown[] = [];
  window.webkit = { messageHandlers: { quorvel: { postMessage: (message: string) => void posted.push(message) } } };
  installReceiver();

  const deliver = (message: unknown) => window.__quorvelHost && window.__quorvelHost.receive(message);
  const sent = (): SentMessage[] =>
    posted.map((raw) => {
      if (typeof raw !== 'string') throw new Error(`posted a ${typeof raw}, not a string`);
      return JSON.parse(raw) as SentMessage;
    });

  return {
    sent,
    last: (): SentMessage => {
      const all = sent();
      if (all.length === 0) throw new Error('nothing was posted');
      return all[all.length - 1];
    },
    deliver,
    reply: (id: number, value: unknown) => deliver({ id, ok: true, value }),
    fail: (id: number, error: unknown) => deliver({ id, ok: false, error }),
    emit: (event: string, payload: unknown) => deliver({ event, payload }),
  };
}
