// The session's three flows: the check of the stored tokens at start-up, sign-in and sign-out.
// Each reports the new status through the setter it is given.
import { ensureDeviceId, setAccessToken, setUnauthorizedHandler } from '../api';
import { createLogger, describeError, reportGlobalError, userMessageOf } from '../log';
import type { AuthStatus } from './authContext';
import { enterAuthMode, leaveAuthMode } from './authMode';
import { isTokenExpired } from './tokenExpiry';
import { clearTokens, loadTokens, saveTokens, type TokenPair } from './tokenStorage';

const logger = createLogger('frontend.auth_context');

type SetStatus = (status: AuthStatus) => void;
type Logout = () => Promise<void>;

/** Signs in with a stored token that is still valid, or switches to the sign-in screen. */
export async function checkStoredSession(setStatus: SetStatus, logout: Logout): Promise<void> {
  logger.info('Checking stored authentication state');
  try {
    // The device identifier is known before any token is looked at.
    await ensureDeviceId();
    const tokens = await loadTokens();
    if (tokens && !isTokenExpired(tokens.accessToken)) {
      setAccessToken(tokens.accessToken);
      setUnauthorizedHandler(logout);
      await leaveAuthMode();
      setStatus('authenticated');
      logger.info('Stored token accepted');
      return;
    }
    await clearTokens();
    setAccessToken(null);
    setStatus('unauthenticated');
    await enterAuthMode();
    logger.info('No valid token found; switched to auth mode');
  } catch (failure) {
    // Sign-in mode is left as it is: the sign-in screen shows, the banner says why.
    logger.error('Startup auth check failed', { error: describeError(failure) });
    setAccessToken(null);
    setStatus('unauthenticated');
    reportGlobalError(userMessageOf(failure, 'Could not restore your session. Please sign in again.'));
  }
}

/** Stores the pair, puts the token to use and leaves sign-in mode; reports and rethrows a failure. */
export async function completeLogin(tokens: TokenPair, setStatus: SetStatus, logout: Logout): Promise<void> {
  try {
    logger.info('Completing login flow');
    await saveTokens(tokens);
    setAccessToken(tokens.accessToken);
    setUnauthorizedHandler(logout);
    await leaveAuthMode();
    setStatus('authenticated');
    logger.info('User authenticated');
  } catch (failure) {
    logger.error('Login flow failed', { error: describeError(failure) });
    reportGlobalError(userMessageOf(failure, 'Login failed. Please retry.'));
    throw failure;
  }
}

/** Forgets the tokens and returns to the sign-in screen in sign-in mode; reports and rethrows a failure. */
export async function signOut(setStatus: SetStatus): Promise<void> {
  try {
    logger.info('Logging out user');
    setAccessToken(null);
    await clearTokens();
    setStatus('unauthenticated');
    await enterAuthMode();
    logger.info('User moved to unauthenticated state');
  } catch (failure) {
    logger.error('Logout flow failed', { error: describeError(failure) });
    reportGlobalError(userMessageOf(failure, 'Sign-out failed. Please restart the app.'));
    throw failure;
  }
}
