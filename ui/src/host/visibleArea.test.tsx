import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../test/fakeHost';
import { installVisibleArea } from './visibleArea';

// happy-dom lays nothing out: each surface's box is set by the test, and sizes change on demand.
class FakeResizeObserver {
  static all: FakeResizeObserver[] = [];
  observed = new Set<Element>();
  constructor(private callback: ResizeObserverCallback) {
    FakeResizeObserver.all.push(this);
  }
  observe(element: Element) {
    this.observed.add(element);
  }
  unobserve(element: Element) {
    this.observed.delete(element);
  }
  disconnect() {
    this.observed.clear();
  }
  static resize(element: Element) {
    for (const observer of FakeResizeObserver.all)
      if (observer.observed.has(element)) observer.callback([], observer as unknown as ResizeObserver);
  }
}

function surface(className: string, box: { x: number; y: number; width: number; height: number }, radius = '20px') {
  const element = document.createElement('section');
  element.className = className;
  element.style.borderRadius = radius;
  place(element, box);
  return element;
}

function place(element: Element, { x, y, width, height }: { x: number; y: number; width: number; height: number }) {
  element.getBoundingClientRect = () => DOMRect.fromRect({ x, y, width, height });
}

// Mutation records arrive in a microtask; the report goes out on the next animation frame.
async function nextFrame() {
  await Promise.resolve();
  vi.advanceTimersToNextFrame();
  await Promise.resolve();
}

const CARD = { x: 20, y: 145, width: 360, height: 200 };
let host: ReturnType<typeof installFakeHost>;
let uninstall = () => {};
const reports = () => host.calls('window.set_visible_area').map((message) => message.args.rects);

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  FakeResizeObserver.all = [];
  window.innerWidth = 400;
  window.innerHeight = 490;
  host = installFakeHost();
});

afterEach(() => {
  uninstall();
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('installVisibleArea', () => {
  it('reports the card with its corner radius, once per frame and only when it changed', async () => {
    const card = surface('glass-card login-card', CARD);
    document.body.append(card);
    uninstall = installVisibleArea();
    expect(reports()).toEqual([]);
    await nextFrame();
    expect(reports()).toEqual([[{ ...CARD, radius: 20 }]]);

    // Several changes within one frame make one report.
    place(card, { ...CARD, y: 120, height: 250 });
    FakeResizeObserver.resize(card);
    card.append(document.createElement('p'));
    FakeResizeObserver.resize(card);
    await nextFrame();
    expect(reports()).toHaveLength(2);
    expect(reports()[1]).toEqual([{ x: 20, y: 120, width: 360, height: 250, radius: 20 }]);

    // Something changed, but not the area: nothing is sent.
    card.append(document.createElement('p'));
    await nextFrame();
    expect(reports()).toHaveLength(2);
  });

  it('includes the banners, which lie outside the card, while they are shown', async () => {
    document.body.append(surface('glass-card', CARD));
    uninstall = installVisibleArea();
    await nextFrame();
    const error = surface('global-error-banner', { x: 12, y: 12, width: 376, height: 40 }, '10px');
    const update = surface('update-status-banner', { x: 140, y: 448, width: 120, height: 30 }, '999px');
    document.body.append(error, update);
    await nextFrame();
    expect(reports()[1]).toEqual([
      { ...CARD, radius: 20 },
      { x: 12, y: 12, width: 376, height: 40, radius: 10 },
      { x: 140, y: 448, width: 120, height: 30, radius: 999 },
    ]);
    error.remove();
    await nextFrame();
    expect(reports()[2]).toEqual([{ ...CARD, radius: 20 }, { x: 140, y: 448, width: 120, height: 30, radius: 999 }]);
  });

  it('follows the new card when the screen changes, and no longer the old one', async () => {
    const signIn = surface('glass-card login-card', CARD);
    document.body.append(signIn);
    uninstall = installVisibleArea();
    await nextFrame();

    const rewrite = surface('glass-card', { x: 20, y: 8, width: 360, height: 474 });
    signIn.replaceWith(rewrite);
    await nextFrame();
    expect(reports()[1]).toEqual([{ x: 20, y: 8, width: 360, height: 474, radius: 20 }]);

    // The new card grows with its content; only a resize observer hears that.
    place(rewrite, { x: 20, y: 4, width: 360, height: 482 });
    FakeResizeObserver.resize(rewrite);
    await nextFrame();
    expect(reports()[2]).toEqual([{ x: 20, y: 4, width: 360, height: 482, radius: 20 }]);
    expect(FakeResizeObserver.all.some((observer) => observer.observed.has(signIn))).toBe(false);
  });

  it('measures again when an animation ends, since a moving box reports no resize', async () => {
    const card = surface('glass-card', { x: 23.6, y: 147, width: 352.8, height: 196 });  // scaled in at 98 %
    document.body.append(card);
    uninstall = installVisibleArea();
    await nextFrame();
    place(card, CARD);
    card.dispatchEvent(new Event('animationend', { bubbles: true }));
    await nextFrame();
    expect(reports()).toEqual([
      [{ x: 23.6, y: 147, width: 352.8, height: 196, radius: 20 }],
      [{ ...CARD, radius: 20 }],
    ]);
  });

  it('cuts boxes to the window and leaves out what shows nothing', async () => {
    document.body.append(
      surface('glass-card', { x: -10, y: 480, width: 100, height: 40 }),
      surface('global-error-banner', { x: 0, y: 0, width: 0, height: 0 }),
      surface('update-status-banner', { x: 500, y: 10, width: 50, height: 20 }),
    );
    uninstall = installVisibleArea();
    await nextFrame();
    expect(reports()).toEqual([[{ x: 0, y: 480, width: 90, height: 10, radius: 20 }]]);
  });

  it('sends the same area again after the host refused it', async () => {
    host.answer('window.set_visible_area', () => Promise.reject('window not found'));
    const card = surface('glass-card', CARD);
    document.body.append(card);
    uninstall = installVisibleArea();
    await nextFrame();
    await vi.runAllTimersAsync();
    FakeResizeObserver.resize(card);
    await nextFrame();
    expect(reports()).toEqual([[{ ...CARD, radius: 20 }], [{ ...CARD, radius: 20 }]]);
  });

  it('reports in a hidden window too, which gets no animation frames', async () => {
    vi.stubGlobal('requestAnimationFrame', () => 1);
    const card = surface('glass-card', CARD);
    document.body.append(card);
    uninstall = installVisibleArea();
    await vi.advanceTimersByTimeAsync(99);
    expect(reports()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(reports()).toEqual([[{ ...CARD, radius: 20 }]]);
    place(card, { ...CARD, height: 300 });
    card.append(document.createElement('p'));
    await vi.advanceTimersByTimeAsync(100);
    expect(reports()).toHaveLength(2);
  });

  it('stops when uninstalled', async () => {
    const card = surface('glass-card', CARD);
    document.body.append(card);
    installVisibleArea()();
    card.append(document.createElement('p'));
    await nextFrame();
    expect(reports()).toEqual([]);
  });
});
