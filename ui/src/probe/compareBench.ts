// The word comparison measured in the page's own engine. Two cases: two unrelated texts of 20,000
// characters (the longest search there is) and rewrites of about 2,000 characters with about one
// word in ten changed (the usual case). The unrelated pair comes first, on a page that has settled
// since it started, with a pause before and after its first comparison in which the benchmark reads
// the web process's memory; the page keeps the garbage of nothing else by then.
import { compareWords } from '../compare';
import { editedPair, englishText } from './compareTexts';

type Report = (message: string) => Promise<unknown>;

const EDITED_PAIRS = 10;
const WARM_UP = 300;
const BATCHES = 41;
const BATCH = 50;
const WORST_RUNS = 5;
const MEMORY_PAUSE_MS = 1500;
const CPU_PAUSE_MS = 500;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
}

// Keeps the results in use, so that no engine can drop a comparison whose result is unused.
let sink = 0;

function timed(oldText: string, newText: string): number {
  const start = performance.now();
  sink += compareWords(oldText, newText)?.length ?? -1;
  return performance.now() - start;
}

export async function benchCompare(report: Report): Promise<void> {
  const oldText = englishText(1, 20_000);
  const newText = englishText(2, 20_000);
  await pause(MEMORY_PAUSE_MS);
  await report(`compare worst ready ${oldText.length} ${newText.length}`);
  await pause(MEMORY_PAUSE_MS);
  const first = timed(oldText, newText);
  await report(`compare worst first ${first.toFixed(1)}`);
  await pause(MEMORY_PAUSE_MS);

  const pairs = Array.from({ length: EDITED_PAIRS }, (_, i) => editedPair(1000 + i, 2000, 0.1));
  let next = 0;
  const once = () => {
    const [a, b] = pairs[next++ % EDITED_PAIRS];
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
  const chars = pairs.reduce((sum, [a]) => sum + a.length, 0) / EDITED_PAIRS;
  await report(
    `compare edited_ms ${median(means).toFixed(4)} edited_min ${Math.min(...means).toFixed(4)} ` +
      `edited_max ${Math.max(...means).toFixed(4)} edited_runs ${BATCHES * BATCH} edited_chars ${chars.toFixed(0)}`,
  );

  const times = Array.from({ length: WORST_RUNS }, () => timed(oldText, newText));
  await report(
    `compare worst_ms ${median(times).toFixed(1)} worst_min ${Math.min(...times).toFixed(1)} ` +
      `worst_max ${Math.max(...times).toFixed(1)} worst_runs ${WORST_RUNS} worst_first ${first.toFixed(1)} sink ${sink}`,
  );
}
