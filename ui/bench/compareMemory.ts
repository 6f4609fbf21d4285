// One comparison of two unrelated texts in a Node process of its own, for its memory: the resident set
// before, and the kernel's peak resident set during it (reset first). bench/compare.py bundles this
// file and runs it with the case's name; it prints one line of JSON.
import { readFileSync, writeFileSync } from 'node:fs';
import { compareWords } from '../src/compare';
import { englishText } from '../src/probe/compareTexts';

const CASES: Record<string, number> = { worst: 20_000, bound: 40_000 };

function statusMb(field: string): number {
  const line = readFileSync('/proc/self/status', 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
  return line ? Number(line[1]) / 1024 : NaN;
}

const name = process.argv[2] ?? '';
const chars = CASES[name];
if (chars === undefined) throw new Error(`no case named "${name}" (${Object.keys(CASES).join(', ')})`);
const [oldText, newText] = [englishText(1, chars), englishText(2, chars)];
(globalThis as { gc?: () => void }).gc?.();
const before = statusMb('VmRSS');
let reset = true;
try {
  writeFileSync('/proc/self/clear_refs', '5');
} catch {
  reset = false;
}
const start = performance.now();
const parts = compareWords(oldText, newText);
const ms = performance.now() - start;
const peak = reset ? statusMb('VmHWM') : NaN;
console.log(JSON.stringify({ name, chars, ms, before, peak, parts: parts?.length ?? null }));
