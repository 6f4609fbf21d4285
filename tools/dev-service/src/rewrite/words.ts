// Small text tools shared by the rewrites: whole-phrase replacement that keeps the writer's case,
// sentence splitting and tidying after words were removed.

const APOSTROPHE = "['’]";
const NOT_WORD_BEFORE = "(?<![\\p{L}\\p{N}_'’])";
const NOT_WORD_AFTER = "(?![\\p{L}\\p{N}_'’])";

export interface Rule {
  /** Words separated by single spaces; "'" matches either apostrophe. */
  from: string;
  to: string;
  /** A pattern that must follow the phrase (after its whitespace), for example a next word. */
  before?: string;
}

export type CompiledRules = ReadonlyArray<{ re: RegExp; to: string }>;

export function compile(rules: ReadonlyArray<Rule | readonly [string, string]>): CompiledRules {
  return rules.map((r) => {
    const rule: Rule = Array.isArray(r) ? { from: r[0], to: r[1] } : (r as Rule);
    const phrase = rule.from
      .split(' ')
      .map((w) => escapeRegExp(w).replaceAll("'", APOSTROPHE))
      .join('\\s+');
    const after = rule.before === undefined ? NOT_WORD_AFTER : `${NOT_WORD_AFTER}(?=\\s+(?:${rule.before}))`;
    return { re: new RegExp(`${NOT_WORD_BEFORE}${phrase}${after}`, 'giu'), to: rule.to };
  });
}

export function apply(text: string, rules: CompiledRules): string {
  for (const { re, to } of rules) text = text.replace(re, (m) => matchCase(m, to));
  return text;
}

/** The replacement written the way the original was: all capitals, capitalised, or as given. */
export function matchCase(original: string, replacement: string): string {
  if (replacement === '') return '';
  const letters = original.replace(/[^\p{L}]/gu, '');
  if (letters.length > 1 && letters === letters.toUpperCase() && letters !== letters.toLowerCase()) {
    return replacement.toUpperCase();
  }
  if (/^\p{Lu}/u.test(original)) return capitalise(replacement);
  return replacement;
}

export function capitalise(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Matches text that ends in an abbreviation or an ellipsis, after which a sentence goes on. */
export const ABBREVIATION_END = /(?:(?:^|[\s("'])(?:e\.g|i\.e|etc|vs|cf|approx|incl|fig|no|mr|mrs|ms|dr|prof|st)\.|\.\.)["')]?$/i;

/** The sentences of a text, each with its closing punctuation; a line break also ends one. */
export function sentences(text: string): string[] {
  const out: string[] = [];
  let start = 0;
  for (const m of text.matchAll(/[.!?]+["')\]]*(?=\s|$)|\n/g)) {
    const end = m.index + m[0].length;
    if (m[0] !== '\n' && ABBREVIATION_END.test(text.slice(0, end))) continue;
    out.push(text.slice(start, end));
    start = end;
  }
  out.push(text.slice(start));
  return out.map((s) => s.trim()).filter((s) => s !== '');
}

/** Paragraph-wise: runs `fn` on each non-empty line and keeps the line breaks. */
export function perLine(text: string, fn: (line: string) => string): string {
  return text
    .split('\n')
    .map((line) => (line.trim() === '' ? '' : fn(line)))
    .join('\n');
}

/** Repairs the spacing and stray commas that removing words leaves behind. */
export function tidy(line: string): string {
  return line
    .replace(/[ \t]+/g, ' ')
    .replace(/ +([,.;:!?])/g, '$1')
    .replace(/,(?:\s*,)+/g, ',')
    .replace(/^(\s*)[,;:]\s*/, '$1')
    .replace(/([.!?]\s+)[,;:]\s*/g, '$1')
    .replace(/,([.!?])/g, '$1')
    .trim();
}

/** Closes the text with a full stop, or a question mark where it asks something, unless it is closed. */
export function closeSentence(sentence: string): string {
  const s = sentence.trimEnd();
  if (s === '' || /[.!?:;,]["')\]]*$/.test(s)) return s;
  return s + (isQuestion(s) ? '?' : '.');
}

export function isQuestion(sentence: string): boolean {
  return /^(?:can|could|would|will|shall|should|do|does|did|is|are|was|were|have|has|may|might|what|when|where|why|who|whom|which|how)\b/i.test(
    sentence.trim(),
  );
}
