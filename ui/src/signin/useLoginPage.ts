import { useEffect, useRef, useState } from 'react';
import { hideWindow, openBrowser } from '../host';
import { createLogger, describeError, invokeCommand, reportGlobalError, userMessageOf } from '../log';
import { useAuth } from '../session';
import { LoginFlow, type LoginPhase } from './loginFlow';

const logger = createLogger('frontend.login_page');

/** Seconds left of the code's life as last counted, or null once none are left. */
export function remainingSeconds(expiresIn: number, elapsedMs: number): number | null {
  // Whole seconds, also where the service gives the code a fractional life.
  const remaining = Math.floor(expiresIn) - Math.floor(elapsedMs / 1000);
  return remaining > 0 ? remaining : null;
}

/** The login page's phase and actions; the sign-in flow runs while the page is shown. */
export function useLoginPage() {
  const { login } = useAuth();
  const [phase, setPhase] = useState<LoginPhase>({ kind: 'starting' });
  // The flow calls the newest login, whatever the render it was made in.
  const loginRef = useRef(login);
  loginRef.current = login;
  const flowRef = useRef<LoginFlow | null>(null);
  flowRef.current ??= new LoginFlow({ setPhase, login: (tokens) => loginRef.current(tokens) });
  const flow = flowRef.current;

  useEffect(() => {
    flow.appear();
    return () => flow.disappear();
  }, [flow]);

  const polling = phase.kind === 'polling' ? phase : null;

  const copyCode = () => {
    if (!polling) return;
    // Exactly as the service sent it: only the display is in capitals.
    writeClipboard(polling.flow.userCode).then(
      () => logger.debug('Login user code copied to clipboard'),
      (failure: unknown) => logger.warn('Failed to copy login code', { error: describeError(failure) }),
    );
  };

  const openLoginPage = () => {
    if (!polling) return;
    logger.info('Opening browser for login verification');
    invokeCommand(openBrowser, [polling.flow.verificationUrl], 'Could not open your browser. Copy the URL manually.').catch(
      (failure: unknown) => {
        logger.error('open_browser command failed', { error: describeError(failure) });
        reportGlobalError(userMessageOf(failure, 'Could not open your browser.'));
      },
    );
  };

  // Hiding leaves the flow running; a failure goes to the page's handler of unhandled failures.
  const close = () => void invokeCommand(hideWindow, [], 'Could not close the window.');

  const retry = () => void flow.start();

  return {
    phase,
    remaining: polling ? remainingSeconds(polling.flow.expiresIn, polling.elapsed) : null,
    copyCode,
    openLoginPage,
    close,
    retry,
  };
}

async function writeClipboard(text: string): Promise<void> {
  if (!navigator.clipboard) throw new Error('The document has no clipboard access');
  await navigator.clipboard.writeText(text);
}
