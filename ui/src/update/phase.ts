/** Where the update client is; every page load starts at idle. */
export type UpdatePhase =
  | { kind: 'idle' }
  | { kind: 'checking' }
  /** `total` is null when the download did not say its length. */
  | { kind: 'downloading'; received: number; total: number | null }
  | { kind: 'installing' }
  | { kind: 'done' };

export const IDLE: UpdatePhase = { kind: 'idle' };

/** The banner's text for a phase; null when no banner is shown. */
export function updateBannerText(phase: UpdatePhase): string | null {
  switch (phase.kind) {
    case 'idle':
      return null;
    case 'checking':
      return 'Checking for updates…';
    case 'downloading':
      // A total of 0 would give no sensible share of it.
      if (!phase.total) return 'Downloading update…';
      return `Downloading update… ${percent(phase.received, phase.total)}%`;
    case 'installing':
      return 'Installing update…';
    case 'done':
      return 'Update installed. Restarting…';
  }
}

// Halves round up. Multiplying before dividing keeps an exact half exact (29 of 200 is 14.5, where
// 29 / 200 * 100 gives 14.499…).
function percent(received: number, total: number): number {
  return Math.floor((received * 100) / total + 0.5);
}
