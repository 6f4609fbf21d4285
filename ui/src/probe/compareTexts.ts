// Seeded English-like texts for measuring the word comparison: sentences of common words with
// commas, apostrophes and paragraph breaks, and a copy with about one word in ten changed, as a
// rewrite would. The same seed gives the same texts in the page and under Node.

const WORDS = (
  'the of and to a in is it you that he was for on are with as his they be at one have this from or ' +
  'had by hot word but what some we can out other were all there when up use your how said an each she ' +
  'which do their time if will way about many then them write would like so these her long make thing see ' +
  'him two has look more day could go come did number sound no most people my over know water than call ' +
  'first who may down side been now find any new work part take get place made live where after back ' +
  'little only round man year came show every good me give our under name very through just form sentence ' +
  'great think say help low line differ turn cause much mean before move right boy old too same tell does ' +
  'set three want air well also play small end put home read hand port large spell add even land here must ' +
  'big high such follow act why ask men change went light kind off need house picture try us again animal'
).split(' ');
const CONTRACTIONS = ["it's", "don't", "can't", "we'll", "you're", "isn't"];

export function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

// A word with what follows it: a space, or punctuation and a space or a paragraph break.
type Unit = { word: string; after: string };

function word(rand: () => number): string {
  if (rand() < 0.03) return CONTRACTIONS[Math.floor(rand() * CONTRACTIONS.length)];
  // Common words come up far more often than the rest.
  return WORDS[Math.floor(rand() * rand() * WORDS.length)];
}

function units(rand: () => number, chars: number): Unit[] {
  const out: Unit[] = [];
  let length = 0;
  while (length < chars) {
    const words = 6 + Math.floor(rand() * 13);
    for (let i = 0; i < words && length < chars; i++) {
      let w = word(rand);
      if (i === 0) w = w[0].toUpperCase() + w.slice(1);
      let after = ' ';
      if (i === words - 1) {
        const r = rand();
        after = (r < 0.8 ? '.' : r < 0.9 ? '?' : '!') + (rand() < 0.15 ? '\n\n' : ' ');
      } else if (rand() < 0.08) after = ', ';
      out.push({ word: w, after });
      length += w.length + after.length;
    }
  }
  return out;
}

const text = (list: Unit[]) => list.map((u) => u.word + u.after).join('').trimEnd();

/** About `chars` characters of English-like text. */
export function englishText(seed: number, chars: number): string {
  return text(units(seeded(seed), chars));
}

/** A text and a copy of it with about `share` of its words replaced, dropped or added. */
export function editedPair(seed: number, chars: number, share: number): [string, string] {
  const rand = seeded(seed);
  const original = units(rand, chars);
  const edited: Unit[] = [];
  for (const unit of original) {
    const r = rand();
    if (r >= share) edited.push(unit);
    else if (r < share * 0.6) edited.push({ word: word(rand), after: unit.after });
    else if (r < share * 0.8) continue;
    else edited.push(unit, { word: word(rand), after: ' ' });
  }
  return [text(original), text(edited)];
}
