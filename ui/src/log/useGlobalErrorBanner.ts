import { useEffect, useState } from 'react';
import { subscribeGlobalErrors } from './globalErrors';

/** How long a banner text stays, counted from the last text shown. */
export const BANNER_MS = 6000;

/** The text the global error banner shows now, or null. */
export function useGlobalErrorBanner(): string | null {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const unsubscribe = subscribeGlobalErrors((next) => {
      setText(next);
      clearTimeout(timer);
      timer = setTimeout(() => setText(null), BANNER_MS);
    });
    return () => {
      unsubscribe();
      clearTimeout(timer);
    };
  }, []);
  return text;
}
