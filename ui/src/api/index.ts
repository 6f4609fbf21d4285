// The service client: the page's only way to the rewriting service.
export { ApiRequestError, type ApiRequestErrorInit } from './ApiRequestError';
export {
  apiRequest,
  parseApiResponse,
  readJsonOrNull,
  setAccessToken,
  setDeviceIdHeader,
  setUnauthorizedHandler,
  type ApiRequest,
  type ApiRequestOptions,
} from './client';
export { SERVICE_BASE_URL, SELF_UPDATE } from './config';
export { ensureDeviceId, currentDeviceId } from './deviceId';
export { startDeviceAuth, pollDeviceAuth, type DeviceAuthStart, type DeviceAuthPoll } from './auth';
export { rewriteWithPreset, rewriteWithInstruction, PRESETS, type Preset } from './rewrite';
