// The device sign-in calls.
import { createLogger } from '../log';
import { ApiRequestError } from './ApiRequestError';
import { apiRequest, parseApiResponse } from './client';

const logger = createLogger('frontend.auth_service');

const START_PATH = '/auth/device/start';
const POLL_PATH = '/auth/device/poll';
// Not 429: a rate-limited poll counts as pending, and the page polls again on its own.
const POLL_RETRY_STATUSES = [408, 500, 502, 503, 504];

export interface DeviceAuthStart {
  deviceCode: string;
  userCode: string;
  verificationUrl: string;
  expiresIn: number;
}

const POLL_STATUSES = ['pending', 'approved', 'expired'] as const;
type PollStatus = (typeof POLL_STATUSES)[number];

/** The tokens come with an approval, and only with it. */
export type DeviceAuthPoll =
  | { status: 'approved'; accessToken: string; refreshToken: string }
  | { status: 'pending' | 'expired' };

export async function startDeviceAuth(deviceId: string): Promise<DeviceAuthStart> {
  logger.info('Starting device auth flow');
  const response = await apiRequest(
    START_PATH,
    { method: 'POST', body: JSON.stringify({ deviceId }) },
    { requestName: 'auth.device.start', skipAuth: true },
  );
  const { deviceCode, userCode, verificationUrl, expiresIn } = fieldsOf(await parseApiResponse(response, START_PATH, 'POST'));
  const wrong = [
    ...wrongTexts({ deviceCode, userCode, verificationUrl }),
    ...(isPositiveNumber(expiresIn) ? [] : ['expiresIn']),
  ];
  if (wrong.length > 0) throw invalidAnswer(START_PATH, response.status, wrong);
  logger.info('Device auth flow started', { expiresIn: expiresIn as number });
  return { deviceCode, userCode, verificationUrl, expiresIn } as DeviceAuthStart;
}

export async function pollDeviceAuth(deviceCode: string): Promise<DeviceAuthPoll> {
  const response = await apiRequest(
    POLL_PATH,
    { method: 'POST', body: JSON.stringify({ deviceCode }) },
    { requestName: 'auth.device.poll', skipAuth: true, retryOnStatus: POLL_RETRY_STATUSES },
  );
  if (response.status === 429) {
    logger.warn('Auth poll rate-limited; keeping status pending');
    void response.body?.cancel().catch(() => {});
    return { status: 'pending' };
  }
  const { status, accessToken, refreshToken } = fieldsOf(await parseApiResponse(response, POLL_PATH, 'POST'));
  if (!isPollStatus(status)) throw invalidAnswer(POLL_PATH, response.status, ['status']);
  if (status === 'approved') {
    const wrong = wrongTexts({ accessToken, refreshToken });
    if (wrong.length > 0) throw invalidAnswer(POLL_PATH, response.status, wrong);
    logger.info('Device auth approved');
    return { status, accessToken, refreshToken } as DeviceAuthPoll;
  }
  if (status === 'expired') logger.warn('Device auth code expired');
  return { status };
}

function fieldsOf(body: unknown): Record<string, unknown> {
  return typeof body === 'object' && body !== null && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
}

function isPollStatus(value: unknown): value is PollStatus {
  return POLL_STATUSES.includes(value as PollStatus);
}

function isPositiveNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0;
}

/** The names of the fields that are not text with something in it. */
function wrongTexts(fields: Record<string, unknown>): string[] {
  return Object.entries(fields)
    .filter(([, value]) => typeof value !== 'string' || value === '')
    .map(([name]) => name);
}

// An answer of the wrong shape fails as an answer that is not JSON does: the page shows it as it
// shows any failed call. Only the names of the fields go into the record: a value may be a token.
function invalidAnswer(path: string, status: number, fields: string[]): ApiRequestError {
  logger.error('API returned an invalid answer', { path, method: 'POST', status, fields: fields.join(', ') });
  return new ApiRequestError({
    code: 'INVALID_RESPONSE',
    message: `Response body has invalid fields: ${fields.join(', ')}`,
    userMessage: 'Server response could not be processed. Please retry.',
    path,
    method: 'POST',
    status,
    details: null,
  });
}
