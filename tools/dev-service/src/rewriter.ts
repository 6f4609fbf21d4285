import type { Preset } from './rewrite/index.js';

/** What a rewrite is asked to do with a text: one of the presets, or the user's own instruction. */
export type Task = { preset: Preset } | { instruction: string };

/** Where rewrites come from: the fixed rules, or a model. Failures are thrown as the service's answers. */
export interface Rewriter {
  /** `modelMs`: the time spent waiting for the model, null without one. */
  rewrite(task: Task, text: string, signal: AbortSignal): Promise<{ result: string; modelMs: number | null }>;
}
