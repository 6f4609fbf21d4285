// The shortest edit script between two lists of token ids: the forward O(ND) search over the edit
// graph, with its own tie-breaks, within a bound on its work.
//
// Its time and its trace grow with the square of the edit length, so two long unrelated texts cost
// seconds and gigabytes. The search therefore counts its work, the diagonals it visits plus the
// tokens it slides over, and gives up past a bound: two unrelated texts of 20,000 characters take
// some 22 million, texts with few changes far less however long they are. The trace holds a byte
// per diagonal visited, so the bound holds its memory too.
//
// Rather than carrying a list of steps with every path, each pass D stores one byte per diagonal it
// visits: the step its path took (insertion or deletion) and how far it slid along equal tokens
// after it. The winning path is then rebuilt backwards from its end: at (D, k) with old position x,
// the slide started at x - slide, and the step came from diagonal k + 1 (insertion) or k - 1
// (deletion) of pass D - 1.
//
// Pass D only ever reads diagonals that pass D - 1 visited, or diagonals no pass has visited: the
// lower bound is set just above a path that has reached the end of the new list, and the next pass
// always extends that path by one step to a path that is still at that end, raising the bound again
// (the upper bound likewise), so both bounds keep the parity of the pass and every pass starts on a
// diagonal the previous one left next to it.

/** A run of steps of one kind: unchanged (both lists), added (new list only) or removed (old only). */
export interface Run {
  count: number;
  added: boolean;
  removed: boolean;
}

/** A diagonal with no path: too far along either list for any step from it to be usable. */
const NONE = 0x3fffffff;
/** A cell whose slide is too long for its byte; the slide is kept aside. */
const LONG = 0xff;
// Passes are stored in chunks so that the trace never needs to be copied to grow.
const CHUNK = 1 << 22;

interface Trace {
  chunks: Uint8Array[];
  /** Per pass: its chunk, its offset in that chunk and its first diagonal. */
  chunkOf: Int32Array;
  offsetOf: Int32Array;
  firstOf: Int32Array;
  /** Slides of LONG cells, by pass and diagonal. */
  long: Map<number, number>;
}

/** The most work a search does before it answers that the lists are too different. */
export const MAX_SEARCH_WORK = 32_000_000;

export interface SearchOptions {
  /** Work allowed; MAX_SEARCH_WORK when absent. */
  budget?: number;
  /** How many diagonals a piece of the trace holds (at least one pass's worth). */
  chunkCells?: number;
}

