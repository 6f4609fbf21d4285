// Starts real service processes on free ports and talks to them over HTTPS, trusting only the
// development CA, the way a development build of Quorvel does.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { after } from 'node:test';

export const caDir = process.env.QUORVEL_DEV_CA_DIR ?? path.resolve(__dirname, '../../dev-ca');
const ca = fs.readFileSync(path.join(caDir, 'ca.pem'));
const agent = new https.Agent({ ca, keepAlive: false });
// Written by the build beside the compiled files.
export const sourceDir: string = JSON.parse(fs.readFileSync(path.resolve(__dirname, '../source.json'), 'utf8')).sourceDir;
export const publicKeyFile = path.join(sourceDir, 'keys', 'updater-dev.pub');

export interface Answer {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  text: string;
  body: Buffer;
  json(): any;
}

export interface RequestOptions {
  headers?: Record<string, string>;
  /** An object is sent as JSON with its content type; a string as it is. */
  body?: unknown;
}

export class Service {
  readonly #exited: Promise<number | null>;

  constructor(readonly origin: string, private readonly child: ChildProcess, private readonly output: { stderr: string }) {
    this.#exited = child.exitCode !== null ? Promise.resolve(child.exitCode) : new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  }

  /** What the service wrote on stderr so far. */
  get stderr(): string {
    return this.output.stderr;
  }

  request(method: string, target: string, options: RequestOptions = {}): Promise<Answer> {
    const headers: Record<string, string> = { ...options.headers };
    let payload: string | undefined;
    if (typeof options.body === 'string') payload = options.body;
    else if (options.body !== undefined) {
      payload = JSON.stringify(options.body);
      headers['Content-Type'] ??= 'application/json';
    }
    return new Promise((resolve, reject) => {
      const req = https.request(`${this.origin}${target}`, { method, headers, agent }, (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('error', reject);
        res.on('end', () => {
          const body = Buffer.concat(chunks);
          const text = body.toString('utf8');
          resolve({ status: res.statusCode!, headers: res.headers, text, body, json: () => JSON.parse(text) });
        });
      });
      req.on('error', reject);
      req.end(payload);
    });
  }

  post(target: string, body: unknown, headers: Record<string, string> = {}): Promise<Answer> {
    return this.request('POST', target, { body, headers });
  }

  control(method: string, route: string, body?: unknown): Promise<Answer> {
    return this.request(method, `/__control${route}`, body === undefined ? {} : { body });
  }

  /** A signed-in token straight from the control interface. */
  async token(ttlSeconds?: number): Promise<string> {
    const answer = await this.control('POST', '/token', ttlSeconds === undefined ? {} : { ttlSeconds });
    return answer.json().accessToken;
  }

  /** SIGTERM, as a service manager stops it; resolves with the exit code. */
  stop(): Promise<number | null> {
    this.child.kill('SIGTERM');
    return this.#exited;
  }
}

export interface StartOptions {
  /** --dev: the control interface, approval without a passphrase. On unless a test needs it off. */
  dev?: boolean;
  /** --quiet: no request log on stderr. On unless a test reads the log. */
  quiet?: boolean;
}

function spawnService(args: string[], options: StartOptions): { child: ChildProcess; output: { stderr: string } } {
  const main = path.resolve(__dirname, '../src/main.js');
  const dev = (options.dev ?? true) ? ['--dev'] : [];
  const quiet = (options.quiet ?? true) ? ['--quiet'] : [];
  const child = spawn(process.execPath, [main, '--port', '0', ...quiet, ...dev, '--tls-dir', caDir, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  after(() => child.kill('SIGTERM'));
  const output = { stderr: '' };
  child.stderr!.on('data', (c: Buffer) => (output.stderr += c.toString()));
  return { child, output };
}

/** A service instance on a free port, stopped when the test file ends. */
export async function startService(args: string[] = [], options: StartOptions = {}): Promise<Service> {
  const { child, output } = spawnService(args, options);
  const origin = await new Promise<string>((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no origin within 10 s; stderr: ${output.stderr}`)), 10_000);
    child.stdout!.on('data', (c: Buffer) => {
      out += c.toString();
      const line = out.split('\n');
      if (line.length > 1) {
        clearTimeout(timer);
        resolve(line[0]!);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`service exited with ${code}: ${output.stderr}`));
    });
  });
  return new Service(origin, child, output);
}

/** A start that must be refused: the exit code and stderr of a service that never printed its origin. */
export async function refusedStart(args: string[], options: StartOptions = {}): Promise<{ code: number | null; stderr: string }> {
  const { child, output } = spawnService(args, options);
  let stdout = '';
  child.stdout!.on('data', (c: Buffer) => (stdout += c.toString()));
  const code = await new Promise<number | null>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`still running after 10 s; stdout: ${stdout}`)), 10_000);
    child.on('exit', (c) => {
      clearTimeout(timer);
      resolve(c);
    });
  });
  if (stdout !== '') throw new Error(`the service started (${stdout.trim()}) and then exited with ${code}`);
  return { code, stderr: output.stderr };
}

export function tempDir(): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dev-service-test-'));
  after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The decoded payload of a JWT. */
export function jwtPayload(token: string): Record<string, unknown> {
  return JSON.parse(Buffer.from(token.split('.')[1]!, 'base64url').toString('utf8'));
}

/** POST /device as the verification page's form sends it. */
export function submitDeviceForm(svc: Service, fields: Record<string, string>): Promise<Answer> {
  return svc.request('POST', '/device', {
    body: new URLSearchParams(fields).toString(),
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
  });
}

/** A device's sign-in from start to tokens, approved on the verification page with `passphrase`. */
export async function signInWithPassphrase(svc: Service, deviceId: string, passphrase: string): Promise<{ accessToken: string; refreshToken: string }> {
  const flow = (await svc.post('/auth/device/start', { deviceId }, { 'X-Device-Id': deviceId })).json();
  const approved = await submitDeviceForm(svc, { user_code: flow.userCode, passphrase });
  if (approved.status !== 200) throw new Error(`approval refused with ${approved.status}: ${approved.text}`);
  const polled = (await svc.post('/auth/device/poll', { deviceCode: flow.deviceCode }, { 'X-Device-Id': deviceId })).json();
  if (polled.status !== 'approved') throw new Error(`poll answered ${JSON.stringify(polled)}`);
  return { accessToken: polled.accessToken, refreshToken: polled.refreshToken };
}
