import { useEffect, useLayoutEffect, useReducer, useRef, useState, type ChangeEvent, type MouseEvent } from 'react';
import { rewriteWithInstruction, rewriteWithPreset, type Preset } from '../api';
import { CLIPBOARD_TEXT, hideWindow, listen, pasteResult, SELECTION_TOO_LONG } from '../host';
import { AppError, createLogger, describeError, invokeCommand, reportGlobalError, userMessageOf } from '../log';
import { isPreset } from './presets';
import { initialScreenState, isBusy, screenReducer, type Mode } from './screenState';
import { useKeyboardRules } from './useKeyboardRules';

const logger = createLogger('frontend.main_page');

export const MISSING_INSTRUCTION = 'Please enter an instruction before submitting.';
const PRESET_FAILED = 'Could not rewrite text. Please retry.';
const INSTRUCTION_FAILED = 'Could not process custom rewrite. Please retry.';
const PASTE_FAILED = 'Could not paste text into target app.';
// The host could not confirm which window would get the keys, so it typed nothing.
const PASTE_LEFT_ON_CLIPBOARD = 'The result is on the clipboard: press Ctrl+V in your application.';

const count = new Intl.NumberFormat('en-US');

/** The selection's length and the most the host takes, when the event carries both as counts. */
function readTooLong(payload: unknown): { chars: number; limit: number } | undefined {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return undefined;
  const { chars, limit } = payload as Record<string, unknown>;
  const isCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;
  return isCount(chars) && isCount(limit) ? { chars, limit } : undefined;
}

