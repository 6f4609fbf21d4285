import { email } from './email.js';
import { fixGrammar } from './grammar.js';
import { aiPrompt } from './prompt.js';
import { shorten } from './shorten.js';
import { casual, professional } from './tone.js';

import { followInstruction } from './instruction.js';
export { followInstruction };
import type { Rewriter } from '../rewriter.js';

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

/** The fixed rules: what the service answers without a model, and what tests and the demo rely on. */
export const rulesRewriter: Rewriter = {
  rewrite: async (task, text) => ({
    result: 'preset' in task ? PRESETS[task.preset](text) : followInstruction(text, task.instruction),
    modelMs: null,
  }),
};
