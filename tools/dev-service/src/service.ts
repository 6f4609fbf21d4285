import https from 'node:https';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { setTimeout as sleep } from 'node:timers/promises';
import { checkUpdate, download, rewrite } from './api.js';
import { pollDeviceAuth, showDevicePage, startDeviceAuth, submitDevicePage } from './auth.js';
import type { Context } from './context.js';
import { CONTROL_PREFIX, control } from './control.js';
import { type Exchange, HttpError, readBody, sendError, sendHtml } from './http.js';
import { aboutPage, accountPage } from './pages.js';
import { ReleaseError } from './releases.js';

type Handler = (ctx: Context, ex: Exchange) => void | Promise<void>;

const ROUTES: Record<string, Record<string, Handler>> = {
  '/auth/device/start': { POST: startDeviceAuth },
  '/auth/device/poll': { POST: pollDeviceAuth },
  '/api/rewrite': { POST: rewrite },
  '/api/update': { GET: checkUpdate },
  '/device': { GET: showDevicePage, POST: submitDevicePage },
  '/about': { GET: (ctx, ex) => sendHtml(ex.res, 200, aboutPage(ctx.options, ctx.origin)) },
  '/account': {
    GET: (ctx, ex) =>
      sendHtml(ex.res, 200, accountPage(ctx.options, { usageLimit: ctx.options.usageLimit, tokensIssued: ctx.tokensIssued, rewrites: ctx.rewrites })),
  },
  '/': {
    GET: (_ctx, ex) => {
      ex.res.writeHead(302, { Location: '/about', 'Content-Length': '0' });
      ex.res.end();
    },
  },
};

export function createService(ctx: Context, tls: { key: Buffer; cert: Buffer }): https.Server {
  return https.createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    handle(ctx, req, res).catch((e) => fail(res, e));
  });
}

async function handle(ctx: Context, req: IncomingMessage, res: ServerResponse): Promise<void> {
  const started = process.hrtime.bigint();
  const method = (req.method ?? 'GET').toUpperCase();
  // Origin-form targets only; parsed against a fixed base so that "//host/x" stays a path.
  if (!req.url?.startsWith('/')) throw new HttpError(400, 'BAD_REQUEST', 'Request targets must be paths.');
  const url = new URL(`https://127.0.0.1${req.url}`);
  const body = await readBody(req);
  const ex: Exchange = { req, res, method, url, body };

  if (ctx.options.dev && (url.pathname === CONTROL_PREFIX || url.pathname.startsWith(`${CONTROL_PREFIX}/`))) {
    control(ctx, ex);
    return;
  }

  // Kept for the control interface only (with --dev), and never with the approval passphrase in it.
  const record = ctx.recorder.add(method, req.url ?? '/', req.headers, url.pathname === '/device' ? withoutPassphrase(body) : body);
  ex.record = record;
  const log = (outcome: string) => {
    if (ctx.options.quiet) return;
    const ms = Number(process.hrtime.bigint() - started) / 1e6;
    process.stderr.write(`${method} ${url.pathname} ${outcome} ${ms.toFixed(1)}ms\n`);
  };
  res.on('finish', () => {
    record.status = res.statusCode;
    record.durationMs = Number(process.hrtime.bigint() - started) / 1e6;
    log(String(res.statusCode));
  });

  const fault = ctx.faults.take(method, url.pathname);
  if (fault) {
    if (fault.delayMs > 0) await sleep(fault.delayMs);
    if (fault.drop) {
      record.fault = true;
      req.socket.destroy();
      log('dropped');
      return;
    }
    if (fault.status !== null) {
      record.fault = true;
      res.writeHead(fault.status, { 'Content-Type': fault.contentType, ...fault.headers });
      res.end(fault.body);
      return;
    }
  }

  const handlers = ROUTES[url.pathname];
  const handler = handlers?.[method] ?? (method === 'GET' && url.pathname.startsWith('/releases/') ? download : undefined);
  if (handler) {
    await handler(ctx, ex);
  } else if (handlers) {
    sendError(res, 405, 'METHOD_NOT_ALLOWED', `Use ${Object.keys(handlers).join(' or ')}.`, { Allow: Object.keys(handlers).join(', ') });
  } else {
    sendError(res, 404, 'NOT_FOUND', `Nothing at ${url.pathname}.`);
  }
}

function withoutPassphrase(body: Buffer): Buffer {
  const form = new URLSearchParams(body.toString('utf8'));
  if (!form.has('passphrase')) return body;
  form.set('passphrase', '(not recorded)');
  return Buffer.from(form.toString(), 'utf8');
}

function fail(res: ServerResponse, e: unknown): void {
  if (res.headersSent) {
    res.destroy();
    return;
  }
  if (e instanceof HttpError) {
    const extra: Record<string, string> = e.status === 401 ? { 'WWW-Authenticate': 'Bearer error="invalid_token"' } : {};
    sendError(res, e.status, e.code, e.message, { ...extra, ...e.headers });
  } else if (e instanceof ReleaseError) {
    process.stderr.write(`releases: ${e.message}\n`);
    sendError(res, 500, 'RELEASES_BROKEN', e.message);
  } else {
    process.stderr.write(`internal error: ${(e as Error)?.stack ?? String(e)}\n`);
    sendError(res, 500, 'INTERNAL', 'The service failed; see its log.');
  }
}
