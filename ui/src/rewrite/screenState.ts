import type { Preset } from '../api';

export type Mode = 'DEFAULT' | 'CUSTOM';

export type Output =
  | { kind: 'idle' }
  | { kind: 'loading' }
  | { kind: 'success'; result: string }
  | { kind: 'error'; message: string };

export interface ScreenState {
  output: Output;
  mode: Mode;
  selectedPreset: Preset;
  /** The preset whose rewrite runs, if one does. */
  loadingPreset: Preset | null;
  instructionRunning: boolean;
  /** What Ctrl+Enter repeats in the DEFAULT mode. */
  lastPreset: Preset;
  /** The trimmed text of the last rewrite started: the old side of the comparison. */
  submittedText: string;
  compareView: boolean;
}

export type ScreenAction =
  | { type: 'presetStarted'; preset: Preset; text: string }
  | { type: 'instructionStarted'; text: string }
  | { type: 'rewriteSucceeded'; by: 'preset' | 'instruction'; result: string }
  | { type: 'rewriteFailed'; by: 'preset' | 'instruction'; message: string }
  | { type: 'instructionMissing'; message: string }
  | { type: 'selectionRefused'; message: string }
  | { type: 'closed' }
  | { type: 'modeSwitched'; mode: Mode }
  | { type: 'viewChosen'; compare: boolean }
  | { type: 'pasteFailed'; pasted: Output; message: string };

export const initialScreenState: ScreenState = {
  output: { kind: 'idle' },
  mode: 'DEFAULT',
  selectedPreset: 'GRAMMAR',
  loadingPreset: null,
  instructionRunning: false,
  lastPreset: 'GRAMMAR',
  submittedText: '',
  compareView: false,
};

export const isBusy = (state: ScreenState) => state.loadingPreset !== null || state.instructionRunning;

const IDLE: Output = { kind: 'idle' };
const LOADING: Output = { kind: 'loading' };

export function screenReducer(state: ScreenState, action: ScreenAction): ScreenState {
  switch (action.type) {
    // A cancelled request never clears its own marker, so a start clears the other kind's.
    case 'presetStarted':
      return {
        ...state,
        lastPreset: action.preset,
        selectedPreset: action.preset,
        loadingPreset: action.preset,
        instructionRunning: false,
        submittedText: action.text,
        compareView: false,
        output: LOADING,
      };
    case 'instructionStarted':
      return { ...state, loadingPreset: null, instructionRunning: true, submittedText: action.text, compareView: false, output: LOADING };
    case 'rewriteSucceeded':
      return { ...finished(state, action.by), output: { kind: 'success', result: action.result } };
    case 'rewriteFailed':
      return { ...finished(state, action.by), output: { kind: 'error', message: action.message } };
    case 'instructionMissing':
      return { ...state, output: { kind: 'error', message: action.message } };
    case 'selectionRefused':
      return { ...state, output: { kind: 'error', message: action.message }, loadingPreset: null, instructionRunning: false, compareView: false };
    case 'closed':
      return { ...state, output: IDLE, loadingPreset: null, instructionRunning: false };
    case 'modeSwitched':
      return { ...state, mode: action.mode, output: IDLE, loadingPreset: null, instructionRunning: false, compareView: false };
    case 'viewChosen':
      return { ...state, compareView: action.compare };
    case 'pasteFailed':
      // Only over the result that was pasted: a rewrite started since then owns the output.
      return state.output === action.pasted ? { ...state, output: { kind: 'error', message: action.message } } : state;
  }
}

function finished(state: ScreenState, by: 'preset' | 'instruction'): ScreenState {
  return by === 'preset' ? { ...state, loadingPreset: null } : { ...state, instructionRunning: false };
}
