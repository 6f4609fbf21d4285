// The host's sign-in mode: while it is on, the popup stays shown when it loses the focus.
import { hostWindow, setAuthMode } from '../host';
import { createLogger, describeError, invokeCommand } from '../log';

const logger = createLogger('frontend.auth_context');

/** Sign-in mode on and the popup shown; the popup is shown even when the mode could not be set. */
export async function enterAuthMode(): Promise<void> {
  try {
    await invokeCommand(setAuthMode, [true], 'Could not open login mode.');
  } catch (failure) {
    logger.error('set_auth_mode(true) failed; continuing with window show fallback', { error: describeError(failure) });
  }
  // A failure to show the window is the caller's.
  await hostWindow.show();
}

/** Sign-in mode off; a failure is only logged. */
export async function leaveAuthMode(): Promise<void> {
  try {
    await invokeCommand(setAuthMode, [false], 'Could not finish login mode.');
  } catch (failure) {
    logger.warn('set_auth_mode(false) failed; continuing with authenticated state', { error: describeError(failure) });
  }
}
