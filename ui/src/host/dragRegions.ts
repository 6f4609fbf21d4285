import { hostWindow } from './operations';

// Pressing these must keep doing what they do, even inside a drag region.
const INTERACTIVE = 'button, input, textarea, a, select';

/**
 * Moves the window when the primary button goes down on an element marked `data-drag-region`
 * (or inside one), except on interactive elements. Returns a function that removes the handler.
 */
export function installDragRegions(target: Document = document): () => void {
  target.addEventListener('mousedown', onMouseDown);
  return () => target.removeEventListener('mousedown', onMouseDown);
}

function onMouseDown(event: MouseEvent): void {
  if (event.button !== 0 || event.defaultPrevented) return;
  const element = event.target instanceof Element ? event.target : (event.target as Node | null)?.parentElement;
  const region = element?.closest('[data-drag-region]');
  if (!element || !region) return;
  const interactive = element.closest(INTERACTIVE);
  if (interactive && region.contains(interactive)) return;
  // A failure only means the window stays where it is.
  hostWindow.startDragging().catch(() => {});
}
