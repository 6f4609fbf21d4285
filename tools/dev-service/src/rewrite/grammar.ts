import { ABBREVIATION_END, apply, compile, matchCase, perLine } from './words.js';

const MISSPELLINGS = compile([
  ['teh', 'the'], ['recieve', 'receive'], ['recieved', 'received'], ['beleive', 'believe'],
  ['definately', 'definitely'], ['seperate', 'separate'], ['occured', 'occurred'], ['untill', 'until'],
  ['wich', 'which'], ['alot', 'a lot'], ['thier', 'their'], ['becuase', 'because'], ['tommorow', 'tomorrow'],
  ['tomorow', 'tomorrow'], ['goverment', 'government'], ['enviroment', 'environment'],
  ['accomodate', 'accommodate'], ['adress', 'address'], ['wierd', 'weird'], ['truely', 'truly'],
  ['basicly', 'basically'], ['begining', 'beginning'], ['calender', 'calendar'], ['existance', 'existence'],
  ['publically', 'publicly'], ['dont', "don't"], ['doesnt', "doesn't"], ['didnt', "didn't"], ['isnt', "isn't"],
  ['wasnt', "wasn't"], ['arent', "aren't"], ['werent', "weren't"], ['havent', "haven't"], ['hasnt', "hasn't"],
  ['couldnt', "couldn't"], ['wouldnt', "wouldn't"], ['shouldnt', "shouldn't"], ['im', "I'm"], ['ive', "I've"],
  ['thats', "that's"], ['could of', 'could have'], ['would of', 'would have'], ['should of', 'should have'],
  ['must of', 'must have'], ['might of', 'might have'], ['your welcome', "you're welcome"],
]);

// A verb after one of these is an infinitive or a question ("does it have", "let them have").
const NOT_AFTER = "(?<!\\b(?:do|does|did|can|could|will|would|shall|should|may|might|must|to|let|make|makes|made|help|helps|see|saw|watch|hear|heard|have|has|had)\\s+)";

const AGREEMENT: ReadonlyArray<readonly [string, Record<string, string>]> = [
  ['I', { has: 'have', is: 'am', are: 'am', does: 'do', "doesn't": "don't" }],
  ['he|she|it', { have: 'has', are: 'is', "don't": "doesn't", 'do not': 'does not', "haven't": "hasn't", "aren't": "isn't" }],
  ['you|we|they', { is: 'are', has: 'have', was: 'were', does: 'do', "doesn't": "don't", "isn't": "aren't", "hasn't": "haven't", "wasn't": "weren't" }],
];

const AGREEMENT_RULES = AGREEMENT.flatMap(([subjects, verbs]) =>
  Object.entries(verbs).map(([wrong, right]) => ({
    re: new RegExp(
      `${NOT_AFTER}(?<![\\w'’])(${subjects})(\\s+)(${wrong.replace(' ', '\\s+').replace("'", "['’]")})(?![\\w'’])`,
      'gi',
    ),
    right,
  })),
);

// Doubles that are good English.
const FINE_DOUBLES = new Set(['had', 'that', 'very', 'bye', 'no', 'so', 'ha', 'knock']);

const PROPER_NAMES = compile(
  ['monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday', 'sunday', 'january', 'february',
    'april', 'june', 'july', 'september', 'october', 'november', 'december', 'english', 'spanish', 'french',
    'german', 'italian', 'japanese', 'france', 'germany', 'spain', 'italy', 'england', 'europe'].map(
    (w) => [w, w[0]!.toUpperCase() + w.slice(1)] as const,
  ),
);

/** Corrects the common slips of quickly typed English, line by line. */
export function fixGrammar(text: string): string {
  return perLine(text, fixLine);
}

function fixLine(line: string): string {
  let s = line
    .replace(/[ \t]+/g, ' ')
    .trimEnd()
    .replace(/ +([,.;:!?])(?=\s|$)/g, '$1')
    .replace(/([,;])(?=[A-Za-z])/g, '$1 ')
    .replace(/(\b[a-z]{2,}[!?])(?=[A-Za-z])/g, '$1 ')
    // After a full stop only before a capital or a word that starts sentences: example.com stays.
    .replace(/(\b[a-z]{2,}\.)(?=[A-Z][a-z]|(?:i|you|he|she|it|we|they|the|this|that|there|my|our|but|and|so|then)\b)/g, '$1 ');
  s = apply(s, MISSPELLINGS);
  s = s.replace(/(?<![\w'’.])i(?!\w|\.[a-z]\.|['’](?![mvdl]))/g, 'I');
  for (const { re, right } of AGREEMENT_RULES) {
    s = s.replace(re, (_m, subject: string, space: string, verb: string) => `${subject}${space}${matchCase(verb, right)}`);
  }
  s = s.replace(/(?<![\w'’])([A-Za-z]+)(\s+)\1(?![\w'’])/gi, (m, word: string) =>
    FINE_DOUBLES.has(word.toLowerCase()) ? m : word,
  );
  s = fixArticles(s);
  s = apply(s, PROPER_NAMES);
  return capitaliseSentences(s);
}

export function fixArticles(text: string): string {
  return text.replace(/(?<![\w'’])(an?)(\s+)(?=(["'(]?)([A-Za-z0-9][\w'’-]*))/gi, (m, article: string, space: string, _q, word: string) => {
    const wanted = takesAn(word) ? 'an' : 'a';
    return article.toLowerCase() === wanted ? m : matchCase(article, wanted) + space;
  });
}

/** Whether a word starts with a vowel sound, by its spelling and the usual exceptions. */
export function takesAn(word: string): boolean {
  const w = word.toLowerCase();
  if (/^[0-9]/.test(w)) return /^8|^1[18](?!\d)/.test(w);
  // Short all-capital words are read letter by letter: an SQL query, a URL.
  if (word.length >= 2 && word.length <= 4 && word === word.toUpperCase() && /^[A-Z]+$/.test(word)) {
    return 'AEFHILMNORSX'.includes(word[0]!);
  }
  if (/^(hour|honest|honou?r|heir)/.test(w)) return true;
  if (/^(uni(?![nmd])|use|usu|usa|uti|ura|ure|uro|euro|eu|ewe|one|once|ubiq|ufo|uk\b)/.test(w)) return false;
  return /^[aeiou]/.test(w);
}

function capitaliseSentences(line: string): string {
  return line.replace(/(^\s*(?:[-*•]\s+|\d+[.)]\s+)?["'(]?|[.!?]["')]?\s+["'(]?)([a-z])([\w'’.\-/]*)/g, (m, lead: string, first: string, rest: string, offset: number) => {
    if (/^[.!?]/.test(lead) && ABBREVIATION_END.test(line.slice(0, offset + 1))) return m;
    // Identifiers and addresses keep their spelling: iPhone, npm, example.com.
    if (/[A-Z0-9_/]|\.\w/.test(rest)) return m;
    return lead + first.toUpperCase() + rest;
  });
}
