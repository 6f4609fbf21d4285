import { useSyncExternalStore } from 'react';
import { updateBannerText } from './phase';
import { currentUpdatePhase, subscribeUpdatePhase } from './updateClient';

/** A pill at the bottom of the window while an update is checked, downloaded or installed. */
export function UpdateBanner() {
  const phase = useSyncExternalStore(subscribeUpdatePhase, currentUpdatePhase);
  const text = updateBannerText(phase);
  if (text === null) return null;
  return (
    <div className="update-status-banner" role="status" aria-live="polite">
      <span className="update-status-dot" aria-hidden="true" />
      {text}
    </div>
  );
}
