import { fixGrammar } from './grammar.js';
import { closeSentence } from './words.js';

const GREETING = /^(hi|hello|hey|dear|good (?:morning|afternoon|evening))\b[ \t]*((?:[\p{L}.'-]+[ \t]*){0,3}?)[ \t]*(?:[,!:][ \t]*|$)/iu;
const CLOSING = /^(?:(?:best|kind|warm|warmest)\s+)?(?:regards|wishes)\b|^(?:thanks|thank you|cheers|sincerely|yours)\b/i;

/** The text as an email: a greeting, the body in full sentences and a sign-off. */
export function email(text: string): string {
  const lines = fixGrammar(text.trim()).split('\n');
  let greeting = 'Hello,';
  const opening = lines[0]!.match(GREETING);
  if (opening) {
    const name = opening[2]!.trim();
    greeting = `${/^dear$/i.test(opening[1]!) ? 'Dear' : 'Hello'}${name ? ` ${name}` : ''},`;
    lines[0] = lines[0]!.slice(opening[0].length);
  }

  // A sign-off in the last lines is replaced; the lines under it are the writer's name.
  let signature = '[Your name]';
  for (let i = Math.max(1, lines.length - 3); i < lines.length; i++) {
    const line = lines[i]!.trim();
    if (line.length < 40 && CLOSING.test(line)) {
      const name = lines.slice(i + 1).map((l) => l.trim()).filter(Boolean).join('\n');
      if (name) signature = name;
      lines.length = i;
      break;
    }
  }

  const paragraphs = lines
    .join('\n')
    .split(/\n\s*\n/)
    .map((p) => p.split('\n').map((l) => l.trim()).filter(Boolean).map((l) => closeSentence(capitaliseFirst(l))).join('\n'))
    .filter(Boolean);
  return [greeting, ...paragraphs, `Best regards,\n${signature}`].join('\n\n');
}

function capitaliseFirst(line: string): string {
  return line.replace(/^([\s"'(]*)(\p{Ll})/u, (_m, lead: string, c: string) => lead + c.toUpperCase());
}