/** The rewrite screen's state and actions: rewrites, close, modes, paste, and the host's captured text. */
export function useRewriteScreen() {
  const [state, dispatch] = useReducer(screenReducer, initialScreenState);
  const [charCount, setCharCount] = useState(0);
  const [instruction, setInstruction] = useState('');
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const instructionRef = useRef<HTMLInputElement>(null);
  const outputRef = useRef<HTMLDivElement>(null);
  // The running rewrite's handle. Whoever starts or stops a rewrite aborts the previous one first.
  const requestRef = useRef<AbortController | null>(null);

  const beginRequest = () => {
    requestRef.current?.abort();
    const request = new AbortController();
    requestRef.current = request;
    return request;
  };
  const cancelRequest = () => {
    requestRef.current?.abort();
    requestRef.current = null;
  };
  /** Whether the answer still counts; an aborted request's answer never touches the screen. */
  const settle = (request: AbortController) => {
    if (request.signal.aborted) return false;
    if (requestRef.current === request) requestRef.current = null;
    return true;
  };

  const inputText = () => (inputRef.current?.value ?? '').trim();

  const startPreset = (preset: Preset) => {
    const text = inputText();
    if (!text) return;
    logger.info('Starting default rewrite', { preset, textLength: text.length });
    const request = beginRequest();
    dispatch({ type: 'presetStarted', preset, text });
    rewriteWithPreset(text, preset, request.signal).then(
      (result) => {
        if (!settle(request)) return;
        dispatch({ type: 'rewriteSucceeded', by: 'preset', result });
        logger.info('Default rewrite completed', { preset, outputLength: result.length });
      },
      (failure: unknown) => {
        if (!settle(request)) return;
        logger.error('Default rewrite failed', { preset, error: describeError(failure) });
        const message = userMessageOf(failure, PRESET_FAILED);
        dispatch({ type: 'rewriteFailed', by: 'preset', message });
        reportGlobalError(message);
      },
    );
  };

  const startInstruction = () => {
    const text = inputText();
    if (!text) return;
    const prompt = instruction.trim();
    if (!prompt) {
      dispatch({ type: 'instructionMissing', message: MISSING_INSTRUCTION });
      instructionRef.current?.focus();
      return;
    }
    logger.info('Starting custom rewrite', { textLength: text.length, customPromptLength: prompt.length });
    const request = beginRequest();
    dispatch({ type: 'instructionStarted', text });
    rewriteWithInstruction(text, prompt, request.signal).then(
      (result) => {
        if (!settle(request)) return;
        dispatch({ type: 'rewriteSucceeded', by: 'instruction', result });
        logger.info('Custom rewrite completed', { outputLength: result.length });
      },
      (failure: unknown) => {
        if (!settle(request)) return;
        logger.error('Custom rewrite failed', { error: describeError(failure) });
        const message = userMessageOf(failure, INSTRUCTION_FAILED);
        dispatch({ type: 'rewriteFailed', by: 'instruction', message });
        reportGlobalError(message);
      },
    );
  };

  const close = () => {
    cancelRequest();
    dispatch({ type: 'closed' });
    invokeCommand(hideWindow, [], 'Could not hide app window.').catch((failure: unknown) => {
      logger.error('hide_window command failed', { error: describeError(failure) });
    });
  };

  const switchMode = (mode: Mode) => {
    cancelRequest();
    dispatch({ type: 'modeSwitched', mode });
  };

  const { output } = state;
  const pastable = output.kind === 'success' && !state.compareView;

  const paste = () => {
    if (output.kind !== 'success' || state.compareView) return;
    logger.info('Pasting rewrite result to external app', { outputLength: output.result.length });
    invokeCommand(pasteResult, [output.result], PASTE_FAILED).catch((failure: unknown) => {
      const unconfirmed = failure instanceof AppError && failure.code === 'PASTE_TARGET_UNCONFIRMED';
      const message = unconfirmed ? PASTE_LEFT_ON_CLIPBOARD : userMessageOf(failure, PASTE_FAILED);
      logger.error('paste_result command failed', { error: describeError(failure) });
      reportGlobalError(message);
      dispatch({ type: 'pasteFailed', pasted: output, message });
    });
  };

  const onPresetClick = (event: MouseEvent<HTMLButtonElement>) => {
    const preset = event.currentTarget.dataset.preset;
    if (!isPreset(preset)) {
      logger.warn('Unexpected preset value from button dataset', { preset });
      return;
    }
    startPreset(preset);
  };

  const onInputChange = (event: ChangeEvent<HTMLTextAreaElement>) => setCharCount(event.target.value.length);

  useKeyboardRules({
    mode: state.mode,
    lastPreset: state.lastPreset,
    outputArea: outputRef,
    instructionField: instructionRef,
    startPreset,
    startInstruction,
    close,
  });

  useEffect(() => {
    inputRef.current?.focus();
    // Taken off the page (signed out): nothing may answer into a screen that is gone.
    return () => requestRef.current?.abort();
  }, []);

  useEffect(
    () =>
      listen<unknown>(CLIPBOARD_TEXT, (payload) => {
        if (typeof payload !== 'string' || payload === '') return;
        logger.debug('Clipboard event received', { textLength: payload.length });
        const area = inputRef.current;
        if (!area) return;
        area.value = payload;
        area.focus();
        area.select();
        setCharCount(payload.length);
      }),
    [],
  );

  useEffect(
    () =>
      listen<unknown>(SELECTION_TOO_LONG, (payload) => {
        const sizes = readTooLong(payload);
        if (!sizes) {
          logger.warn('Malformed selection-too-long event ignored', { payload: describeError(payload).slice(0, 200) });
          return;
        }
        logger.warn('Selection too long to rewrite', sizes);
        // Emptied as a new capture would have replaced it: the old text is not the selection.
        const area = inputRef.current;
        if (area) {
          area.value = '';
          area.focus();
        }
        setCharCount(0);
        cancelRequest();
        const message = `The selection is too long to rewrite (${count.format(sizes.chars)} characters; at most ${count.format(sizes.limit)}).`;
        dispatch({ type: 'selectionRefused', message });
        reportGlobalError(message);
      }),
    [],
  );

  // Each new result is selected whole, so that Ctrl+C copies it at once.
  useLayoutEffect(() => {
    const area = outputRef.current;
    const selection = document.getSelection();
    if (output.kind !== 'success' || !area || !selection) return;
    const range = document.createRange();
    range.selectNodeContents(area);
    selection.removeAllRanges();
    selection.addRange(range);
  }, [output]);

  const chooseView = (compare: boolean) => dispatch({ type: 'viewChosen', compare });

  return {
    state,
    busy: isBusy(state),
    pastable,
    charCount,
    instruction,
    setInstruction,
    inputRef,
    instructionRef,
    outputRef,
    onInputChange,
    onPresetClick,
    startInstruction,
    close,
    switchMode,
    paste,
    chooseView,
  };
}
