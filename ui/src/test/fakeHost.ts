import { installReceiver } from '../host';

export interface SentMessage {
  id: number;
  op: string;
  args: Record<string, unknown>;
}

type Answerer = (args: Record<string, unknown>) => unknown;

/** An operation by its name on the bridge, or by the wrapper in host/ that sends it. */
export type OpRef = string | { readonly op: string };
const nameOf = (op: OpRef) => (typeof op === 'string' ? op : op.op);

// The bridge keeps the first sending function it is offered, as the host's script offers one per
// document; this one hands each message to the fake host of the test that runs.
let current: ((message: string) => void) | undefined;
const send = (message: string) => {
  if (!current) throw new Error('No fake host is installed.');
  current(message);
};

/** After each test: what the page sends from now on reaches no fake host. */
export function removeFakeHost() {
  current = undefined;
}

/**
 * Stands in for the native side: records what the page sends (checking it is a JSON string, as
 * the web view requires) and answers through the same global the host evaluates.
 */
export function installFakeHost() {
  const posted: unknown[] = [];
  const answerers = new Map<string, Answerer>();
  const deliver = (message: unknown) => window.__quorvelHost && window.__quorvelHost.receive(message);
  const postMessage = (message: string) => {
    posted.push(message);
    if (typeof message !== 'string') return; // sent() reports it
    const { id, op, args } = JSON.parse(message) as SentMessage;
    const answerer = answerers.get(op);
    // Later, never inside postMessage: the real host answers from its own loop.
    if (answerer)
      Promise.resolve()
        .then(() => answerer(args))
        .then(
          (value) => deliver({ id, ok: true, value }),
          (error: unknown) => deliver({ id, ok: false, error }),
        );
  };
  current = postMessage;
  window.__quorvelSend = send;
  installReceiver();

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
    /** Every message for one operation, in the order posted. */
    calls: (op: OpRef): SentMessage[] => sent().filter((m) => m.op === nameOf(op)),
    /**
     * Answers every later call of op with what the answerer returns or resolves to; a throw or a
     * rejection (a plain text, as facilities fail) becomes a failure. A promise that never settles
     * leaves the call pending.
     */
    answer: (op: OpRef, answerer: Answerer) => void answerers.set(nameOf(op), answerer),
  };
}
