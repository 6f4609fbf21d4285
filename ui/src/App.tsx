import { RewriteScreen } from './rewrite/RewriteScreen';
import { useAuth } from './session';
import { LoginPage } from './signin/LoginPage';

/** The screen for the session's status: nothing while it is being checked. */
export function App() {
  const { status } = useAuth();
  if (status === 'checking') return null;
  if (status === 'unauthenticated') return <LoginPage />;
  return <RewriteScreen />;
}
