import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import type { ManifestForm } from './options.js';
import { compareSemVer, parseSemVer, type SemVer } from './semver.js';

/**
 * A release is a folder of the releases folder, named after its version, holding release.json:
 *   { "notes": "...", "pub_date": "2025-01-31T12:00:00Z", "installers": { "<platform key>": "<file>" } }
 * where each file lies beside release.json, with its minisign signature as <file>.minisig when the
 * release was signed where it was built (make windows-installer); the service signs the others.
 */
export interface Release {
  version: string;
  semver: SemVer;
  dir: string;
  notes: string | null;
  pubDate: string | null;
  installers: Array<[key: string, file: string]>;
}

export class ReleaseError extends Error {}

export class Releases {
  constructor(
    private readonly dir: string | null,
    private readonly signer: InstallerSigner,
  ) {}

  /** Read on every call, so that a release dropped into the folder is served without a restart. */
  async all(): Promise<Release[]> {
    if (this.dir === null) return [];
    let entries: fs.Dirent[];
    try {
      entries = await fs.promises.readdir(this.dir, { withFileTypes: true });
    } catch (e) {
      throw new ReleaseError(`releases folder ${this.dir}: ${(e as Error).message}`);
    }
    const releases: Release[] = [];
    for (const entry of entries) {
      const semver = entry.isDirectory() ? parseSemVer(entry.name) : null;
      if (semver) releases.push(await readRelease(path.join(this.dir, entry.name), entry.name, semver));
    }
    return releases.sort((a, b) => compareSemVer(a.semver, b.semver));
  }

  async newest(): Promise<Release | null> {
    return (await this.all()).at(-1) ?? null;
  }

  async find(version: string): Promise<Release | null> {
    return (await this.all()).find((r) => r.version === version) ?? null;
  }

  /** The manifest for a client on target-arch, or null when this release has no installer for it. */
  async manifest(release: Release, origin: string, form: ManifestForm, target: string, arch: string): Promise<object | null> {
    const head = { version: release.version, notes: release.notes, pub_date: release.pubDate };
    const entry = async (file: string) => ({
      url: `${origin}/releases/${encodeURIComponent(release.version)}/${encodeURIComponent(file)}`,
      signature: await this.signer.signature(path.join(release.dir, file), release.version),
    });
    if (form === 'static') {
      const platforms: Record<string, { url: string; signature: string }> = {};
      for (const [key, file] of release.installers) platforms[key] = await entry(file);
      return { ...head, platforms };
    }
    // The most specific key first, as the client looks for "<target>-<arch>-<kind>" before "<target>-<arch>".
    const base = `${target}-${arch}`;
    const chosen = release.installers.find(([key]) => key.startsWith(`${base}-`)) ?? release.installers.find(([key]) => key === base);
    return chosen ? { ...head, ...(await entry(chosen[1])) } : null;
  }
}

async function readRelease(dir: string, version: string, semver: SemVer): Promise<Release> {
  const fail = (why: string) => new ReleaseError(`release ${version}: ${why}`);
  let meta: { notes?: unknown; pub_date?: unknown; installers?: unknown };
  try {
    meta = JSON.parse(await fs.promises.readFile(path.join(dir, 'release.json'), 'utf8'));
  } catch (e) {
    throw fail(`release.json: ${(e as Error).message}`);
  }
  const installers = meta.installers;
  if (installers === null || typeof installers !== 'object' || Array.isArray(installers)) throw fail('"installers" must be an object');
  const list = Object.entries(installers as Record<string, unknown>).map(([key, file]): [string, string] => {
    // White space would split the file name in the signature's trusted comment.
    if (typeof file !== 'string' || file === '' || file !== path.basename(file) || file.startsWith('.') || /\s/.test(file)) {
      throw fail(`installer ${key}: "${String(file)}" is not a file name`);
    }
    if (!fs.statSync(path.join(dir, file), { throwIfNoEntry: false })?.isFile()) throw fail(`installer ${file} is missing`);
    return [key, file];
  });
  const text = (v: unknown) => (typeof v === 'string' ? v : null);
  return { version, semver, dir, notes: text(meta.notes), pubDate: text(meta.pub_date), installers: list };
}

const run = promisify(execFile);

/**
 * Signs installers with the real minisign tool; each signature is made once per file version. The trusted
 * comment names the file and the release's version, so that a client can tell an older build (or
 * another file) offered in a newer one's place from the one it was offered.
 */
export class InstallerSigner {
  readonly #dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-dev-service-'));
  readonly #cache = new Map<string, { stamp: string; signature: string }>();
  #next = 0;

  constructor(private readonly secretKeyFile: string | null) {}

  /** The base64 text of the installer's .minisig file, as the manifest carries it. */
  async signature(file: string, version: string): Promise<string> {
    // Served as it is: the client checks it, and a release signed elsewhere needs no key here.
    const own = await fs.promises.readFile(`${file}.minisig`).catch((e: NodeJS.ErrnoException) => {
      if (e.code === 'ENOENT') return null;
      throw new ReleaseError(`${path.basename(file)}.minisig: ${e.message}`);
    });
    if (own !== null) return own.toString('base64');
    if (this.secretKeyFile === null) throw new ReleaseError('no signing key: start the service with --signing-key');
    const stat = await fs.promises.stat(file);
    const comment = `file:${path.basename(file)} version:${version}`;
    const stamp = `${stat.size}:${stat.mtimeMs}:${comment}`;
    const cached = this.#cache.get(file);
    if (cached?.stamp === stamp) return cached.signature;
    const out = path.join(this.#dir, `${this.#next++}.minisig`);
    try {
      await run('minisign', ['-S', '-s', this.secretKeyFile, '-m', file, '-x', out, '-t', comment]);
    } catch (e) {
      const err = e as NodeJS.ErrnoException & { stderr?: string };
      throw new ReleaseError(err.code === 'ENOENT' ? 'minisign is not installed' : `minisign failed: ${err.stderr ?? err.message}`);
    }
    const signature = (await fs.promises.readFile(out)).toString('base64');
    await fs.promises.rm(out, { force: true });
    this.#cache.set(file, { stamp, signature });
    return signature;
  }

  dispose(): void {
    fs.rmSync(this.#dir, { recursive: true, force: true });
  }
}
