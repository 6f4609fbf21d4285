import { CardHeader } from '../CardHeader';
import { useLoginPage } from './useLoginPage';

export function LoginPage() {
  const { phase, remaining, copyCode, openLoginPage, close, retry } = useLoginPage();
  return (
    <main className="app">
      <section className="glass-card login-card">
        <CardHeader>
          <div className="header-actions">
            <button type="button" className="header-btn close-btn" title="Close" aria-label="Close" onClick={close}>
              ✕
            </button>
          </div>
        </CardHeader>
        <div className="login-body">
          <p className="login-title">Login Required</p>
          {phase.kind === 'starting' && (
            <>
              <p className="login-hint">Connecting to server…</p>
              <div className="login-spinner" role="progressbar" aria-label="Connecting" />
            </>
          )}
          {phase.kind === 'polling' && (
            <>
              <p className="login-hint">Open the page below and enter the code to sign in with Google.</p>
              <button type="button" className="user-code-btn" title="Click to copy code" onClick={copyCode}>
                <span className="user-code">{phase.flow.userCode}</span>
                <span className="copy-hint">click to copy</span>
              </button>
              <button type="button" className="action-btn login-open-btn" onClick={openLoginPage}>
                Open Login Page
              </button>
              <div className="login-status-row">
                <span className="login-status-dot" aria-hidden="true" />
                <span className="login-status-text">Waiting for approval…</span>
                {remaining !== null && <span className="login-timer">{remaining}s</span>}
              </div>
            </>
          )}
          {phase.kind === 'error' && (
            <>
              <p className="output-error login-error-msg">{phase.message}</p>
              <button type="button" className="action-btn login-retry-btn" onClick={retry}>
                Retry
              </button>
            </>
          )}
        </div>
      </section>
    </main>
  );
}
