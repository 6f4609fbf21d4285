import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { callCommand, CLIPBOARD_TEXT, failureText, listen } from '../host';

/** State and actions of the input card: filled from the clipboard, pasted back, hidden on Escape. */
export function useInputCard() {
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  // Bumped on every fill, so the same text arriving twice is selected again.
  const [fills, setFills] = useState(0);
  const areaRef = useRef<HTMLTextAreaElement>(null);

  const run = useCallback((action: () => Promise<unknown>) => {
    setError(null);
    action().catch((reason: unknown) => setError(failureText(reason)));
  }, []);

  useEffect(
    () =>
      listen<unknown>(CLIPBOARD_TEXT, (payload) => {
        if (typeof payload !== 'string' || payload === '') return;
        setText(payload);
        setError(null);
        setFills((n) => n + 1);
      }),
    [],
  );

  // After the new value is in the DOM, so that select() covers all of it.
  useLayoutEffect(() => {
    const area = areaRef.current;
    if (fills === 0 || !area) return;
    area.focus();
    area.select();
  }, [fills]);

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      // Escape while composing belongs to the input method.
      if (event.key !== 'Escape' || event.isComposing) return;
      event.preventDefault();
      run(() => callCommand('hide_window'));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [run]);

  // The text as it stands, whitespace and all: the host pastes exactly this.
  const paste = () => run(() => callCommand('paste_result', { text }));

  const onAreaKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && event.ctrlKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      paste();
    }
  };

  return { text, setText, error, areaRef, paste, onAreaKeyDown };
}
