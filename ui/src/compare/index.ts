// Word-level comparison of two texts: the parts that only the old text has (removed), that only the
// new text has (added), and the rest, in order. A pure function with no state and no failure; texts
// too different for the search's bound get no parts at all.
import { shortestEdit } from './search';
import { Interner, joinTokens, tokenize } from './tokens';
import { tidyWhitespace } from './whitespace';

export interface DiffPart {
  value: string;
  added: boolean;
  removed: boolean;
  /** Number of tokens in the part. */
  count: number;
}

/** The parts, or null when the texts are too different to compare within the search's bound. */
export function compareWords(oldText: string, newText: string): DiffPart[] | null {
  const intern = new Interner();
  const before = tokenize(oldText, intern);
  const after = tokenize(newText, intern);
  const runs = shortestEdit(before.ids, after.ids);
  if (!runs) return null;
  const parts: DiffPart[] = [];
  let o = 0;
  let n = 0;
  for (const run of runs) {
    const { count, added, removed } = run;
    // Unchanged text shows as the new text has it, spacing included.
    const value = removed ? joinTokens(before, o, o + count) : joinTokens(after, n, n + count);
    parts.push({ value, added, removed, count });
    if (!added) o += count;
    if (!removed) n += count;
  }
  tidyWhitespace(parts);
  return parts;
}
