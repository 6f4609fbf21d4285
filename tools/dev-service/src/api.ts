import fs from 'node:fs';
import path from 'node:path';
import { pipeline } from 'node:stream/promises';
import type { Context } from './context.js';
import { type Exchange, HttpError, jsonObject, sendError, sendJson } from './http.js';
import type { Claims } from './jwt.js';
import { parseSemVer, compareSemVer } from './semver.js';
import { PRESETS, isPreset } from './rewrite/index.js';
import type { Task } from './rewriter.js';

/** The claims of the request's bearer token, or a 401. */
function authorise(ctx: Context, ex: Exchange): Claims {
  const header = ex.req.headers.authorization ?? '';
  const token = header.match(/^Bearer\s+(\S+)$/i)?.[1];
  if (!token) throw new HttpError(401, 'UNAUTHORIZED', 'Sign in first: a bearer token is required.');
  const result = ctx.tokens.verify(token, Math.floor(Date.now() / 1000));
  if ('refused' in result) throw new HttpError(401, 'UNAUTHORIZED', `The access token was refused: ${result.refused}.`);
  return result;
}

/** POST /api/rewrite */
export async function rewrite(ctx: Context, ex: Exchange): Promise<void> {
  const claims = authorise(ctx, ex);
  const body = jsonObject(ex);
  const text = typeof body.text === 'string' ? body.text.trim() : '';
  if (text === '') throw new HttpError(400, 'EMPTY_TEXT', 'There is no text to rewrite.');
  const limit = ctx.options.maxText;
  if (text.length > limit) throw new HttpError(400, 'TEXT_TOO_LONG', `Texts are limited to ${limit} characters.`);

  let task: Task;
  if (body.mode === 'DEFAULT') {
    const preset = body.preset;
    if (!isPreset(preset)) {
      throw new HttpError(400, 'UNKNOWN_PRESET', `Unknown preset ${JSON.stringify(preset ?? null)}; one of ${Object.keys(PRESETS).join(', ')}.`);
    }
    task = { preset };
  } else if (body.mode === 'CUSTOM') {
    const instruction = typeof body.customPrompt === 'string' ? body.customPrompt.trim() : '';
    if (instruction === '') throw new HttpError(400, 'EMPTY_PROMPT', 'The instruction is empty.');
    task = { instruction };
  } else {
    throw new HttpError(400, 'UNKNOWN_MODE', '"mode" must be "DEFAULT" or "CUSTOM".');
  }

  if (ctx.usage.used(claims.jti) >= ctx.options.usageLimit) {
    sendError(ex.res, 429, 'LIMIT_EXCEEDED', `You have used all ${ctx.options.usageLimit} rewrites of your plan. Upgrade to keep rewriting.`);
    return;
  }
  // The rewrite takes its place in the count before the model is asked, so that requests under way
  // at once cannot pass the limit together; one that brings no result gives it back.
  const used = ctx.usage.add(claims, 1);
  const cancelled = new AbortController();
  const onClose = () => cancelled.abort();
  ex.res.on('close', onClose);
  let outcome;
  try {
    outcome = await ctx.rewriter.rewrite(task, text, cancelled.signal);
  } catch (e) {
    ctx.usage.add(claims, -1);
    // The client is gone: there is nobody to answer.
    if (cancelled.signal.aborted) return;
    throw e;
  } finally {
    ex.res.off('close', onClose);
  }
  if (ex.record) ex.record.modelMs = outcome.modelMs;
  ctx.rewrites += 1;
  sendJson(ex.res, 200, { result: outcome.result, usage: { used, limit: ctx.options.usageLimit } });
}

/** GET /api/update?version=&target=&arch= */
export async function checkUpdate(ctx: Context, ex: Exchange): Promise<void> {
  const q = ex.url.searchParams;
  const current = parseSemVer(q.get('version') ?? '');
  if (!current) throw new HttpError(400, 'INVALID_VERSION', '"version" must be a semantic version such as 0.1.7.');
  const target = q.get('target') ?? '';
  const arch = q.get('arch') ?? '';
  if (!/^\w+$/.test(target) || !/^\w+$/.test(arch)) throw new HttpError(400, 'INVALID_PLATFORM', '"target" and "arch" are required.');

  const newest = await ctx.releases.newest();
  const manifest = newest && compareSemVer(newest.semver, current) > 0
    ? await ctx.releases.manifest(newest, ctx.origin, ctx.options.manifestForm, target, arch)
    : null;
  if (!manifest) {
    ex.res.writeHead(204);
    ex.res.end();
    return;
  }
  sendJson(ex.res, 200, manifest);
}

/** GET /releases/<version>/<file>: an installer that a release names, nothing else. */
export async function download(ctx: Context, ex: Exchange): Promise<void> {
  const parts = ex.url.pathname.split('/').slice(2).map(decodeURIComponent);
  const release = parts.length === 2 ? await ctx.releases.find(parts[0]!) : null;
  const file = release?.installers.find(([, f]) => f === parts[1])?.[1];
  if (!release || !file) throw new HttpError(404, 'NOT_FOUND', 'No such installer.');
  const full = path.join(release.dir, file);
  const { size } = await fs.promises.stat(full);
  const headers: Record<string, string> = {
    'Content-Type': 'application/octet-stream',
    'Content-Disposition': `attachment; filename="${file.replace(/["\\]/g, '_')}"`,
  };
  // Without Content-Length Node sends the body chunked.
  if (!ctx.options.chunked) headers['Content-Length'] = String(size);
  ex.res.writeHead(200, headers);
  await pipeline(fs.createReadStream(full, { highWaterMark: 256 * 1024 }), ex.res);
}
