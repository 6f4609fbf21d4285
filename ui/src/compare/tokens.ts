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

/** Splits text into tokens, giving each core an id from `intern` (shared by both texts compared). */
export function tokenize(text: string, intern: Map<string, number>): Tokens {
  const n = text.length;
  let starts = new Int32Array(Math.min(n, 1024) + 1);
  let ends = new Int32Array(starts.length);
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
    i += width;
    if (isWordChar(cp)) {
      // Word characters are all in the basic plane.
      while (i < n && isWordChar(text.charCodeAt(i))) i++;
    }
    if (count === starts.length) {
      const grownStarts = new Int32Array(count * 2);
      grownStarts.set(starts);
      starts = grownStarts;
      const grownEnds = new Int32Array(count * 2);
      grownEnds.set(ends);
      ends = grownEnds;
    }
    starts[count] = start;
    ends[count] = i;
    count++;
  }
  if (count === 0 && n > 0) {
    starts[0] = ends[0] = 0;
    count = 1;
  }
  const ids = new Int32Array(count);
  for (let t = 0; t < count; t++) {
    const core = text.slice(starts[t], ends[t]);
    let id = intern.get(core);
    if (id === undefined) {
      id = intern.size;
      intern.set(core, id);
    }
    ids[t] = id;
  }
  return { length: count, ids, coreStart: starts, coreEnd: ends, text };
}

/** The tokens from..to - 1 joined: the first keeps its leading whitespace, the others drop theirs. */
export function joinTokens(tokens: Tokens, from: number, to: number): string {
  const start = from === 0 ? 0 : tokens.coreEnd[from - 1];
  const end = to === tokens.length ? tokens.text.length : tokens.coreStart[to];
  return tokens.text.slice(start, end);
}
