import { hostWindow, type RoundedRect } from './operations';

// What the page draws on its otherwise transparent window: the card (a new one for each screen) and
// the banners, which lie outside it.
const SURFACES = '.glass-card, .global-error-banner, .update-status-banner';
// Ends of animations and transitions: while they run a box may be scaled or moved, and nothing else
// tells when it comes to rest.
const SETTLING = ['animationend', 'animationcancel', 'transitionend', 'transitioncancel'];
// A hidden window gets no animation frames, and the popup is hidden most of the time: a timer reports
// there, so that the window is already cut when it shows. Shown, the frame always comes first.
const HIDDEN_REPORT_MS = 100;

/**
 * Tells the host where the page draws, so that a window that cannot be transparent (X11 without a
 * compositing manager) is cut down to it. Reports at most once per animation frame, and only when the
 * area changed. Returns a function that stops it.
 */
export function installVisibleArea(target: Document = document): () => void {
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let sent: string | undefined;
  const observed = new Set<Element>();

  const report = () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    frame = 0;
    const surfaces = Array.from(target.querySelectorAll(SURFACES));
    for (const element of observed) if (!surfaces.includes(element)) sizes.unobserve(element);
    for (const element of surfaces) if (!observed.has(element)) sizes.observe(element);
    observed.clear();
    surfaces.forEach((element) => observed.add(element));

    const rects = surfaces.map(measure).filter((rect) => rect !== null);
    const text = JSON.stringify(rects);
    if (text === sent) return;
    sent = text;
    // Refused or not there: forget it, so that the next change is sent again.
    hostWindow.setVisibleArea(rects).catch(() => {
      if (sent === text) sent = undefined;
    });
  };
  const schedule = () => {
    if (frame) return;
    frame = requestAnimationFrame(report);
    timer = setTimeout(report, HIDDEN_REPORT_MS);
  };

  const sizes = new ResizeObserver(schedule);
  const tree = new MutationObserver(schedule);
  tree.observe(target.documentElement, {
    childList: true,
    subtree: true,
    attributes: true,
    attributeFilter: ['class', 'style'],
  });
  for (const type of SETTLING) target.addEventListener(type, schedule, true);
  window.addEventListener('resize', schedule);
  schedule();

  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    sizes.disconnect();
    tree.disconnect();
    for (const type of SETTLING) target.removeEventListener(type, schedule, true);
    window.removeEventListener('resize', schedule);
  };
}

// The element's box as drawn, cut to the window; null when nothing of it is inside.
function measure(element: Element): RoundedRect | null {
  const box = element.getBoundingClientRect();
  const left = Math.max(box.left, 0);
  const top = Math.max(box.top, 0);
  const width = Math.min(box.right, window.innerWidth) - left;
  const height = Math.min(box.bottom, window.innerHeight) - top;
  if (!(width > 0 && height > 0)) return null;
  const radius = radiusOf(element, box.width);
  return { x: round(left), y: round(top), width: round(width), height: round(height), radius: round(radius) };
}

function radiusOf(element: Element, width: number): number {
  const value = getComputedStyle(element).borderTopLeftRadius;
  const radius = parseFloat(value);
  if (!Number.isFinite(radius) || radius < 0) return 0;
  return value.trim().endsWith('%') ? (radius / 100) * width : radius;
}

// Hundredths of a pixel: finer than any screen, and steady enough to compare.
const round = (value: number) => Math.round(value * 100) / 100;
