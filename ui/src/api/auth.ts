// The device sign-in calls.
import { createLogger } from '../log';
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

export interface DeviceAuthPoll {
  status: 'pending' | 'approved' | 'expired' | (string & {});
  accessToken?: string;
  refreshToken?: string;
  [field: string]: unknown;
}

export async function startDeviceAuth(deviceId: string): Promise<DeviceAuthStart> {
  logger.info('Starting device auth flow');
  const response = await apiRequest(
    START_PATH,
    { method: 'POST', body: JSON.stringify({ deviceId }) },
    { requestName: 'auth.device.start', skipAuth: true },
  );
  const body = (await parseApiResponse(response, START_PATH, 'POST')) as Record<string, unknown>;
  logger.info('Device auth flow started', { expiresIn: body.expiresIn });
  const { deviceCode, userCode, verificationUrl, expiresIn } = body;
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
  const body = (await parseApiResponse(response, POLL_PATH, 'POST')) as DeviceAuthPoll;
  if (body.status === 'approved') logger.info('Device auth approved');
  else if (body.status === 'expired') logger.warn('Device auth code expired');
  return body;
}
