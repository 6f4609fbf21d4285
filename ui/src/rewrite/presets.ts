import { PRESETS, type Preset } from '../api';

/** The preset buttons in their order: three columns, two rows. Ctrl+1 to Ctrl+6 follow the same order. */
export const PRESET_LABELS: Readonly<Record<Preset, string>> = {
  GRAMMAR: 'Fix Grammar',
  CASUAL: 'Casual',
  PROFESSIONAL: 'Professional',
  EMAIL: 'Email',
  SHORTEN: 'Shorten',
  AI_PROMPT: 'AI Prompt',
};

export function isPreset(value: unknown): value is Preset {
  return typeof value === 'string' && (PRESETS as readonly string[]).includes(value);
}

/** The preset of a Ctrl+digit key ("1" is the first preset), or undefined for any other key. */
export function presetOfShortcutKey(key: string): Preset | undefined {
  const index = ['1', '2', '3', '4', '5', '6'].indexOf(key);
  return index < 0 ? undefined : PRESETS[index];
}
