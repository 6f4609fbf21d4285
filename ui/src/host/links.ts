import { failureText, log, LogLevel, opener } from './operations';

// Only addresses a browser or the system should handle; anything else (javascript:, our own
// scheme) keeps its default action.
const EXTERNAL_PROTOCOLS = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/**
 * Sends links meant for a new window (target="_blank", or Ctrl/Shift held) to the user's browser
 * instead of letting the web view open them. Returns a function that removes the handler.
 */
export function installLinkHandler(target: Document = document): () => void {
  // Bubble phase at the document, so that the page's own handlers run first and may take the click.
  target.addEventListener('click', onClick);
  return () => target.removeEventListener('click', onClick);
}

function onClick(event: MouseEvent): void {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
  const element = event.target instanceof Element ? event.target : (event.target as Node | null)?.parentElement;
  const anchor = element?.closest('a');
  if (!(anchor instanceof HTMLAnchorElement) || !anchor.hasAttribute('href')) return;
  if (anchor.target.toLowerCase() !== '_blank' && !event.ctrlKey && !event.shiftKey) return;

  const url = anchor.href;
  let protocol: string;
  try {
    protocol = new URL(url).protocol;
  } catch {
    return;
  }
  if (!EXTERNAL_PROTOCOLS.has(protocol)) return;
  event.preventDefault();
  opener.openUrl(url).catch((error: unknown) =>
    log
      .write(LogLevel.Warn, `Could not open ${url}: ${failureText(error)}`, { location: 'links' })
      .catch(() => {}),
  );
}
