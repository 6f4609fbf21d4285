import { email } from './email.js';
import { fixGrammar } from './grammar.js';
import { aiPrompt } from './prompt.js';
import { shorten } from './shorten.js';
import { casual, professional } from './tone.js';
import { sentences } from './words.js';

interface Command {
  match: RegExp;
  /** Content first, then structure, then the spelling of the words, then their case. */
  stage: number;
  apply: (text: string) => string;
}

const COMMANDS: Command[] = [
  { match: /\b(?:grammar|spelling|typos?|proofread)\b/i, stage: 0, apply: fixGrammar },
  { match: /\b(?:short(?:er|en)?|concise|brief(?:er)?|trim|condense)\b/i, stage: 0, apply: shorten },
  { match: /\b(?:formal|professional|polite)\b/i, stage: 0, apply: professional },
  { match: /\b(?:casual|informal|friendly|relaxed)\b/i, stage: 0, apply: casual },
  { match: /\be-?mail\b/i, stage: 0, apply: email },
  { match: /\bprompt\b/i, stage: 0, apply: aiPrompt },
  { match: /\bnumbered\b/i, stage: 1, apply: (t) => items(t).map((s, i) => `${i + 1}. ${s}`).join('\n') },
  { match: /\bbullet(?:s|ed|\s*points?|\s*list)?\b/i, stage: 1, apply: (t) => items(t).map((s) => `- ${s}`).join('\n') },
  { match: /\bpig\s*latin\b/i, stage: 2, apply: pigLatin },
  { match: /\b(?:upper\s*case|all caps|capital letters)\b/i, stage: 3, apply: (t) => t.toUpperCase() },
  { match: /\blower\s*case\b/i, stage: 3, apply: (t) => t.toLowerCase() },
  { match: /\btitle\s*case\b/i, stage: 3, apply: titleCase },
];

/** Applies the commands the instruction names; without any, a paraphrase labelled with the instruction. */
export function followInstruction(text: string, instruction: string): string {
  const chosen = COMMANDS.filter((c) => c.match.test(instruction));
  if (chosen.length === 0) return `Rewritten for "${instruction}":\n${paraphrase(text)}`;
  // One command per stage: "uppercase" and "lowercase" together make no sense, the first named wins.
  const byStage = new Map<number, Command>();
  for (const c of chosen.sort((a, b) => instruction.search(a.match) - instruction.search(b.match))) {
    if (!byStage.has(c.stage)) byStage.set(c.stage, c);
  }
  return [...byStage.values()].sort((a, b) => a.stage - b.stage).reduce((t, c) => c.apply(t), text);
}

function items(text: string): string[] {
  const lines = text.split('\n').map((l) => l.trim()).filter(Boolean);
  const parts = lines.length > 1 ? lines : sentences(text);
  return parts.map((s) => s.replace(/^[-*•]\s+/, '').replace(/\.$/, ''));
}

export function pigLatin(text: string): string {
  return text.replace(/[A-Za-z]+/g, (word) => {
    const lower = word.toLowerCase();
    const head = lower.match(/^(?:qu|[^aeiouy]+(?=y)|[^aeiou]*qu|[^aeiou]+)/)?.[0] ?? '';
    const latin = head === '' ? `${lower}way` : `${lower.slice(head.length)}${head}ay`;
    if (word.length > 1 && word === word.toUpperCase()) return latin.toUpperCase();
    return /^[A-Z]/.test(word) ? latin[0]!.toUpperCase() + latin.slice(1) : latin;
  });
}

const SMALL_WORDS = new Set(['a', 'an', 'the', 'and', 'but', 'or', 'nor', 'of', 'in', 'on', 'at', 'to', 'for', 'by', 'as']);

function titleCase(text: string): string {
  let first = true;
  return text.replace(/[A-Za-z][\w'’]*/g, (w) => {
    const keep = !first && SMALL_WORDS.has(w.toLowerCase());
    first = false;
    return keep ? w.toLowerCase() : w[0]!.toUpperCase() + w.slice(1);
  });
}

// Swapped in one pass so that pairs such as big and large trade places instead of undoing each other.
const SYNONYMS: Record<string, string> = {
  big: 'large', large: 'big', small: 'little', little: 'small', fast: 'quick', quick: 'fast', happy: 'glad',
  glad: 'happy', help: 'assist', start: 'begin', begin: 'start', buy: 'purchase', need: 'require',
  important: 'significant', problem: 'issue', issue: 'problem', maybe: 'perhaps', perhaps: 'maybe',
  often: 'frequently', show: 'demonstrate', idea: 'notion', answer: 'reply', reply: 'answer',
};
const SYNONYM_RE = new RegExp(`(?<![\\w'’])(?:${Object.keys(SYNONYMS).join('|')})(?![\\w'’])`, 'gi');

function paraphrase(text: string): string {
  return fixGrammar(text).replace(SYNONYM_RE, (w) => {
    const s = SYNONYMS[w.toLowerCase()]!;
    return /^[A-Z]/.test(w) ? s[0]!.toUpperCase() + s.slice(1) : s;
  });
}
