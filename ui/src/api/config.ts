// The service's origin, fixed when the page is built (VITE_QUORVEL_SERVICE_URL); without it, the
// development service on loopback, as the host's own default.
const DEVELOPMENT_SERVICE_URL = 'https://127.0.0.1:8443';

function configured(): string {
  const value: unknown = import.meta.env.VITE_QUORVEL_SERVICE_URL;
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : DEVELOPMENT_SERVICE_URL;
}

/** No trailing slash: every path begins with one. */
export const SERVICE_BASE_URL = configured().replace(/\/+$/, '');

// Packaged builds (VITE_QUORVEL_PACKAGED=1) are updated by the system's package manager, not by us.
function packaged(): boolean {
  const value: unknown = import.meta.env.VITE_QUORVEL_PACKAGED;
  return typeof value === 'string' && value.trim() === '1';
}

/** Whether the page checks for, downloads and installs new versions itself. */
export const SELF_UPDATE = !packaged();
