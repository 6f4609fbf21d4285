// A deliberately plain word comparison, written step by step as the comparison is defined: tokens
// are strings, a path carries its own list of components and is copied on every step. It is slow
// and only serves as the oracle that the fast module in src/compare is checked against.
export interface RefPart {
  value: string;
  added: boolean;
  removed: boolean;
  count: number;
}

const WHITESPACE = new Set([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
  0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000, 0xfeff,
]);

const WORD_RANGES: [number, number][] = [
  [0x61, 0x7a], [0x41, 0x5a], [0x30, 0x39], [0x5f, 0x5f], [0xad, 0xad], [0xc0, 0xd6], [0xd8, 0xf6],
  [0xf8, 0x2c6], [0x2c8, 0x2d7], [0x2de, 0x2ff], [0x1e00, 0x1eff],
];

const isSpace = (ch: string) => WHITESPACE.has(ch.codePointAt(0)!);
const isWord = (ch: string) => {
  const cp = ch.codePointAt(0)!;
  return WORD_RANGES.some(([lo, hi]) => cp >= lo && cp <= hi);
};

function leadingWs(text: string): string {
  const chars = [...text];
  let i = 0;
  while (i < chars.length && isSpace(chars[i])) i++;
  return chars.slice(0, i).join('');
}

function trailingWs(text: string): string {
  const chars = [...text];
  let i = chars.length;
  while (i > 0 && isSpace(chars[i - 1])) i--;
  return chars.slice(i).join('');
}

const trimWs = (text: string) => {
  const lead = leadingWs(text);
  const rest = text.slice(lead.length);
  return rest.slice(0, rest.length - trailingWs(rest).length);
};

export function refTokenize(text: string): string[] {
  const pieces: { text: string; space: boolean }[] = [];
  for (const ch of text) {
    const last = pieces[pieces.length - 1];
    if (isSpace(ch)) {
      if (last?.space) last.text += ch;
      else pieces.push({ text: ch, space: true });
    } else if (isWord(ch)) {
      if (last && !last.space && isWord([...last.text][0])) last.text += ch;
      else pieces.push({ text: ch, space: false });
    } else {
      pieces.push({ text: ch, space: false });
    }
  }
  const tokens: string[] = [];
  let previous: { text: string; space: boolean } | undefined;
  for (const piece of pieces) {
    if (piece.space) {
      if (tokens.length === 0) tokens.push(piece.text);
      else tokens[tokens.length - 1] += piece.text;
    } else if (previous?.space) {
      if (tokens[tokens.length - 1] === previous.text) tokens[tokens.length - 1] += piece.text;
      else tokens.push(previous.text + piece.text);
    } else {
      tokens.push(piece.text);
    }
    previous = piece;
  }
  return tokens;
}

export function refJoin(tokens: string[]): string {
  return tokens.map((token, i) => (i === 0 ? token : token.slice(leadingWs(token).length))).join('');
}

const refEqual = (a: string, b: string) => trimWs(a) === trimWs(b);

interface Component {
  count: number;
  added: boolean;
  removed: boolean;
}
interface Path {
  oldPos: number;
  components: Component[];
}

function slide(path: Path, k: number, o: string[], w: string[]): void {
  let count = 0;
  while (path.oldPos + 1 < o.length && path.oldPos - k + 1 < w.length && refEqual(o[path.oldPos + 1], w[path.oldPos - k + 1])) {
    path.oldPos++;
    count++;
  }
  if (count > 0) path.components.push({ count, added: false, removed: false });
}

function step(path: Path, added: boolean): Path {
  const components = path.components.map((c) => ({ ...c }));
  const last = components[components.length - 1];
  if (last && last.added === added && last.removed === !added) last.count++;
  else components.push({ count: 1, added, removed: !added });
  return { oldPos: added ? path.oldPos : path.oldPos + 1, components };
}

