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
  constructor(readonly origin: string, private readonly child: ChildProcess) {}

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

  stop(): void {
    this.child.kill('SIGTERM');
  }
}

/** A service instance on a free port, stopped when the test file ends. */
export async function startService(args: string[] = []): Promise<Service> {
  const main = path.resolve(__dirname, '../src/main.js');
  const child = spawn(process.execPath, [main, '--port', '0', '--quiet', '--dev', '--tls-dir', caDir, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  after(() => child.kill('SIGTERM'));
  let stderr = '';
  child.stderr!.on('data', (c: Buffer) => (stderr += c.toString()));
  const origin = await new Promise<string>((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`no origin within 10 s; stderr: ${stderr}`)), 10_000);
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
      reject(new Error(`service exited with ${code}: ${stderr}`));
    });
  });
  return new Service(origin, child);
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
