import { describe, expect, it } from 'vitest';
import { englishText } from '../probe/compareTexts';
import { compareWords, type DiffPart } from './index';
import { Interner, joinTokens, tokenize } from './tokens';

// Parts written as in a review: '-x' removed, '+x' added, 'x' unchanged.
const show = (parts: DiffPart[] | null) => parts!.map((p) => (p.removed ? '-' : p.added ? '+' : '') + p.value);

function tokenTexts(text: string): string[] {
  const tokens = tokenize(text, new Interner());
  return Array.from({ length: tokens.length }, (_, i) =>
    tokens.text.slice(i === 0 ? 0 : tokens.coreEnd[i - 1], i === tokens.length - 1 ? text.length : tokens.coreStart[i + 1]),
  );
}

describe('compareWords', () => {
  it.each([
    ['a b c', 'a c', ['a ', '-b ', 'c']],
    ['a c', 'a b c', ['a ', '+b ', 'c']],
    ['a b c', 'a x c', ['a ', '-b', '+x', ' c']],
    ['Hello, world', 'Hello world', ['Hello', '-,', ' world']],
    ['Hello', 'hello', ['-Hello', '+hello']],
    ['a b', 'a  b', ['a  b']],
    ['The quick brown fox', 'The fast brown fox jumps', ['The ', '-quick', '+fast', ' brown fox ', '+jumps']],
    ['x y', 'y x', ['-x ', 'y ', '+x']],
    ['  lead', 'lead', ['lead']],
    ['i has a apple.', 'I have an apple.', ['-i has a', '+I have an', ' apple.']],
  ])('%j against %j', (oldText, newText, parts) => {
    expect(show(compareWords(oldText, newText))).toEqual(parts);
  });

  it('gives one unchanged part with the new text for equal texts', () => {
    expect(compareWords('Same text, twice.', 'Same text, twice.')).toEqual([
      { value: 'Same text, twice.', added: false, removed: false, count: 5 },
    ]);
  });

  it('handles empty texts', () => {
    expect(compareWords('', '')).toEqual([]);
    expect(compareWords('', ' new text ')).toEqual([{ value: ' new text ', added: true, removed: false, count: 2 }]);
    expect(compareWords('old text', '')).toEqual([{ value: 'old text', added: false, removed: true, count: 2 }]);
  });

  it('counts tokens in each part', () => {
    expect(compareWords('a b c d', 'a x y d')!.map((p) => p.count)).toEqual([1, 2, 2, 1]);
  });

  it('compares Cyrillic and CJK one letter at a time', () => {
    expect(show(compareWords('кот', 'кит'))).toEqual(['к', '-о', '+и', 'т']);
    expect(show(compareWords('日本語', '日本人'))).toEqual(['日本', '-語', '+人']);
  });

  it('keeps a character outside the basic plane whole', () => {
    expect(show(compareWords('a 😀 b', 'a 😁 b'))).toEqual(['a ', '-😀', '+😁', ' b']);
  });

  it('keeps the new text when the parts not removed are read in order', () => {
    const oldText = 'Teh  quick, brown\tfox jumpd over\nthe dog.';
    const newText = ' The quick brown fox\u00a0jumped over the lazy dog!\n';
    const parts = compareWords(oldText, newText)!;
    expect(parts.filter((p) => !p.removed).map((p) => p.value).join('')).toBe(newText);
    // The old side comes back up to whitespace.
    const strip = (text: string) => text.replace(/\s+/g, '');
    expect(strip(parts.filter((p) => !p.added).map((p) => p.value).join(''))).toBe(strip(oldText));
  });
});

describe('the bound on the search', () => {
  const newSide = (parts: DiffPart[] | null) => parts!.filter((p) => !p.removed).map((p) => p.value).join('');

  it('still compares two unrelated texts of 20,000 characters', () => {
    const [oldText, newText] = [englishText(1, 20_000), englishText(2, 20_000)];
    expect(newSide(compareWords(oldText, newText))).toBe(newText);
  });

  it('answers "too different" for two unrelated texts of 40,000 characters', () => {
    expect(compareWords(englishText(1, 40_000), englishText(2, 40_000))).toBeNull();
  });

  it('bounds the search, not the texts: 400,000 characters with a few changes compare', () => {
    const oldText = englishText(3, 400_000);
    const newText = `Fresh start. ${oldText.slice(0, 200_000)} An aside. ${oldText.slice(200_000).replace('the', 'a')}!`;
    expect(newSide(compareWords(oldText, newText))).toBe(newText);
  });
});

describe('tokenize', () => {
  it.each([
    ["Hello,  world!  It's ok", ['Hello', ',  ', '  world', '!  ', '  It', "'", 's ', ' ok']],
    ['  a', ['  a']],
    ['a , b', ['a ', ' , ', ' b']],
    ['', []],
    [' \t\n', [' \t\n']],
    ['naïve_café\u00ad2', ['naïve_café\u00ad2']],
    ['Ωμέγα', ['Ω', 'μ', 'έ', 'γ', 'α']],
    ['x😀y', ['x', '😀', 'y']],
  ])('%j', (text, tokens) => {
    expect(tokenTexts(text)).toEqual(tokens);
  });

  it('gives the text back when its tokens are joined', () => {
    for (const text of ['', '   ', '  lead and trail  ', 'a\u3000b\ufeff,c\r\nd', "It's 中文 😀!"]) {
      const tokens = tokenize(text, new Interner());
      expect(joinTokens(tokens, 0, tokens.length)).toBe(text);
    }
  });

  it('gives equal ids to tokens equal up to surrounding whitespace', () => {
    const intern = new Interner();
    const a = tokenize('x  word\t', intern);
    const b = tokenize('\nword', intern);
    expect(a.ids[1]).toBe(b.ids[0]);
    expect(a.ids[0]).not.toBe(b.ids[0]);
  });
});
