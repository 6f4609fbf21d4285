// The token pair in the host's store auth.json: opened at each access, saved after every change.
import { Store } from '../host';
import { createLogger, describeError } from '../log';

const logger = createLogger('frontend.token_storage');

export const AUTH_STORE = 'auth.json';
const ACCESS_KEY = 'accessToken';
const REFRESH_KEY = 'refreshToken';

export interface TokenPair {
  accessToken: string;
  refreshToken: string;
}

/** The stored pair, or null when either token is missing or empty, or the store cannot be read. */
export async function loadTokens(): Promise<TokenPair | null> {
  try {
    const store = await Store.load(AUTH_STORE);
    const accessToken = await store.get<unknown>(ACCESS_KEY);
    const refreshToken = await store.get<unknown>(REFRESH_KEY);
    if (typeof accessToken !== 'string' || accessToken === '') return null;
    if (typeof refreshToken !== 'string' || refreshToken === '') return null;
    return { accessToken, refreshToken };
  } catch (failure) {
    logger.error('Failed to load tokens from secure store', { error: describeError(failure) });
    return null;
  }
}

/** Stores both tokens and writes the file; fails with the store's failure. */
export async function saveTokens(tokens: TokenPair): Promise<void> {
  try {
    const store = await Store.load(AUTH_STORE);
    await store.set(ACCESS_KEY, tokens.accessToken);
    await store.set(REFRESH_KEY, tokens.refreshToken);
    await store.save();
  } catch (failure) {
    logger.error('Failed to persist auth tokens', { error: describeError(failure) });
    throw failure;
  }
}

/** Deletes both tokens and writes the file; a failure is only logged. */
export async function clearTokens(): Promise<void> {
  try {
    const store = await Store.load(AUTH_STORE);
    await store.delete(ACCESS_KEY);
    await store.delete(REFRESH_KEY);
    await store.save();
  } catch (failure) {
    logger.warn('Failed to clear auth tokens', { error: describeError(failure) });
  }
}
