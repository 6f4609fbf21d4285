import { fixGrammar } from './grammar.js';
import { compile, apply, perLine, tidy } from './words.js';

const CONCISE = compile([
  ['I was wondering if you could', 'could you'], ['I was wondering if', ''], ['in order to', 'to'],
  ['so as to', 'to'], ['due to the fact that', 'because'], ['owing to the fact that', 'because'],
  ['in spite of the fact that', 'although'], ['despite the fact that', 'although'],
  ['at this point in time', 'now'], ['at the present time', 'now'], ['in the near future', 'soon'],
  ['in the event that', 'if'], ['for the purpose of', 'for'], ['with regard to', 'about'],
  ['with respect to', 'about'], ['in regard to', 'about'], ['in relation to', 'about'],
  ['a large number of', 'many'], ['a great deal of', 'much'], ['the majority of', 'most'], ['is able to', 'can'],
  ['are able to', 'can'], ['was able to', 'could'], ['were able to', 'could'], ['has the ability to', 'can'],
  ['make a decision', 'decide'], ['come to a conclusion', 'conclude'], ['take into consideration', 'consider'],
  ['give consideration to', 'consider'], ['each and every', 'every'], ['first and foremost', 'first'],
  ['end result', 'result'], ['past history', 'history'], ['future plans', 'plans'],
  ['completely finished', 'finished'], ['absolutely essential', 'essential'], ['basic fundamentals', 'fundamentals'],
  ['free gift', 'gift'], ['until such time as', 'until'], ['whether or not', 'whether'], ['prior to', 'before'],
  ['subsequent to', 'after'], ['in the process of', ''],
]);

// Filler and hedges carry no meaning of their own; the longer phrases go first.
const FILLER = compile(
  [
    'I just wanted to let you know that', 'I just wanted to say that', 'I wanted to let you know that',
    'I would like to point out that', 'it is important to note that', 'please note that', 'needless to say,',
    'as a matter of fact,', 'at the end of the day,', "for what it's worth,", 'in my opinion,', 'in my opinion',
    'to be honest,', 'to be honest', 'I think that', 'I think', 'I believe that', 'I believe', 'I feel like',
    'I feel that', 'I guess', 'it seems that', 'it seems like', 'kind of', 'sort of', 'more or less',
    'really', 'very', 'just', 'actually', 'basically', 'literally', 'quite', 'totally', 'simply', 'honestly',
    'truly', 'definitely', 'certainly', 'perhaps', 'maybe', 'probably', 'possibly', 'somewhat',
  ].map((w) => [w, ''] as const),
);

/** The same message with wordy phrases condensed and filler and hedges dropped. */
export function shorten(text: string): string {
  const short = perLine(text, (line) => {
    // Twice: dropping "just" in "I just think" lays bare the hedge "I think".
    const s = tidy(apply(apply(apply(line, CONCISE), FILLER), FILLER));
    return s.replace(/(^|[.!?]\s+)(could you\b[^.!?]*)\./gi, '$1$2?');
  });
  return fixGrammar(short);
}
