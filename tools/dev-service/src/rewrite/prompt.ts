import { fixGrammar } from './grammar.js';
import { apply, capitalise, closeSentence, compile, isQuestion, sentences } from './words.js';

const REQUEST = /^(?:please\s+)?(?:(?:can|could|would|will) you\b|I was wondering if you could\b|(?:I|we) (?:need|want|would like|'d like)\b|I'm looking for\b|help me\b|(?:write|create|make|build|generate|draft|summari[sz]e|explain|translate|list|give|find|fix|rewrite|compose|design|plan|describe|compare|convert|calculate|suggest|tell|show)\b)/i;
const CONSTRAINT = /^(?:(?:it|this|that|you|they|the \w+)\s+)?(?:should|must|needs? to|has to|have to)\b|^(?:make sure|don't|do not|never|always|only|avoid|keep|include|use|no)\b/i;
// A clause of the request that is really a requirement: "..., it should skip hidden files".
const CONSTRAINT_CLAUSE = /,\s*(?:and\s+|but\s+)?(?=(?:it\s+|this\s+|you\s+|they\s+)?(?:should|must|needs? to|has to|make sure|don't|do not|without)\b)/i;

const POLITE_PREFIX = /^(?:please\s+)?(?:(?:can|could|would|will) you(?: please)?\s+|I was wondering if you could\s+|(?:I|we) (?:need|want|would like|'d like) you to\s+|help me(?: to)?\s+)/i;

const TECH_NAMES = compile(
  ['Python', 'JavaScript', 'TypeScript', 'Java', 'SQL', 'HTML', 'CSS', 'JSON', 'YAML', 'Linux', 'Bash', 'Rust',
    'React', 'Excel', 'CSV'].map((n) => [n.toLowerCase(), n] as const),
);

/** The text as a structured instruction for an assistant: the task, its context and its requirements. */
export function aiPrompt(text: string): string {
  const all = sentences(apply(fixGrammar(text.trim()), TECH_NAMES));
  const taskIndex = all.findIndex((s) => REQUEST.test(s) || isQuestion(s));
  // Without a request the text is material to work on.
  const [request = '', ...clauses] = taskIndex < 0 ? [] : all[taskIndex]!.split(CONSTRAINT_CLAUSE);
  const context: string[] = [];
  const requirements = clauses.map(requirement);
  all.forEach((s, i) => {
    if (i === taskIndex) return;
    if (CONSTRAINT.test(s)) requirements.push(requirement(s));
    else context.push(closeSentence(s));
  });

  const parts = [`Task: ${request ? task(request) : 'Help me with the following.'}`];
  if (context.length) parts.push(`Context:\n${context.map((c) => `- ${c}`).join('\n')}`);
  if (requirements.length) parts.push(`Requirements:\n${requirements.map((r) => `- ${r}`).join('\n')}`);
  parts.push(
    request && isQuestion(request) && !POLITE_PREFIX.test(request)
      ? 'Answer directly and briefly; say so if you are not sure.'
      : 'Respond with the finished result only, without explanations.',
  );
  return parts.join('\n\n');
}

function task(sentence: string): string {
  const s = sentence.trim().replace(/[.!?]+$/, '');
  if (isQuestion(s) && !POLITE_PREFIX.test(s)) return `Answer this question: ${capitalise(s)}?`;
  let t = s.replace(POLITE_PREFIX, '');
  const wanted = t.match(/^(?:I|we) (?:need|want|would like|'d like)\s+(to\s+)?|^I'm looking for\s+/i);
  if (wanted) {
    const rest = t.slice(wanted[0].length);
    t = wanted[1] ? `help me ${rest}` : `${verbFor(rest)} ${rest}`;
  }
  return `${capitalise(t)}.`;
}

function verbFor(thing: string): string {
  if (/\b(?:name|names|idea|ideas|title|titles|slogan|gift)\b/i.test(thing)) return 'suggest';
  if (/\b(?:list|plan|schedule|outline|table|checklist)\b/i.test(thing)) return 'create';
  if (/\b(?:script|program|function|code|query|regex|class|app|email|letter|poem|story|essay|post|article|summary|description|message|speech|report)\b/i.test(thing)) {
    return 'write';
  }
  return 'provide';
}

function requirement(clause: string): string {
  const s = clause
    .trim()
    .replace(/[.!]+$/, '')
    .replace(/^(?:and|but)\s+/i, '')
    .replace(/^(?:(?:it|this|you|they|the \w+) )?(?:should not|must not|shouldn't|mustn't)\s+/i, 'do not ')
    .replace(/^(?:(?:it|this|you|they|the \w+) )?(?:should|must|needs? to|has to|have to)\s+/i, '')
    .replace(/^make sure (?:that |to )?/i, '');
  return `${capitalise(s)}.`;
}
