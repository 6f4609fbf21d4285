// Models often wrap the text they were asked for: a "Here is the corrected text:" line, code fences,
// quotation marks, a closing offer of more help. Each rule removes one wrapper, and only where the
// original text did not have it itself, so that a rewrite never loses a line the user wrote.

interface Rule {
  name: string;
  /** The answer without this wrapper, or null where the rule does not apply. */
  strip(answer: string, original: string): string | null;
}

// Compared by their words alone: a rewrite may have fixed the punctuation or the capitals.
const words = (text: string) => text.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, ' ').trim();
const startsLike = (text: string, line: string) => words(text).startsWith(words(line));
const holds = (text: string, part: string) => words(text).includes(words(part));

// What a model says before the text: "Sure! Here is the corrected text:", "Here's a shorter version:",
// "Rewritten text:". A line of its own, ending in a colon.
const PREFACE = new RegExp(
  String.raw`^(?:(?:sure|certainly|of course|okay|ok)\b[^\n]{0,20}?[,.!]\s*)?` +
    String.raw`(?:(?:here(?:'s|’s| is| are)|below is)\b[^\n]{0,80}|(?:the\s+)?(?:rewritten|corrected|revised|edited|shortened|improved|updated|polished)\s+(?:text|version|email|prompt)[^\n]{0,40})` +
    String.raw`:[ \t]*\n+`,
  'i',
);

// What a model says after the text: an offer of more help, in a paragraph of its own.
const AFTERWORD = /\n\s*\n(?:let me know\b|i hope (?:this|that)\b|hope (?:this|that) helps\b|feel free\b|if you(?:'d| would)? (?:like|want|need)\b)[^\n]*\s*$/i;

const QUOTES: Array<[string, string]> = [['"', '"'], ['“', '”'], ["'", "'"], ['«', '»'], ['„', '“']];

export const WRAPPER_RULES: Rule[] = [
  {
    // Reasoning models may put their thinking first.
    name: 'thinking',
    strip: (a) => a.match(/^\s*<think>[\s\S]*?<\/think>\s*/i) ? a.replace(/^\s*<think>[\s\S]*?<\/think>\s*/i, '') : null,
  },
  {
    name: 'preface',
    strip: (a, original) => {
      const m = a.trimStart().match(PREFACE);
      if (!m || startsLike(original, m[0])) return null;
      return a.trimStart().slice(m[0].length);
    },
  },
  {
    name: 'afterword',
    strip: (a, original) => {
      const m = a.match(AFTERWORD);
      if (!m || holds(original, m[0])) return null;
      return a.slice(0, m.index);
    },
  },
  {
    name: 'code fence',
    strip: (a, original) => {
      const m = a.trim().match(/^(`{3,}|~{3,})[\w+-]*[ \t]*\n([\s\S]*?)\n[ \t]*\1[ \t]*$/);
      if (!m || /^\s*(?:`{3,}|~{3,})/.test(original)) return null;
      // A fence inside means these were two blocks, not one wrapper.
      if (m[2]!.includes(m[1]!)) return null;
      return m[2]!;
    },
  },
  {
    name: 'quotation marks',
    strip: (a, original) => {
      const t = a.trim();
      const o = original.trim();
      for (const [open, close] of QUOTES) {
        if (t.length < 2 || !t.startsWith(open) || !t.endsWith(close)) continue;
        if (o.startsWith(open) && o.endsWith(close)) return null;
        const inner = t.slice(open.length, t.length - close.length);
        // '"a" and "b"' is two quotations, not one wrapper.
        if (inner.includes(open) || inner.includes(close)) return null;
        return inner;
      }
      return null;
    },
  },
];

/**
 * The rewritten text inside a model's answer: wrappers removed (a few rounds, for a fence inside a
 * preface), and surrounding white space dropped as the fixed rules drop it.
 */
export function unwrap(answer: string, original: string): string {
  let text = answer;
  for (let round = 0; round < 4; round++) {
    let changed = false;
    for (const rule of WRAPPER_RULES) {
      const stripped = rule.strip(text, original);
      if (stripped !== null && stripped !== text) {
        text = stripped;
        changed = true;
      }
    }
    if (!changed) break;
  }
  return text.trim();
}
