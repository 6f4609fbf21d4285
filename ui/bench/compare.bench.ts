// The word comparison under Node, on the texts the page measures (src/probe/compareBench.ts).
import { bench, describe } from 'vitest';
import { compareWords } from '../src/compare';
import { editedPair, englishText } from '../src/probe/compareTexts';

const edited = Array.from({ length: 10 }, (_, i) => editedPair(1000 + i, 2000, 0.1));
let next = 0;
const unrelated: [string, string] = [englishText(1, 20_000), englishText(2, 20_000)];
const pastBound: [string, string] = [englishText(1, 40_000), englishText(2, 40_000)];

describe('compareWords', () => {
  bench('2,000 characters, ~10 % of the words changed', () => {
    const [a, b] = edited[next++ % edited.length];
    compareWords(a, b);
  });
  bench('20,000 characters, unrelated texts', () => {
    compareWords(unrelated[0], unrelated[1]);
  }, { iterations: 5 });
  bench('40,000 characters, unrelated texts: to the bound, too different', () => {
    if (compareWords(pastBound[0], pastBound[1]) !== null) throw new Error('the search did not stop at its bound');
  }, { iterations: 5 });
});