function search(o: string[], w: string[]): Component[] {
  const N = o.length;
  const M = w.length;
  const atEnd = (p: Path, k: number) => p.oldPos + 1 >= N && p.oldPos - k + 1 >= M;
  const first: Path = { oldPos: -1, components: [] };
  slide(first, 0, o, w);
  if (atEnd(first, 0)) return first.components;
  const best = new Map<number, Path | undefined>([[0, first]]);
  let lower = -Infinity;
  let upper = Infinity;
  for (let D = 1; D <= N + M; D++) {
    const from = Math.max(lower, -D);
    const to = Math.min(upper, D);
    for (let k = from; k <= to; k += 2) {
      const ins = best.get(k + 1);
      const del = best.get(k - 1);
      const canIns = ins !== undefined && ins.oldPos - k >= 0 && ins.oldPos - k < M;
      const canDel = del !== undefined && del.oldPos + 1 < N;
      if (!canIns && !canDel) {
        best.set(k, undefined);
        continue;
      }
      const path = !canDel || (canIns && del.oldPos < ins!.oldPos) ? step(ins!, true) : step(del!, false);
      slide(path, k, o, w);
      if (atEnd(path, k)) return path.components;
      best.set(k, path);
      if (path.oldPos + 1 >= N) upper = Math.min(upper, k - 1);
      if (path.oldPos - k + 1 >= M) lower = Math.max(lower, k + 1);
    }
  }
  throw new Error('the search ended without a path');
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

// The whitespace rules for one group of changes; see the module for the reading of each.
function tidy(S: RefPart | undefined, Del: RefPart | undefined, Ins: RefPart | undefined, E: RefPart | undefined): void {
  if (Del && Ins) {
    const delLead = leadingWs(Del.value);
    const insLead = leadingWs(Ins.value);
    const delTrail = trailingWs(Del.value);
    const insTrail = trailingWs(Ins.value);
    if (S) {
      const P = commonPrefix(delLead, insLead);
      if (!S.value.endsWith(insLead)) throw new Error('S does not end with the insertion\'s leading whitespace');
      S.value = S.value.slice(0, S.value.length - insLead.length) + P;
      Del.value = Del.value.slice(P.length);
      Ins.value = Ins.value.slice(P.length);
    }
    if (E) {
      const Q = commonSuffix(delTrail, insTrail);
      if (!E.value.startsWith(insTrail)) throw new Error('E does not begin with the insertion\'s trailing whitespace');
      E.value = Q + E.value.slice(insTrail.length);
      Del.value = Del.value.slice(0, Del.value.length - Q.length);
      Ins.value = Ins.value.slice(0, Ins.value.length - Q.length);
    }
  } else if (Ins) {
    if (S) Ins.value = Ins.value.slice(leadingWs(Ins.value).length);
    if (E) E.value = E.value.slice(leadingWs(E.value).length);
  } else if (Del && S && E) {
    const B0 = leadingWs(E.value);
    const delLead = leadingWs(Del.value);
    const delTrail = trailingWs(Del.value);
    const A = commonPrefix(B0, delLead);
    Del.value = Del.value.slice(A.length);
    const B = commonSuffix(B0.slice(A.length), delTrail);
    Del.value = Del.value.slice(0, Del.value.length - B.length);
    if (!S.value.endsWith(B0)) throw new Error('S does not end with E\'s leading whitespace');
    E.value = B + E.value.slice(B0.length);
    S.value = S.value.slice(0, S.value.length - B0.length) + B0.slice(0, B0.length - B.length);
  } else if (Del && E) {
    const trail = trailingWs(Del.value);
    const lead = leadingWs(E.value);
    let n = Math.min(trail.length, lead.length);
    while (n > 0 && !lead.startsWith(trail.slice(trail.length - n))) n--;
    Del.value = Del.value.slice(0, Del.value.length - n);
  } else if (Del && S) {
    const trail = trailingWs(S.value);
    const lead = leadingWs(Del.value);
    let n = Math.min(trail.length, lead.length);
    while (n > 0 && !lead.startsWith(trail.slice(trail.length - n))) n--;
    Del.value = Del.value.slice(n);
  }
}

export function refCompareWords(oldText: string, newText: string): RefPart[] {
  const o = refTokenize(oldText);
  const w = refTokenize(newText);
  const parts: RefPart[] = [];
  let oi = 0;
  let wi = 0;
  for (const c of search(o, w)) {
    if (c.removed) {
      parts.push({ value: refJoin(o.slice(oi, oi + c.count)), added: false, removed: true, count: c.count });
      oi += c.count;
    } else if (c.added) {
      parts.push({ value: refJoin(w.slice(wi, wi + c.count)), added: true, removed: false, count: c.count });
      wi += c.count;
    } else {
      parts.push({ value: refJoin(w.slice(wi, wi + c.count)), added: false, removed: false, count: c.count });
      oi += c.count;
      wi += c.count;
    }
  }
  let S: RefPart | undefined;
  let Del: RefPart | undefined;
  let Ins: RefPart | undefined;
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
  return parts;
}