/** The runs from the old list to the new one, or null when the search would take more than its budget. */
export function shortestEdit(oldIds: Int32Array, newIds: Int32Array, options: SearchOptions = {}): Run[] | null {
  const { budget = MAX_SEARCH_WORK, chunkCells = CHUNK } = options;
  const N = oldIds.length;
  const M = newIds.length;
  // Each list ends in a value that no token has and that differs from the other's, so that a slide
  // stops at the end of either list without a bound check.
  const a = new Int32Array(N + 1);
  a.set(oldIds);
  a[N] = -1;
  const b = new Int32Array(M + 1);
  b.set(newIds);
  b[M] = -2;

  // The first slide: the common prefix.
  let x0 = -1;
  while (a[x0 + 1] === b[x0 + 1]) x0++;
  if (x0 + 1 >= N && x0 + 1 >= M) return x0 >= 0 ? [{ count: x0 + 1, added: false, removed: false }] : [];

  // The trace starts small, for the many short comparisons, and doubles as the search goes on.
  let chunk = new Uint8Array(Math.min(chunkCells, 1024));
  let used = 0;
  const trace: Trace = {
    chunks: [chunk],
    chunkOf: new Int32Array(64),
    offsetOf: new Int32Array(64),
    firstOf: new Int32Array(64),
    long: new Map(),
  };
  const width = N + M + 3;

  // Best old position per diagonal k, at v[k + offset]; diagonals outside -M..N never hold a path.
  const offset = M + 1;
  const v = new Int32Array(width).fill(NONE);
  v[offset] = x0;
  // No bound at first: below -D and above N every diagonal is out of reach anyway.
  let lower = -(N + M + 2);
  let upper = N;
  let work = 0;

  for (let D = 1; D <= N + M; D++) {
    let k = Math.max(lower, -D);
    // Diagonals below -M have no path and give none: skip them, keeping the pass's parity.
    if (k < -M) k += (-M - k + 1) & ~1;
    const last = Math.min(upper, D);
    const room = last >= k ? ((last - k) >> 1) + 1 : 0;
    // Checked before the pass's cells are taken, so that the trace never outgrows the budget.
    work += room;
    if (work > budget) return null;
    if (used + room > chunk.length) {
      chunk = new Uint8Array(Math.max(room, Math.min(chunkCells, chunk.length * 2)));
      trace.chunks.push(chunk);
      used = 0;
    }
    if (D === trace.chunkOf.length) {
      trace.chunkOf = grown(trace.chunkOf);
      trace.offsetOf = grown(trace.offsetOf);
      trace.firstOf = grown(trace.firstOf);
    }
    trace.chunkOf[D] = trace.chunks.length - 1;
    trace.offsetOf[D] = used;
    trace.firstOf[D] = k;
    // The upper bound is read again at every diagonal: once a path has reached the end of the old
    // list, the diagonals beyond it in this pass are never read again. Diagonal k is v[i], i = k + offset.
    const stop = Math.min(D, upper);
    for (let i = k + offset; k <= stop && k <= upper; k += 2, i += 2) {
      const del = v[i - 1];
      const ins = v[i + 1];
      const canDel = del + 1 < N;
      // Equal positions choose the deletion.
      const insert = ins - k < M && (!canDel || del < ins);
      if (!insert && !canDel) {
        // No path here in this pass: the diagonal's earlier path is dropped, not kept.
        v[i] = NONE;
        used++;
        continue;
      }
      const start = insert ? ins : del + 1;
      let x = start;
      let y = x - k;
      while (a[x + 1] === b[y + 1]) {
        x++;
        y++;
      }
      const slide = x - start;
      work += slide;
      if (slide < 127) chunk[used++] = (slide << 1) | (insert ? 1 : 0);
      else {
        chunk[used++] = LONG;
        trace.long.set(D * width + i, (slide << 1) | (insert ? 1 : 0));
      }
      const endOld = x + 1 >= N;
      const endNew = y + 1 >= M;
      if (endOld && endNew) return backtrack(trace, D, k, x, width, offset);
      v[i] = x;
      if (endOld && k - 1 < upper) upper = k - 1;
      if (endNew && k + 1 > lower) lower = k + 1;
    }
  }
  // Not reached: the path along the edges of the graph ends within N + M passes.
  return [];
}

function grown(array: Int32Array): Int32Array<ArrayBuffer> {
  const bigger = new Int32Array(array.length * 2);
  bigger.set(array);
  return bigger;
}

function backtrack(trace: Trace, D: number, k: number, x: number, width: number, offset: number): Run[] {
  // Backwards, per pass: the step taken and the slide after it.
  const slides = new Int32Array(D + 1);
  const added = new Uint8Array(D + 1);
  for (let d = D; d >= 1; d--) {
    let cell = trace.chunks[trace.chunkOf[d]][trace.offsetOf[d] + ((k - trace.firstOf[d]) >> 1)];
    if (cell === LONG) cell = trace.long.get(d * width + k + offset) ?? 0;
    const slide = cell >> 1;
    slides[d] = slide;
    added[d] = cell & 1;
    if (cell & 1) {
      x -= slide;
      k += 1;
    } else {
      x -= slide + 1;
      k -= 1;
    }
  }
  slides[0] = x + 1;

  const runs: Run[] = [];
  if (slides[0] > 0) runs.push({ count: slides[0], added: false, removed: false });
  for (let d = 1; d <= D; d++) {
    const isAdd = added[d] === 1;
    const lastRun = runs[runs.length - 1];
    if (lastRun && lastRun.added === isAdd && lastRun.removed === !isAdd) lastRun.count++;
    else runs.push({ count: 1, added: isAdd, removed: !isAdd });
    if (slides[d] > 0) runs.push({ count: slides[d], added: false, removed: false });
  }
  return runs;
}
