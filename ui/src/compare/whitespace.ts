// Moves whitespace that both sides share out of the changed parts, so that the marks cover words and
// punctuation rather than the spaces next to them. Unchanged parts carry the new text's spacing, and
// each part starts out holding its tokens' whitespace on both sides, so a change and its unchanged
// neighbours begin by overlapping on the whitespace between them.
import { isSpace } from './tokens';

export interface MutablePart {
  value: string;
  added: boolean;
  removed: boolean;
  count: number;
}

// All whitespace is in the basic plane, so code units will do.
function leadingWs(text: string): string {
  let i = 0;
  while (i < text.length && isSpace(text.charCodeAt(i))) i++;
  return text.slice(0, i);
}

function trailingWs(text: string): string {
  let i = text.length;
  while (i > 0 && isSpace(text.charCodeAt(i - 1))) i--;
  return text.slice(i);
}

function commonPrefix(a: string, b: string): string {
  let i = 0;
  while (i < a.length && i < b.length && a[i] === b[i]) i++;
  return a.slice(0, i);
}

function commonSuffix(a: string, b: string): string {
  let i = 0;
  while (i < a.length && i < b.length && a[a.length - 1 - i] === b[b.length - 1 - i]) i++;
  return a.slice(a.length - i);
}

/** The longest suffix of a that is also a prefix of b. */
function overlap(a: string, b: string): number {
  for (let n = Math.min(a.length, b.length); n > 0; n--) if (b.startsWith(a.slice(a.length - n))) return n;
  return 0;
}

const dropStart = (text: string, n: number) => text.slice(n);
const dropEnd = (text: string, n: number) => text.slice(0, text.length - n);

// Replaces the ending `old` of text by `by`. The search never puts two insertions or two deletions
// between the same unchanged parts, so the ending is always there; should it not be, the text stays.
function replaceEnd(text: string, old: string, by: string): string {
  return text.endsWith(old) ? dropEnd(text, old.length) + by : text;
}

function replaceStart(text: string, old: string, by: string): string {
  return text.startsWith(old) ? by + text.slice(old.length) : text;
}

// One group of changes between the unchanged parts S and E (either may be absent); Del and Ins are
// the last deletion and the last insertion of the group.
function tidy(S?: MutablePart, Del?: MutablePart, Ins?: MutablePart, E?: MutablePart): void {
  if (Del && Ins) {
    // Every whitespace end is taken before either side is changed.
    const delLead = leadingWs(Del.value);
    const insLead = leadingWs(Ins.value);
    const delTrail = trailingWs(Del.value);
    const insTrail = trailingWs(Ins.value);
    if (S) {
      const P = commonPrefix(delLead, insLead);
      S.value = replaceEnd(S.value, insLead, P);
      Del.value = dropStart(Del.value, P.length);
      Ins.value = dropStart(Ins.value, P.length);
    }
    if (E) {
      const Q = commonSuffix(delTrail, insTrail);
      E.value = replaceStart(E.value, insTrail, Q);
      Del.value = dropEnd(Del.value, Q.length);
      Ins.value = dropEnd(Ins.value, Q.length);
    }
  } else if (Ins) {
    if (S) Ins.value = dropStart(Ins.value, leadingWs(Ins.value).length);
    if (E) E.value = dropStart(E.value, leadingWs(E.value).length);
  } else if (Del && S && E) {
    const B0 = leadingWs(E.value);
    const delTrail = trailingWs(Del.value);
    const A = commonPrefix(B0, leadingWs(Del.value));
    Del.value = dropStart(Del.value, A.length);
    const B = commonSuffix(B0.slice(A.length), delTrail);
    Del.value = dropEnd(Del.value, B.length);
    E.value = replaceStart(E.value, B0, B);
    S.value = replaceEnd(S.value, B0, dropEnd(B0, B.length));
  } else if (Del && E) {
    Del.value = dropEnd(Del.value, overlap(trailingWs(Del.value), leadingWs(E.value)));
  } else if (Del && S) {
    Del.value = dropStart(Del.value, overlap(trailingWs(S.value), leadingWs(Del.value)));
  }
}

export function tidyWhitespace(parts: MutablePart[]): void {
  let S: MutablePart | undefined;
  let Del: MutablePart | undefined;
  let Ins: MutablePart | undefined;
  for (const part of parts) {
    if (part.removed) Del = part;
    else if (part.added) Ins = part;
    else {
      if (Del || Ins) tidy(S, Del, Ins, part);
      S = part;
      Del = Ins = undefined;
    }
  }
  if (Del || Ins) tidy(S, Del, Ins, undefined);
}
