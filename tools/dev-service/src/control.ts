import type { Context } from './context.js';
import { type Exchange, HttpError, jsonObject, sendJson } from './http.js';

/** Tests and the demo drive the service from here; no client of the service uses these paths. */
export const CONTROL_PREFIX = '/__control';

const INDEX = {
  'GET /__control/requests?path=&since=': 'recorded requests (method, path, headers, body, status), oldest first',
  'DELETE /__control/requests': 'forget the recorded requests',
  'GET /__control/devices': 'device sign-in flows with their codes and state',
  'POST /__control/approve {userCode | deviceCode | nothing for the newest pending}': 'approve a sign-in',
  'POST /__control/token {deviceId?, ttlSeconds?}': 'a token pair without the sign-in flow (negative ttl: already expired)',
  'GET /__control/tokens': 'the last token pairs issued (sign-ins and POST /__control/token), oldest first',
  'POST /__control/faults {path, method?, count?, status?, body?, contentType?, headers?, delayMs?, drop?}':
    'the next count requests of path get this answer, a delay, or a dropped connection',
  'GET /__control/faults': 'faults still waiting',
  'DELETE /__control/faults': 'forget all faults',
  'POST /__control/reset': 'forget requests, faults, sign-in flows, issued tokens and usage',
};

export function control(ctx: Context, ex: Exchange): void {
  // A web page in the developer's browser must not drive this: browsers send Origin on cross-site
  // requests, and a JSON body forces a preflight that is never granted.
  if (ex.req.headers.origin !== undefined) throw new HttpError(403, 'FORBIDDEN', 'The control interface takes no browser requests.');
  if (ex.method === 'POST' && !/^application\/json\b/i.test(ex.req.headers['content-type'] ?? '')) {
    throw new HttpError(415, 'UNSUPPORTED_MEDIA_TYPE', 'Send JSON with Content-Type: application/json.');
  }
  const route = `${ex.method} ${ex.url.pathname.slice(CONTROL_PREFIX.length) || '/'}`;
  const now = Date.now();
  switch (route) {
    case 'GET /':
      return sendJson(ex.res, 200, INDEX);
    case 'GET /requests': {
      const since = Number(ex.url.searchParams.get('since') ?? 0);
      return sendJson(ex.res, 200, { requests: ctx.recorder.list({ path: ex.url.searchParams.get('path'), since }) });
    }
    case 'DELETE /requests':
      ctx.recorder.clear();
      return sendJson(ex.res, 200, {});
    case 'GET /devices':
      return sendJson(ex.res, 200, {
        devices: ctx.flows.all().map((f) => ({
          userCode: f.userCode,
          deviceCode: f.deviceCode,
          deviceId: f.deviceId,
          state: now >= f.expiresAt ? 'expired' : f.approved ? 'approved' : 'pending',
          expiresAt: new Date(f.expiresAt).toISOString(),
        })),
      });
    case 'POST /approve': {
      const body = jsonObject(ex);
      const by = {
        userCode: typeof body.userCode === 'string' ? body.userCode : undefined,
        deviceCode: typeof body.deviceCode === 'string' ? body.deviceCode : undefined,
      };
      const result = ctx.flows.approve(by, now);
      if (result === 'unknown') throw new HttpError(404, 'NOT_FOUND', 'No such sign-in is waiting.');
      if (result === 'expired') throw new HttpError(410, 'EXPIRED', 'That sign-in has expired.');
      return sendJson(ex.res, 200, { userCode: result.userCode, deviceCode: result.deviceCode });
    }
    case 'POST /token': {
      const body = jsonObject(ex);
      const ttl = body.ttlSeconds === undefined ? ctx.options.tokenTtlSeconds : body.ttlSeconds;
      if (typeof ttl !== 'number' || !Number.isInteger(ttl)) throw new HttpError(400, 'INVALID_TTL', '"ttlSeconds" must be an integer.');
      const deviceId = typeof body.deviceId === 'string' ? body.deviceId : 'control';
      const { accessToken, refreshToken, claims } = ctx.issueTokens(deviceId, ttl);
      return sendJson(ex.res, 200, { accessToken, refreshToken, exp: claims.exp });
    }
    case 'GET /tokens':
      return sendJson(ex.res, 200, { tokens: ctx.issued });
    case 'POST /faults':
      return sendJson(ex.res, 201, ctx.faults.add(jsonObject(ex)));
    case 'GET /faults':
      return sendJson(ex.res, 200, { faults: ctx.faults.list() });
    case 'DELETE /faults':
      ctx.faults.clear();
      return sendJson(ex.res, 200, {});
    case 'POST /reset':
      ctx.reset();
      return sendJson(ex.res, 200, {});
    default:
      throw new HttpError(404, 'NOT_FOUND', `No control route ${route}; GET ${CONTROL_PREFIX} lists them.`);
  }
}
