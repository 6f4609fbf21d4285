import { storeOps } from './operations';

/**
 * A named key-value store of JSON values kept by the host. Changes live in the host's memory until
 * save() writes the file (the host also saves every open store when the app exits in order).
 * Every method rejects with the host's plain text, or the bridge's own failure (operations.ts).
 */
export class Store {
  private constructor(readonly rid: number) {}

  /** Opens the store file (a relative name such as "settings.json"); the same file gives the same handle. */
  static async load(path: string): Promise<Store> {
    const rid = await storeOps.load(path);
    if (typeof rid !== 'number') throw `${storeOps.load.op} answered ${JSON.stringify(rid)}, not a store handle`;
    return new Store(rid);
  }

  /** The value, or undefined when the key is absent (a stored null stays null). */
  async get<T>(key: string): Promise<T | undefined> {
    const answer = await storeOps.get(this.rid, key);
    // The host answers [value, exists].
    if (!Array.isArray(answer) || answer.length !== 2 || typeof answer[1] !== 'boolean')
      throw `${storeOps.get.op} answered ${JSON.stringify(answer)}, not [value, exists]`;
    return answer[1] ? (answer[0] as T) : undefined;
  }

  /** Replaces any earlier value; undefined is stored as null. */
  set(key: string, value: unknown): Promise<void> {
    return storeOps.set(this.rid, key, value ?? null);
  }

  /** Whether the key was present. */
  delete(key: string): Promise<boolean> {
    return storeOps.delete(this.rid, key);
  }

  /** The keys present, in order of name. */
  keys(): Promise<string[]> {
    return storeOps.keys(this.rid);
  }

  save(): Promise<void> {
    return storeOps.save(this.rid);
  }
}
