import { Component, type ErrorInfo, type ReactNode } from 'react';
import { describeError } from './errors';
import { reportGlobalError } from './globalErrors';
import { createLogger } from './logger';

const logger = createLogger('frontend.error_boundary');

export const CRASH_BANNER_TEXT = 'The app hit an unexpected issue. Please restart and try again.';

interface Props {
  children: ReactNode;
  /** Starts the page afresh; the document's reload unless a test gives another. */
  onReload?: () => void;
}

/** Replaces the whole page with the crash card when rendering anything inside it throws. */
export class CrashBoundary extends Component<Props, { crashed: boolean }> {
  override state = { crashed: false };

  static getDerivedStateFromError(): { crashed: boolean } {
    return { crashed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    logger.error('Viewkit render crash captured', {
      error: describeError(error),
      componentStack: info.componentStack ?? undefined,
    });
    reportGlobalError(CRASH_BANNER_TEXT);
  }

  override render() {
    if (!this.state.crashed) return this.props.children;
    return <CrashCard onReload={this.props.onReload ?? (() => window.location.reload())} />;
  }
}

export function CrashCard({ onReload }: { onReload: () => void }) {
  return (
    <main className="app">
      <section className="glass-card crash-fallback">
        <h1>Quorvel</h1>
        <p>The app recovered from a critical error.</p>
        <button type="button" className="action-btn" onClick={onReload}>
          Reload
        </button>
      </section>
    </main>
  );
}
