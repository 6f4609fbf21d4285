import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { AuthContextValue, AuthStatus } from './authContext';
import { checkStoredSession, completeLogin, signOut } from './session';
import type { TokenPair } from './tokenStorage';

/** The session's state and actions; the stored tokens are checked once, when first in place. */
export function useSession(): AuthContextValue {
  const [status, setStatus] = useState<AuthStatus>('checking');
  const logout = useCallback(() => signOut(setStatus), []);
  const login = useCallback((tokens: TokenPair) => completeLogin(tokens, setStatus, logout), [logout]);

  // A ref, not a flag of the effect: development's double effects must not check twice.
  const checked = useRef(false);
  useEffect(() => {
    if (checked.current) return;
    checked.current = true;
    void checkStoredSession(setStatus, logout);
  }, [logout]);

  return useMemo(() => ({ status, login, logout }), [status, login, logout]);
}
