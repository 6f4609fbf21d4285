import { fixGrammar } from './grammar.js';
import { compile, apply, perLine, tidy, type Rule } from './words.js';

const A_WORD = "[A-Za-z]";
const PARTICIPLE = 'been|got|gotten|had|done|seen|made|never|always|just|already|heard|found|finished|sent|written|tried';

const CONTRACTIONS = compile([
  ['cannot', "can't"], ['can not', "can't"], ['will not', "won't"], ['do not', "don't"], ['does not', "doesn't"],
  ['did not', "didn't"], ['is not', "isn't"], ['are not', "aren't"], ['was not', "wasn't"], ['were not', "weren't"],
  ['have not', "haven't"], ['has not', "hasn't"], ['had not', "hadn't"], ['would not', "wouldn't"],
  ['could not', "couldn't"], ['should not', "shouldn't"], ['must not', "mustn't"], ['let us', "let's"],
  // Only inside a clause: "yes, I am." must not become "yes, I'm."
  ...([['I am', "I'm"], ['you are', "you're"], ['we are', "we're"], ['they are', "they're"],
    ['it is', "it's"], ['that is', "that's"], ['there is', "there's"], ['what is', "what's"], ['he is', "he's"],
    ['she is', "she's"], ['I will', "I'll"], ['you will', "you'll"], ['we will', "we'll"], ['they will', "they'll"],
    ['it will', "it'll"], ['I would', "I'd"], ['you would', "you'd"], ['we would', "we'd"]] as const)
    .map(([from, to]): Rule => ({ from, to, before: A_WORD })),
  ...(['I', 'you', 'we', 'they'].map((p): Rule => ({ from: `${p} have`, to: `${p}'ve`, before: PARTICIPLE }))),
]);

const CASUAL_WORDS = compile([
  ['thank you very much', 'thanks a lot'], ['thank you', 'thanks'], ['please let me know', 'let me know'],
  ['I would like to', "I'd like to"], ['however,', 'but'], ['therefore', 'so'], ['purchase', 'buy'],
  ['assist', 'help'], ['assistance', 'help'], ['require', 'need'], ['requires', 'needs'], ['regarding', 'about'],
  ['approximately', 'about'], ['additionally', 'also'], ['commence', 'start'], ['sufficient', 'enough'],
  ['obtain', 'get'], ['utilize', 'use'], ['numerous', 'lots of'], ['inquire', 'ask'], ['attempt', 'try'],
  ['receive', 'get'], ['perhaps', 'maybe'], ['furthermore,', 'plus,'], ['nevertheless', 'still'],
]);

const FORMAL_GREETING = /^(\s*)(?:dear|hello|greetings|good (?:morning|afternoon|evening))\b/i;
const FORMAL_CLOSING = /^(\s*)(?:(?:best|kind|warm|warmest)\s+regards|regards|(?:yours\s+)?sincerely|yours\s+truly|respectfully)\b/i;

/** Contractions, everyday words and a looser greeting and sign-off. */
export function casual(text: string): string {
  const fixed = fixGrammar(text);
  return perLine(fixed, (line) => {
    let s = line.replace(FORMAL_GREETING, '$1Hey').replace(FORMAL_CLOSING, '$1Cheers');
    s = apply(s, CONTRACTIONS);
    s = apply(s, CASUAL_WORDS);
    return tidy(s);
  });
}

const EXPANSIONS = compile([
  ["can't", 'cannot'], ["won't", 'will not'], ["shan't", 'shall not'], ["ain't", 'is not'], ["let's", 'let us'],
  ["y'all", 'you all'], ["I'm", 'I am'], ["it's", 'it is'], ["that's", 'that is'], ["there's", 'there is'],
  ["here's", 'here is'], ["what's", 'what is'], ["who's", 'who is'], ["where's", 'where is'],
  { from: "he's", to: 'he has', before: 'been|got' }, { from: "she's", to: 'she has', before: 'been|got' },
  ["he's", 'he is'], ["she's", 'she is'],
]);
const GENERIC_EXPANSIONS: ReadonlyArray<readonly [RegExp, (m: string, stem: string) => string]> = [
  [/(?<![\w'’])(\w+)n['’]t(?![\w'’])/gi, (_m, stem) => `${stem} not`],
  [/(?<![\w'’])(\w+)['’]re(?![\w'’])/gi, (_m, stem) => `${stem} are`],
  [/(?<![\w'’])(\w+)['’]ve(?![\w'’])/gi, (_m, stem) => `${stem} have`],
  [/(?<![\w'’])(\w+)['’]ll(?![\w'’])/gi, (_m, stem) => `${stem} will`],
  [/(?<![\w'’])(\w+)['’]d(?=\s+(?:been|better|had)\b)/gi, (_m, stem) => `${stem} had`],
  [/(?<![\w'’])(\w+)['’]d(?![\w'’])/gi, (_m, stem) => `${stem} would`],
];

const SLANG = compile([
  ['thanks a lot', 'thank you very much'], ['thanks so much', 'thank you very much'], ['thx', 'thank you'],
  ['thanks', 'thank you'], ['gonna', 'going to'], ['wanna', 'want to'], ['gotta', 'have to'], ['kinda', 'somewhat'],
  ['sorta', 'somewhat'], ['dunno', 'do not know'], ['lemme', 'let me'], ['gimme', 'give me'], ['ya', 'you'],
  ['u', 'you'], ['ur', 'your'], ['pls', 'please'], ['plz', 'please'], ['tho', 'though'], ['cuz', 'because'],
  ['coz', 'because'], ['yeah', 'yes'], ['yep', 'yes'], ['yup', 'yes'], ['nope', 'no'], ['awesome', 'excellent'],
  ['guys', 'everyone'], ['folks', 'everyone'], ['asap', 'as soon as possible'], ['fyi', 'for your information'],
  ['btw', 'by the way'], ['imo', 'in my opinion'], ['tbh', 'to be honest'], ['idk', 'I do not know'],
  ['np', 'no problem'], ['ppl', 'people'], ['msg', 'message'], ['info', 'information'], ['convo', 'conversation'],
  ['lol', ''], ['lmao', ''], ['haha', ''], ['hahaha', ''], ['omg', ''], ['dude', ''], ['bro', ''],
]);
const CASUAL_GREETING = /^(\s*)(?:hey|hi|hiya|yo)\b/i;
const CASUAL_CLOSING = /^(\s*)(?:cheers|later|ttyl)\b/i;
const EMOTICONS = /(?:^|\s)(?::-?[)(DPp]|;-?\)|xD|<3)(?=\s|$)|\p{Extended_Pictographic}\uFE0F?/gu;

/** Full forms, no slang, a formal greeting and sign-off, then the grammar pass. */
export function professional(text: string): string {
  const formal = perLine(text, (line) => {
    let s = line.replace(EMOTICONS, '').replace(CASUAL_GREETING, '$1Hello').replace(CASUAL_CLOSING, '$1Kind regards');
    s = apply(s, EXPANSIONS);
    for (const [re, fn] of GENERIC_EXPANSIONS) s = s.replace(re, (m, stem: string) => keepCase(m, fn(m, stem)));
    s = apply(s, SLANG);
    return tidy(s.replace(/!{2,}/g, '!').replace(/\?{2,}/g, '?').replace(/([?!])[?!]+/g, '$1'));
  });
  return fixGrammar(formal);
}

function keepCase(original: string, expanded: string): string {
  return original === original.toUpperCase() && /[A-Z]{2}/.test(original) ? expanded.toUpperCase() : expanded;
}
