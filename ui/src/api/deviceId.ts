import { getDeviceId } from '../host';
import { createLogger, invokeCommand } from '../log';
import { setDeviceIdHeader } from './client';

const logger = createLogger('frontend.device_id');

let known: string | undefined;
let fetching: Promise<string> | undefined;

/** The device identifier, asked of the host once; concurrent callers share the one request. */
export function ensureDeviceId(): Promise<string> {
  if (known) return Promise.resolve(known);
  fetching ??= fetchDeviceId().finally(() => {
    // Whatever the outcome: after a failure the next call asks again.
    fetching = undefined;
  });
  return fetching;
}

/** The identifier if it is already known. */
export function currentDeviceId(): string | undefined {
  return known;
}

async function fetchDeviceId(): Promise<string> {
  logger.info('Initializing stable device id');
  const answer = await invokeCommand(getDeviceId, [], 'Could not read this device identifier.');
  const id = typeof answer === 'string' ? answer.trim() : '';
  if (!id) throw new Error('Received empty device id from backend command');
  known = id;
  setDeviceIdHeader(id);
  logger.info('Stable device id initialized');
  return id;
}
