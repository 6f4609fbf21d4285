import { useEffect, useRef } from 'react';
import { App } from './App';
import { CrashBoundary, GlobalErrorBanner } from './log';
import { AuthProvider } from './session';
import { startUpdateClient, UpdateBanner } from './update';

interface Props {
  /** Called once, when the composed page is first in place; tests put their own in its place. */
  onStarted?: () => void;
}

/** The whole page: the crash boundary around the session, and inside it the two banners and the screen. */
export function Page({ onStarted = startUpdateClient }: Props) {
  // A ref, not a flag of the effect: development's double effects must not start things twice.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    onStarted();
  }, [onStarted]);
  return (
    <CrashBoundary>
      <AuthProvider>
        <GlobalErrorBanner />
        <UpdateBanner />
        <App />
      </AuthProvider>
    </CrashBoundary>
  );
}
