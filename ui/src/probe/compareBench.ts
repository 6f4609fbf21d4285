// The word comparison measured in the page's own engine. Three cases: two unrelated texts of 20,000
// characters (the longest search that still gives parts), two unrelated texts of 40,000 characters
// (the search runs to its bound and answers that they are too different: the most a comparison
// costs), and rewrites of about 2,000 characters with about one word in ten changed (the usual
// case). The two unrelated pairs come first, on a page that has settled since it started, each with a
// pause before and after its first comparison in which the benchmark reads the web process's memory;
// the page keeps the garbage of nothing else by then.
import { compareWords } from '../compare';
import { editedPair, englishText } from './compareTexts';

type Report = (message: string) => Promise<unknown>;

const EDITED_PAIRS = 10;
const WARM_UP = 300;
const BATCHES = 41;
const BATCH = 50;
const LONG_RUNS = 5;
const MEMORY_PAUSE_MS = 1500;
const CPU_PAUSE_MS = 500;
/** The unrelated pairs, by their name in the reports: characters of each text. */
const UNRELATED = [
  ['worst', 20_000],
  ['bound', 40_000],
] as const;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
}

// Keeps the results in use, so that no engine can drop a comparison whose result is unused.
let sink = 0;

/** Milliseconds, and how many parts came (-1: too different). */
function timed(oldText: string, newText: string): [number, number] {
  const start = performance.now();
  const parts = compareWords(oldText, newText)?.length ?? -1;
  const ms = performance.now() - start;
  sink += parts;
  return [ms, parts];
}

export async function benchCompare(report: Report): Promise<void> {
  const pairs = UNRELATED.map(([name, chars]) => ({ name, texts: [englishText(1, chars), englishText(2, chars)] as const, first: 0 }));
  for (const pair of pairs) {
    const [oldText, newText] = pair.texts;
    await pause(MEMORY_PAUSE_MS);
    await report(`compare ${pair.name} ready ${oldText.length} ${newText.length}`);
    await pause(MEMORY_PAUSE_MS);
    const [ms, parts] = timed(oldText, newText);
    pair.first = ms;
    await report(`compare ${pair.name} first ${ms.toFixed(1)} parts ${parts}`);
    await pause(MEMORY_PAUSE_MS);
  }

  const edited = Array.from({ length: EDITED_PAIRS }, (_, i) => editedPair(1000 + i, 2000, 0.1));
  let next = 0;
  const once = () => {
    const [a, b] = edited[next++ % EDITED_PAIRS];
    sink += compareWords(a, b)?.length ?? -1;
  };
  for (let i = 0; i < WARM_UP; i++) once();
  // The benchmark reads the web process's processor time in the pauses around the batches.
  await report('compare edited start');
  await pause(CPU_PAUSE_MS);
  // The page's clock is coarse: each figure is the mean of a batch, and the median of the batches.
  const means: number[] = [];
  for (let b = 0; b < BATCHES; b++) {
    const start = performance.now();
    for (let i = 0; i < BATCH; i++) once();
    means.push((performance.now() - start) / BATCH);
  }
  await report('compare edited end');
  await pause(CPU_PAUSE_MS);
  const chars = edited.reduce((sum, [a]) => sum + a.length, 0) / EDITED_PAIRS;
  await report(
    `compare edited_ms ${median(means).toFixed(4)} edited_min ${Math.min(...means).toFixed(4)} ` +
      `edited_max ${Math.max(...means).toFixed(4)} edited_runs ${BATCHES * BATCH} edited_chars ${chars.toFixed(0)}`,
  );

  for (const pair of pairs) {
    const times = Array.from({ length: LONG_RUNS }, () => timed(...pair.texts)[0]);
    await report(
      `compare ${pair.name}_ms ${median(times).toFixed(1)} ${pair.name}_min ${Math.min(...times).toFixed(1)} ` +
        `${pair.name}_max ${Math.max(...times).toFixed(1)} ${pair.name}_runs ${LONG_RUNS} ` +
        `${pair.name}_first ${pair.first.toFixed(1)} sink ${sink}`,
    );
  }
}
