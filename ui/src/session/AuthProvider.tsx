import type { ReactNode } from 'react';
import { AuthContext } from './authContext';
import { useSession } from './useSession';

/** Holds the session for everything inside it, and checks the stored tokens when put in place. */
export function AuthProvider({ children }: { children: ReactNode }) {
  return <AuthContext.Provider value={useSession()}>{children}</AuthContext.Provider>;
}
