import logoUrl from '../assets/Q_logo.png';
import { InputCard } from './input/InputCard';
import { useAuth } from './session';

/** What a signed-in user sees until the rewrite screen takes its place: the input card and "Sign out". */
export function SignedInScreen() {
  const { logout } = useAuth();
  return (
    <main className="app">
      <section className="glass-card">
        <header className="header-row" data-drag-region>
          <div className="brand">
            <img className="brand-logo" src={logoUrl} alt="" width={22} height={22} />
            <h1>Quorvel</h1>
          </div>
          <div className="header-actions">
            {/* Not waited for: a failure is reported by the session and reaches the unhandled-failure handler. */}
            <button type="button" className="header-btn signout-btn" onClick={() => void logout()}>
              Sign out
            </button>
          </div>
        </header>
        <InputCard />
      </section>
    </main>
  );
}
