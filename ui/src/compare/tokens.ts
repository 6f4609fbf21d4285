// Word tokens of a text, kept as positions into the text rather than as strings.
//
// A token is a core (a run of word characters, or one other code point) with the whitespace on both
// sides of it, so the whitespace between two cores belongs to both tokens. That makes every token
// boundary a core boundary: token i runs from the end of core i - 1 (or the text's start) to the
// start of core i + 1 (or the text's end), and the tokens i..j joined together are the text between
// those two positions. A text of whitespace only is one token with an empty core.

export interface Tokens {
  /** Number of tokens. */
  length: number;
  /** Interned core of each token: equal ids mean equal tokens once whitespace is trimmed. */
  ids: Int32Array;
  coreStart: Int32Array;
  coreEnd: Int32Array;
  text: string;
}

// The whitespace of the page's scripting language, which is also what trimming removes.
export function isSpace(cp: number): boolean {
  if (cp <= 0x20) return cp === 0x20 || (cp >= 0x09 && cp <= 0x0d);
  if (cp < 0xa0) return false;
  return (
    cp === 0xa0 ||
    cp === 0x1680 ||
    (cp >= 0x2000 && cp <= 0x200a) ||
    cp === 0x2028 ||
    cp === 0x2029 ||
    cp === 0x202f ||
    cp === 0x205f ||
    cp === 0x3000 ||
    cp === 0xfeff
  );
}

function isWordChar(cp: number): boolean {
  if (cp < 0x80) {
    return (cp >= 0x61 && cp <= 0x7a) || (cp >= 0x41 && cp <= 0x5a) || (cp >= 0x30 && cp <= 0x39) || cp === 0x5f;
  }
  return (
    cp === 0xad ||
    (cp >= 0xc0 && cp <= 0xd6) ||
    (cp >= 0xd8 && cp <= 0xf6) ||
    (cp >= 0xf8 && cp <= 0x2c6) ||
    (cp >= 0x2c8 && cp <= 0x2d7) ||
    (cp >= 0x2de && cp <= 0x2ff) ||
    (cp >= 0x1e00 && cp <= 0x1eff)
  );
}

// The code point at i and its length in code units; a lone surrogate is a code point of its own.
function codePointAt(text: string, i: number): number {
  const c = text.charCodeAt(i);
  if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
    const d = text.charCodeAt(i + 1);
    if (d >= 0xdc00 && d <= 0xdfff) return ((c - 0xd800) << 10) + (d - 0xdc00) + 0x10000;
  }
  return c;
}

/** Gives each distinct core an id, straight from the texts' code units, so that no core becomes a string. */
export class Interner {
  private slots = new Int32Array(256);
  private readonly texts: string[] = [];
  // Per id: its text, where its core is there, and its hash (to grow the table without reading again).
  private textOf = new Int32Array(128);
  private startOf = new Int32Array(128);
  private endOf = new Int32Array(128);
  private hashOf = new Int32Array(128);
  size = 0;

  /** The id of text[start, end), given its hash. */
  id(text: string, textNo: number, start: number, end: number, hash: number): number {
    const mask = this.slots.length - 1;
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const entry = this.slots[slot];
      if (entry === 0) return this.insert(slot, textNo, start, end, hash);
      const id = entry - 1;
      if (this.endOf[id] - this.startOf[id] === end - start && this.same(id, text, start, end)) return id;
    }
  }

  /** Registers a text whose cores are about to be interned; its number. */
  add(text: string): number {
    this.texts.push(text);
    return this.texts.length - 1;
  }

  private insert(slot: number, textNo: number, start: number, end: number, hash: number): number {
    const id = this.size++;
    if (id === this.textOf.length) {
      this.textOf = grown(this.textOf);
      this.startOf = grown(this.startOf);
      this.endOf = grown(this.endOf);
      this.hashOf = grown(this.hashOf);
    }
    this.textOf[id] = textNo;
    this.startOf[id] = start;
    this.endOf[id] = end;
    this.hashOf[id] = hash;
    this.slots[slot] = id + 1;
    // At most half full, so that a probe ends soon.
    if (this.size * 2 > this.slots.length) this.rehash();
    return id;
  }

  private rehash(): void {
    this.slots = new Int32Array(this.slots.length * 2);
    const mask = this.slots.length - 1;
    for (let id = 0; id < this.size; id++) {
      let slot = this.hashOf[id] & mask;
      while (this.slots[slot] !== 0) slot = (slot + 1) & mask;
      this.slots[slot] = id + 1;
    }
  }

  private same(id: number, text: string, start: number, end: number): boolean {
    const other = this.texts[this.textOf[id]];
    for (let i = start, j = this.startOf[id]; i < end; i++, j++) if (text.charCodeAt(i) !== other.charCodeAt(j)) return false;
    return true;
  }
}

const hashStep = (hash: number, unit: number) => Math.imul(hash ^ unit, 0x01000193);
const HASH_START = 0x811c9dc5 | 0;

/** Splits text into tokens, giving each core an id from `intern` (shared by both texts compared). */
export function tokenize(text: string, intern: Interner): Tokens {
  const textNo = intern.add(text);
  const n = text.length;
  // About one core in five code units in prose; the arrays grow when a text has more.
  let starts: Int32Array = new Int32Array((n >> 2) + 16);
  let ends: Int32Array = new Int32Array(starts.length);
  let ids: Int32Array = new Int32Array(starts.length);
  let count = 0;
  let i = 0;
  while (i < n) {
    const cp = codePointAt(text, i);
    const width = cp > 0xffff ? 2 : 1;
    if (isSpace(cp)) {
      i += width;
      continue;
    }
    const start = i;
    let hash = hashStep(HASH_START, text.charCodeAt(i));
    if (width === 2) hash = hashStep(hash, text.charCodeAt(i + 1));
    i += width;
    if (isWordChar(cp)) {
      // Word characters are all in the basic plane.
      for (let c = text.charCodeAt(i); i < n && isWordChar(c); c = text.charCodeAt(++i)) hash = hashStep(hash, c);
    }
    if (count === starts.length) {
      starts = grown(starts);
      ends = grown(ends);
      ids = grown(ids);
    }
    starts[count] = start;
    ends[count] = i;
    ids[count] = intern.id(text, textNo, start, i, hash ^ (hash >>> 15));
    count++;
  }
  if (count === 0 && n > 0) {
    starts[0] = ends[0] = 0;
    ids[0] = intern.id(text, textNo, 0, 0, HASH_START);
    count = 1;
  }
  return { length: count, ids: ids.subarray(0, count), coreStart: starts, coreEnd: ends, text };
}

function grown(array: Int32Array): Int32Array<ArrayBuffer> {
  const bigger = new Int32Array(array.length * 2);
  bigger.set(array);
  return bigger;
}

/** The tokens from..to - 1 joined: the first keeps its leading whitespace, the others drop theirs. */
export function joinTokens(tokens: Tokens, from: number, to: number): string {
  const start = from === 0 ? 0 : tokens.coreEnd[from - 1];
  const end = to === tokens.length ? tokens.text.length : tokens.coreStart[to];
  return tokens.text.slice(start, end);
}
