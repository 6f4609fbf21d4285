// A small mutation fuzzer for the readers of the service's answers: inputs are an HTTP status and a
// body text, made from a seed corpus by mutations that know JSON and by plain text edits. No coverage
// guidance: an input whose outcome has not been seen before joins the corpus, so that mutations build
// on answers that reached a new branch of the reader.
/** One answer of the service as the host hands it to the page. */
export interface Answer {
  status: number;
  body: string;
}

type Rng = () => number;
const below = (rng: Rng, n: number) => Math.floor(rng() * n);
const pick = <T>(rng: Rng, items: readonly T[]): T => items[below(rng, items.length)];

const STATUSES = [200, 201, 202, 204, 205, 299, 300, 301, 304, 400, 401, 403, 404, 408, 429, 500, 502, 503, 504, 100, 101, 199, 600, 999];

// Values that readers tend to get wrong: empty, zero, signs, overflow, the wrong type, the prototype.
const VALUES: unknown[] = [
  '', ' ', '\u0000', '\u001b[31m', '\u0085', '\u2028', '\ud800', 'x'.repeat(70000), 'null', 'pending', 'approved',
  'expired', 'LIMIT_EXCEEDED', 0, -0, -1, 1, 0.5, 1e308, -1e308, 2 ** 53 + 1, true, false, null, [], {}, [null],
  { toString: 'x' }, { valueOf: 1 },
];
// Texts spliced in as they are: JSON that JSON.parse reads in its own way.
const TOKENS = ['1e999', '-1e999', '"__proto__"', '{"__proto__":{"result":"x"}}', '\\u0000', '\\ud800', '"\\u2028"',
  '[]', '{}', 'null', '"', '\\', ',', ':', '}', ']', '{', '[', ' ', '\n', '\uFEFF', '-0', '0e0', '1E+2'];
const CHARS = ['\u0000', '\t', '\n', '\r', '\u0007', '\u007f', '\u0085', '\u009f', '\u00e9', '\u200f', '\ud83d',
  '\ude00', '\uffff', '"', '\\', '{', '}', '[', ']', ':', ',', 'a', '0', '-', '.', 'e'];

function mutateValue(rng: Rng, value: unknown, depth = 0): unknown {
  if (depth < 8 && value !== null && typeof value === 'object' && rng() < 0.7) {
    if (Array.isArray(value)) {
      const copy = [...value];
      if (copy.length > 0 && rng() < 0.7) {
        const at = below(rng, copy.length);
        copy[at] = mutateValue(rng, copy[at], depth + 1);
      } else copy.push(pick(rng, VALUES));
      return copy;
    }
    const copy: Record<string, unknown> = { ...(value as Record<string, unknown>) };
    const keys = Object.keys(copy);
    const choice = rng();
    if (keys.length > 0 && choice < 0.6) {
      const key = pick(rng, keys);
      copy[key] = mutateValue(rng, copy[key], depth + 1);
    } else if (keys.length > 0 && choice < 0.8) {
      delete copy[pick(rng, keys)];
    } else {
      copy[pick(rng, [...keys, 'status', 'result', 'error', 'message', 'accessToken', 'exp', 'extra'])] = pick(rng, VALUES);
    }
    return copy;
  }
  const choice = rng();
  if (choice < 0.5) return pick(rng, VALUES);
  if (typeof value === 'string' && choice < 0.8) return mutateText(rng, value);
  if (typeof value === 'number' && choice < 0.8) return pick(rng, [value + 1, value - 1, value * 1000, -value, value / 3]);
  return rng() < 0.5 ? [value] : { value };
}

function mutateText(rng: Rng, text: string, others: readonly string[] = []): string {
  const at = below(rng, text.length + 1);
  switch (below(rng, 7)) {
    case 0:
      return text.slice(0, at) + pick(rng, CHARS) + text.slice(at);
    case 1:
      return text.slice(0, at) + text.slice(at + 1 + below(rng, 8));
    case 2:
      return text.slice(0, at) + pick(rng, CHARS) + text.slice(at + 1);
    case 3:
      return text.slice(0, at) + pick(rng, TOKENS) + text.slice(at);
    case 4:
      return text.slice(0, at);
    case 5: {
      const from = below(rng, text.length + 1);
      return text.slice(0, at) + text.slice(from, from + below(rng, 32)) + text.slice(at);
    }
    default: {
      const other = others.length > 0 ? pick(rng, others) : text;
      const from = below(rng, other.length + 1);
      return text.slice(0, at) + other.slice(from);
    }
  }
}

/** A new answer made from one of the corpus's, by one to four mutations. */
export function mutate(rng: Rng, corpus: readonly Answer[]): Answer {
  const base = pick(rng, corpus);
  let { status, body } = base;
  const rounds = 1 + below(rng, 4);
  for (let i = 0; i < rounds; i++) {
    const choice = rng();
    if (choice < 0.1) {
      status = rng() < 0.8 ? pick(rng, STATUSES) : 100 + below(rng, 900);
      continue;
    }
    if (choice < 0.6) {
      let parsed: unknown;
      try {
        parsed = JSON.parse(body);
      } catch {
        parsed = undefined;
      }
      if (parsed !== undefined) {
        body = JSON.stringify(mutateValue(rng, parsed)) ?? body;
        continue;
      }
    }
    body = mutateText(rng, body, corpus.map((answer) => answer.body));
  }
  return { status, body };
}

/** A seed file: the status on the first line, the body after it. */
export function parseSeed(text: string): Answer {
  const newline = text.indexOf('\n');
  const status = Number(text.slice(0, newline < 0 ? undefined : newline));
  return { status: Number.isInteger(status) ? status : 200, body: newline < 0 ? '' : text.slice(newline + 1) };
}

export function seedText(answer: Answer): string {
  return `${answer.status}\n${answer.body}`;
}
