import { createContext, useContext } from 'react';
import type { TokenPair } from './tokenStorage';

export type AuthStatus = 'checking' | 'unauthenticated' | 'authenticated';

export interface AuthContextValue {
  status: AuthStatus;
  /** Stores the pair and signs the user in; fails (after reporting) when that could not be done. */
  login: (tokens: TokenPair) => Promise<void>;
  /** Forgets the tokens and shows the sign-in screen; fails (after reporting) when that could not be done. */
  logout: () => Promise<void>;
}

export const AuthContext = createContext<AuthContextValue | null>(null);

/** The session of the page; only inside <AuthProvider>. */
export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within <AuthProvider>');
  return value;
}
