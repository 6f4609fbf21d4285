// The session: which screen shows, and whether service calls carry a token.
export { AuthProvider } from './AuthProvider';
export { AuthContext, useAuth, type AuthContextValue, type AuthStatus } from './authContext';
export { loadTokens, saveTokens, clearTokens, AUTH_STORE, type TokenPair } from './tokenStorage';
export { isTokenExpired } from './tokenExpiry';
export { enterAuthMode, leaveAuthMode } from './authMode';
