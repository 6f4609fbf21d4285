// The shortest edit script between two lists of token ids: the forward O(ND) search over the edit
// graph, with its own tie-breaks, and no limit on time or edit length.
//
// Rather than carrying a list of steps with every path, each pass D stores the old position that each
// of its diagonals reached, in one typed array for the whole search. The winning path is then rebuilt
// backwards: at (D, k) the same choice between the two neighbouring diagonals of pass D - 1 is made
// again from the stored positions, which tells the step taken and how far the path slid after it.

/** A run of steps of one kind: unchanged (both lists), added (new list only) or removed (old only). */
export interface Run {
  count: number;
  added: boolean;
  removed: boolean;
}

/** A diagonal with no path. */
const NONE = -2;
// Passes are stored in chunks so that the trace never needs to be copied to grow.
const CHUNK = 1 << 20;

interface Trace {
  chunks: (Uint16Array | Int32Array)[];
  /** Per pass: its chunk, its offset in that chunk, its first diagonal and how many it visited. */
  chunkOf: Int32Array;
  offsetOf: Int32Array;
  firstOf: Int32Array;
  countOf: Int32Array;
}

/** `chunkCells` sets how many diagonals a piece of the trace holds (at least one pass's worth). */
export function shortestEdit(a: Int32Array, b: Int32Array, chunkCells = CHUNK): Run[] {
  const N = a.length;
  const M = b.length;

  // Slide from the start: the common prefix.
  let x0 = -1;
  while (x0 + 1 < N && x0 + 1 < M && a[x0 + 1] === b[x0 + 1]) x0++;
  if (x0 + 1 >= N && x0 + 1 >= M) return x0 >= 0 ? [{ count: x0 + 1, added: false, removed: false }] : [];

  // Positions are stored plus one, so that 0..N fits an unsigned cell and NONE is the top value.
  const small = N + 1 < 0xffff;
  const stored = small ? 0xffff : NONE;
  // Chunks start small, for the many short comparisons, and double up to chunkCells.
  let chunkSize = Math.min(chunkCells, 4096);
  const newChunk = (room: number) => {
    chunkSize = Math.max(room, Math.min(chunkCells, chunkSize * 2));
    return small ? new Uint16Array(chunkSize) : new Int32Array(chunkSize);
  };
  const passes = N + M + 1;
  const trace: Trace = {
    chunks: [small ? new Uint16Array(chunkSize) : new Int32Array(chunkSize)],
    chunkOf: new Int32Array(passes),
    offsetOf: new Int32Array(passes),
    firstOf: new Int32Array(passes),
    countOf: new Int32Array(passes),
  };
  let chunk = trace.chunks[0];
  let used = 1;
  chunk[0] = small ? x0 + 1 : x0;
  trace.countOf[0] = 1;

  // Best old position per diagonal k, at v[k + offset]; diagonals outside -M..N never hold a path.
  const offset = M + 1;
  const v = new Int32Array(N + M + 3).fill(NONE);
  v[offset] = x0;
  // No bound at first: below -D and above N every diagonal is out of reach anyway.
  let lower = -(N + M + 2);
  let upper = N;

  for (let D = 1; D <= N + M; D++) {
    let k = Math.max(lower, -D);
    // Diagonals below -M have no path and give none: skip them, keeping the pass's parity.
    if (k < -M) k += (-M - k + 1) & ~1;
    const last = Math.min(upper, D);
    const room = last >= k ? ((last - k) >> 1) + 1 : 0;
    if (used + room > chunk.length) {
      chunk = newChunk(room);
      trace.chunks.push(chunk);
      used = 0;
    }
    trace.chunkOf[D] = trace.chunks.length - 1;
    trace.offsetOf[D] = used;
    trace.firstOf[D] = k;
    const passStart = used;
    // The upper bound is read again at every diagonal: once a path has reached the end of the old
    // list, the diagonals beyond it in this pass are never read again.
    for (; k <= upper && k <= D; k += 2) {
      const del = v[k - 1 + offset];
      const ins = v[k + 1 + offset];
      const canIns = ins !== NONE && ins - k < M;
      const canDel = del !== NONE && del + 1 < N;
      if (!canIns && !canDel) {
        v[k + offset] = NONE;
        chunk[used++] = stored;
        continue;
      }
      let x = !canDel || (canIns && del < ins) ? ins : del + 1;
      let y = x - k;
      while (x + 1 < N && y + 1 < M && a[x + 1] === b[y + 1]) {
        x++;
        y++;
      }
      chunk[used++] = small ? x + 1 : x;
      if (x + 1 >= N && y + 1 >= M) {
        trace.countOf[D] = used - passStart;
        return backtrack(trace, D, k, x, N, M, small);
      }
      v[k + offset] = x;
      if (x + 1 >= N && k - 1 < upper) upper = k - 1;
      if (y + 1 >= M && k + 1 > lower) lower = k + 1;
    }
    trace.countOf[D] = used - passStart;
  }
  // Not reached: the path along the edges of the graph always ends within N + M passes.
  return [];
}

/** The position that the best path of diagonal k held when pass D + 1 read it. */
function positionAt(trace: Trace, D: number, k: number, small: boolean): number {
  // A diagonal that pass D did not visit keeps what an earlier pass left there.
  for (let d = D; d >= 0; d--) {
    const first = trace.firstOf[d];
    const i = k - first;
    if (i < 0 || (i & 1) !== 0 || i >> 1 >= trace.countOf[d]) continue;
    const value = trace.chunks[trace.chunkOf[d]][trace.offsetOf[d] + (i >> 1)];
    return small ? (value === 0xffff ? NONE : value - 1) : value;
  }
  return NONE;
}

function backtrack(trace: Trace, D: number, k: number, x: number, N: number, M: number, small: boolean): Run[] {
  // Backwards: for each pass, how far the path slid after its step, and which step it was.
  const slides = new Int32Array(D + 1);
  const added = new Uint8Array(D + 1);
  for (let d = D; d >= 1; d--) {
    const del = positionAt(trace, d - 1, k - 1, small);
    const ins = positionAt(trace, d - 1, k + 1, small);
    const canIns = ins !== NONE && ins - k < M;
    const canDel = del !== NONE && del + 1 < N;
    if (!canDel || (canIns && del < ins)) {
      slides[d] = x - ins;
      added[d] = 1;
      x = ins;
      k = k + 1;
    } else {
      slides[d] = x - (del + 1);
      x = del;
      k = k - 1;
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
