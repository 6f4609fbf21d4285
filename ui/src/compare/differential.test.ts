// The fast module against the plain reference on many random pairs. Small vocabularies make ties
// and repeated tokens frequent, which is where the search's tie-breaks and the whitespace rules
// show; the second text is often an edit of the first, as a rewrite is.
import { describe, expect, it } from 'vitest';
import { refCompareWords, refJoin, refTokenize } from '../test/compareReference';
import { compareWords } from './index';
import { shortestEdit } from './search';
import { Interner, joinTokens, tokenize } from './tokens';

function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    // mulberry-style 32-bit mix
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

const WORDS = ['a', 'b', 'c', 'ab', 'the', 'The', 'é', 'ẞx', '42', 'a_b', 'soft\u00adhyphen'];
const OTHERS = [',', '.', '!', "'", '-', 'ж', 'Ω', '中', '😀', '\ud800', '×'];
const SPACES = [' ', ' ', ' ', '  ', '\t', '\n', '\r\n', '\u00a0', '\u2003', '\u3000', '\ufeff', ' \n '];

function generator(rand: () => number) {
  const pick = <T,>(list: T[]) => list[Math.floor(rand() * list.length)];
  const pieces = (n: number) => {
    const out: string[] = [];
    for (let i = 0; i < n; i++) {
      const r = rand();
      out.push(r < 0.55 ? pick(WORDS) : r < 0.75 ? pick(OTHERS) : pick(SPACES));
      if (rand() < 0.6) out.push(pick(SPACES));
    }
    return out;
  };
  const text = (list: string[]) => (rand() < 0.2 ? pick(SPACES) : '') + list.join('') + (rand() < 0.2 ? pick(SPACES) : '');
  return (): [string, string] => {
    const old = pieces(Math.floor(rand() * 16));
    if (rand() < 0.4) return [text(old), text(pieces(Math.floor(rand() * 16)))];
    // An edit of the old text: pieces replaced, dropped or added here and there.
    const edited: string[] = [];
    for (const piece of old) {
      const r = rand();
      if (r < 0.12) continue;
      if (r < 0.24) edited.push(...pieces(1));
      else edited.push(piece);
      if (rand() < 0.1) edited.push(...pieces(1 + Math.floor(rand() * 2)));
    }
    return [text(old), text(edited)];
  };
}

describe('compareWords against the plain reference', () => {
  it('gives the same parts on thousands of random pairs', () => {
    const next = generator(random(20261216));
    for (let i = 0; i < 6000; i++) {
      const [oldText, newText] = next();
      const parts = compareWords(oldText, newText)!;
      const expected = refCompareWords(oldText, newText);
      // Compared as text first: a full matcher on every pair would be most of the run time.
      if (JSON.stringify(parts) !== JSON.stringify(expected)) expect([oldText, newText, parts]).toEqual([oldText, newText, expected]);
      if (parts.filter((p) => !p.removed).map((p) => p.value).join('') !== newText) expect(parts).toBe(newText);
    }
  });

  it('tokenises and joins as the reference does', () => {
    const next = generator(random(7));
    for (let i = 0; i < 2000; i++) {
      const [text] = next();
      const tokens = tokenize(text, new Interner());
      const reference = refTokenize(text);
      expect(tokens.length).toBe(reference.length);
      expect(joinTokens(tokens, 0, tokens.length)).toBe(text);
      expect(refJoin(reference)).toBe(text);
      for (let from = 0; from < tokens.length; from++) {
        const to = from + 1 + Math.floor((tokens.length - from) / 2);
        expect(joinTokens(tokens, from, to)).toBe(refJoin(reference.slice(from, to)));
      }
    }
  });

  it('gives the same parts on longer texts with a long trace', () => {
    const rand = random(99);
    const words = ['alpha', 'beta', 'gamma', 'delta', ',', '.', 'the', 'of'];
    const make = (n: number) => Array.from({ length: n }, () => words[Math.floor(rand() * words.length)]).join(' ');
    for (let i = 0; i < 3; i++) {
      const oldText = make(200);
      const newText = make(200);
      expect(compareWords(oldText, newText)).toEqual(refCompareWords(oldText, newText));
    }
  });

  it('gives the same parts when positions need more than 16 bits', () => {
    const words = Array.from({ length: 70_000 }, (_, i) => `w${i % 97}`);
    const oldText = words.join(' ');
    words[10] = 'changed';
    words.splice(40_000, 3);
    words.push('end');
    const newText = words.join(' ');
    expect(compareWords(oldText, newText)).toEqual(refCompareWords(oldText, newText));
  });

  it('gives the same edit script however the trace is cut into pieces', () => {
    const rand = random(5);
    for (let i = 0; i < 300; i++) {
      const a = Int32Array.from({ length: Math.floor(rand() * 40) }, () => Math.floor(rand() * 4));
      const b = Int32Array.from({ length: Math.floor(rand() * 40) }, () => Math.floor(rand() * 4));
      expect(shortestEdit(a, b, { chunkCells: 1 })).toEqual(shortestEdit(a, b));
    }
  });
});
