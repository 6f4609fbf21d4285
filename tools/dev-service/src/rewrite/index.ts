import { email } from './email.js';
import { fixGrammar } from './grammar.js';
import { aiPrompt } from './prompt.js';
import { shorten } from './shorten.js';
import { casual, professional } from './tone.js';

export { followInstruction } from './instruction.js';

export const PRESETS = {
  GRAMMAR: fixGrammar,
  CASUAL: casual,
  PROFESSIONAL: professional,
  EMAIL: email,
  SHORTEN: shorten,
  AI_PROMPT: aiPrompt,
} as const satisfies Record<string, (text: string) => string>;

export type Preset = keyof typeof PRESETS;

export function isPreset(value: unknown): value is Preset {
  return typeof value === 'string' && Object.hasOwn(PRESETS, value);
}
