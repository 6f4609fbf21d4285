import crypto from 'node:crypto';
import type { Context } from './context.js';
import { approvalOffPage, deviceApprovedPage, devicePage } from './pages.js';
import { type Exchange, HttpError, jsonObject, sendError, sendHtml, sendJson } from './http.js';

/** POST /auth/device/start: a new device code and user code for this device. */
export function startDeviceAuth(ctx: Context, ex: Exchange): void {
  const body = jsonObject(ex);
  const deviceId = body.deviceId;
  if (typeof deviceId !== 'string' || deviceId.trim() === '' || deviceId.length > 200) {
    throw new HttpError(400, 'INVALID_DEVICE_ID', '"deviceId" must be a non-empty string.');
  }
  const header = ex.req.headers['x-device-id'];
  if (typeof header !== 'string' || header.trim() === '') {
    throw new HttpError(400, 'DEVICE_ID_REQUIRED', 'The X-Device-Id header is missing.');
  }
  if (header.trim() !== deviceId.trim()) {
    throw new HttpError(400, 'DEVICE_ID_MISMATCH', 'The X-Device-Id header does not match "deviceId".');
  }
  const flow = ctx.flows.start(deviceId.trim(), Date.now());
  sendJson(
    ex.res,
    200,
    {
      deviceCode: flow.deviceCode,
      userCode: flow.userCode,
      verificationUrl: `${ctx.origin}/device`,
      expiresIn: ctx.options.codeExpirySeconds,
      interval: ctx.options.pollIntervalSeconds,
    },
    { 'Set-Cookie': signInCookies() },
  );
}

/** POST /auth/device/poll: pending, approved with the tokens (once), or expired. */
export function pollDeviceAuth(ctx: Context, ex: Exchange): void {
  const deviceCode = jsonObject(ex).deviceCode;
  if (typeof deviceCode !== 'string' || deviceCode === '') {
    throw new HttpError(400, 'INVALID_DEVICE_CODE', '"deviceCode" must be a non-empty string.');
  }
  const outcome = ctx.flows.poll(deviceCode, Date.now());
  switch (outcome.kind) {
    case 'too-fast':
      sendError(ex.res, 429, 'SLOW_DOWN', `Poll at most every ${ctx.options.pollIntervalSeconds} seconds.`, {
        'Retry-After': String(Math.ceil(outcome.retryAfterMs / 1000)),
      });
      return;
    case 'unknown':
      throw new HttpError(400, 'INVALID_DEVICE_CODE', 'Unknown or already used device code.');
    case 'expired':
      sendJson(ex.res, 200, { status: 'expired' });
      return;
    case 'pending':
      sendJson(ex.res, 200, { status: 'pending' });
      return;
    case 'approved': {
      const tokens = ctx.issueTokens(outcome.flow.deviceId);
      sendJson(
        ex.res,
        200,
        { status: 'approved', accessToken: tokens.accessToken, refreshToken: tokens.refreshToken, tokenType: 'Bearer', expiresIn: ctx.options.tokenTtlSeconds },
        { 'Set-Cookie': signInCookies() },
      );
    }
  }
}

// One cookie that outlives the program and one that lives for this run, so that the client's jar
// has both kinds to keep.
function signInCookies(): string[] {
  const maxAge = 30 * 24 * 3600;
  const expires = new Date(Date.now() + maxAge * 1000).toUTCString();
  return [
    `qv_device=${crypto.randomBytes(16).toString('hex')}; Path=/; Max-Age=${maxAge}; Expires=${expires}; Secure; HttpOnly; SameSite=Lax`,
    `qv_session=${crypto.randomBytes(16).toString('hex')}; Path=/; Secure; HttpOnly; SameSite=Lax`,
  ];
}

/** GET /device: the verification page. */
export function showDevicePage(ctx: Context, ex: Exchange): void {
  if (ctx.approval.kind === 'closed') {
    sendHtml(ex.res, 200, approvalOffPage(ctx.options));
    return;
  }
  sendHtml(ex.res, 200, devicePage(ctx.options, { code: ex.url.searchParams.get('code') ?? '', passphrase: ctx.approval.kind === 'passphrase' }));
}

/** POST /device: the person typed the code (and the passphrase, when there is one) and approved. */
export async function submitDevicePage(ctx: Context, ex: Exchange): Promise<void> {
  const approval = ctx.approval;
  if (approval.kind === 'closed') {
    sendHtml(ex.res, 403, approvalOffPage(ctx.options));
    return;
  }
  const withPassphrase = approval.kind === 'passphrase';
  const form = new URLSearchParams(ex.body.toString('utf8'));
  const code = (form.get('user_code') ?? '').trim();
  const again = (status: number, error: string) =>
    sendHtml(ex.res, status, devicePage(ctx.options, { error, code, passphrase: withPassphrase }));
  if (code === '') return again(400, 'Enter the code that Quorvel shows.');
  if (withPassphrase) {
    const given = form.get('passphrase') ?? '';
    if (given.trim() === '') return again(400, 'Enter the approval passphrase.');
    // Before the code is looked at, so that nobody without the passphrase learns which codes exist.
    const check = await approval.passphrase.check(given);
    if (check === 'too-many') return again(429, 'Too many wrong passphrases; wait a minute and try again.');
    if (check === 'wrong') return again(403, 'That passphrase is wrong. Nothing was approved.');
  }
  const result = ctx.flows.approve({ userCode: code }, Date.now());
  if (result === 'unknown') {
    again(400, 'That code is not valid. Check it and try again.');
  } else if (result === 'expired') {
    again(400, 'That code has expired. Ask Quorvel for a new one.');
  } else {
    sendHtml(ex.res, 200, deviceApprovedPage(ctx.options, result.userCode));
  }
}
