import { closeChannel, openChannel } from './bridge';

/**
 * A stream of messages from the host for one operation (download progress and the like).
 *
 * Convention: an operation that reports through a channel takes it as the argument `channel`, and
 * it travels as its numeric id: `call('updater.download', { channel })` posts `{"channel": 3}`
 * (toJSON), exactly as passing `channel.id` would. The host then sends
 * `{"channel": 3, "message": m}` for each message. Messages after close() are dropped.
 */
export class Channel<T = unknown> {
  readonly id: number;
  #open = true;

  /** The message is whatever the host sent: check its shape before trusting the type. */
  constructor(onMessage: (message: T) => void) {
    this.id = openChannel(onMessage as (message: unknown) => void);
  }

  get closed(): boolean {
    return !this.#open;
  }

  /** Stops delivery; safe to call more than once. */
  close(): void {
    this.#open = false;
    closeChannel(this.id);
  }

  toJSON(): number {
    return this.id;
  }
}
