import { useEffect, useRef, type RefObject } from 'react';
import type { Preset } from '../api';
import { presetOfShortcutKey } from './presets';
import type { Mode } from './screenState';

export interface KeyboardTargets {
  mode: Mode;
  lastPreset: Preset;
  outputArea: RefObject<HTMLElement | null>;
  instructionField: RefObject<HTMLElement | null>;
  startPreset: (preset: Preset) => void;
  startInstruction: () => void;
  close: () => void;
}

/**
 * The screen's keys, wherever the focus is: Escape closes; Ctrl+C on the selected result copies and
 * then closes; Ctrl+Enter repeats the last rewrite kind; Ctrl+1..6 start a preset (DEFAULT mode
 * only); Enter in the instruction field sends it. They work while busy: a new rewrite replaces the
 * running one.
 */
export function useKeyboardRules(targets: KeyboardTargets): void {
  // One listener for the screen's life, acting on this render's state.
  const latest = useRef(targets);
  latest.current = targets;

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => applyKeyRules(event, latest.current);
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}

export function applyKeyRules(event: KeyboardEvent, targets: KeyboardTargets): void {
  // Keys that compose a character (an input method's Escape or Enter) belong to the input method.
  if (event.isComposing) return;
  const { mode } = targets;

  if (event.key === 'Escape') {
    event.preventDefault();
    targets.close();
    return;
  }

  if (event.ctrlKey) {
    if (event.key === 'c') {
      // The copy itself goes ahead; the popup goes once it is done.
      if (selectionStartsIn(targets.outputArea.current)) setTimeout(() => targets.close(), 0);
      return;
    }
    if (event.key === 'Enter') {
      event.preventDefault();
      if (mode === 'DEFAULT') targets.startPreset(targets.lastPreset);
      else targets.startInstruction();
      return;
    }
    const preset = presetOfShortcutKey(event.key);
    if (preset) {
      if (mode !== 'DEFAULT') return;
      event.preventDefault();
      targets.startPreset(preset);
      return;
    }
  }

  const field = targets.instructionField.current;
  if (event.key === 'Enter' && field !== null && event.target === field) {
    event.preventDefault();
    targets.startInstruction();
  }
}

function selectionStartsIn(area: HTMLElement | null): boolean {
  const selection = document.getSelection();
  if (!area || !selection || selection.rangeCount === 0) return false;
  return area.contains(selection.getRangeAt(0).startContainer);
}
