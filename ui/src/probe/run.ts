// The probe page's self-test: calls every facility once, then measures the bridge, and writes each
// outcome as an Info record ("[probe] ...") that the end-to-end tests and the benchmarks read from the
// log. Only the probe build contains this module.
import { subscribe } from '../host/bridge';
import { fetch as hostFetch } from '../host/http';
import {
  clipboard,
  events,
  getDeviceId,
  hostWindow,
  httpOps,
  log,
  LogLevel,
  openBrowser,
  opener,
  process,
  refusedOps,
  storeOps,
  type HostOperation,
} from '../host/operations';
import { benchCompare } from './compareBench';

type Outcome = { ok: true; value: unknown } | { ok: false; error: string };

const SERVICE = 'https://127.0.0.1:8443';
const STATE_STORE = 'probe.json';

function report(message: string): Promise<unknown> {
  return log.write(LogLevel.Info, `[probe] ${message}`).catch(() => undefined);
}

async function attempt<A extends unknown[]>(operation: HostOperation<A, unknown>, ...args: A): Promise<Outcome> {
  try {
    return { ok: true, value: await operation(...args) };
  } catch (error) {
    return { ok: false, error: typeof error === 'string' ? error : JSON.stringify(error) };
  }
}

// One line per operation: "<op> ok <value>" or "<op> refused <text>".
async function check<A extends unknown[]>(operation: HostOperation<A, unknown>, ...args: A): Promise<Outcome> {
  const { op } = operation;
  const outcome = await attempt(operation, ...args);
  await report(outcome.ok ? `${op} ok ${JSON.stringify(outcome.value ?? null)}` : `${op} refused ${outcome.error}`);
  return outcome;
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
}

async function eachFacilityOnce(): Promise<void> {
  await check(clipboard.writeText, 'probe text');
  await check(clipboard.readText);

  let heard: unknown = null;
  const listenerId = await check(events.listen, 'probe');
  const stop = subscribe('probe', (payload) => {
    heard = payload;
  });
  await check(events.emit, 'probe', { n: 1 });
  await new Promise((resolve) => setTimeout(resolve, 50));
  stop();
  await report(`event heard ${JSON.stringify(heard)}`);
  await check(events.unlisten, 'probe', listenerId.ok ? Number(listenerId.value) : 0);

  await check(hostWindow.show);
  await check(hostWindow.setFocus);
  await check(hostWindow.isVisible);
  await check(hostWindow.startDragging);
  await check(hostWindow.hide);
  await check(hostWindow.isVisible);

  await check(opener.openUrl, 'https://example.com/');

  const store = await check(storeOps.load, 'probe-check.json');
  const rid = store.ok ? Number(store.value) : 0;
  await check(storeOps.set, rid, 'k', { n: 1 });
  await check(storeOps.get, rid, 'k');
  await check(storeOps.keys, rid);
  await check(storeOps.save, rid);
  await check(storeOps.delete, rid, 'k');

  await framesTryTheHost(FRAME_KINDS).catch((error: unknown) => report(`frames failed ${String(error)}`));
  // A small page, whose bytes come with the head, and a release file of several pieces. The digests
  // let the test compare every byte with the same addresses fetched directly.
  for (const [name, path] of [[httpOps.fetch.op, '/about'], [`${httpOps.fetch.op} release`, '/releases/9.9.9/big.bin']]) {
    try {
      const response = await hostFetch(`${SERVICE}${path}`);
      const bytes = await response.arrayBuffer();
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      const hex = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
      await report(`${name} ok ${response.status} ${bytes.byteLength} ${hex}`);
    } catch (error) {
      await report(`${name} refused ${error instanceof Error ? error.message : String(error)}`);
    }
  }
  try {
    // Sign-in start sets a persistent and a session cookie; the jar keeps the first in .cookies.
    const deviceId = await getDeviceId();
    const response = await hostFetch(`${SERVICE}/auth/device/start`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Device-Id': deviceId },
      body: JSON.stringify({ deviceId }),
    });
    await report(`${httpOps.fetch.op} sign-in ${response.status}`);
  } catch (error) {
    await report(`${httpOps.fetch.op} sign-in refused ${error instanceof Error ? error.message : String(error)}`);
  }
  try {
    await hostFetch('https://example.com/');
    await report(`${httpOps.fetch.op} out of scope ok`);
  } catch (error) {
    await report(`${httpOps.fetch.op} out of scope refused ${error instanceof Error ? error.message : String(error)}`);
  }

  await check(refusedOps.notServedYet);
  await check(refusedOps.notPermitted, '/etc/passwd');

  // The web view refuses to leave our document; were it to go, nothing after this would report.
  location.href = 'https://example.com/';
  await new Promise((resolve) => setTimeout(resolve, 300));
  await report(`navigation stayed ${location.origin}`);
}

// Frames inside our document run probe-frame.js, which posts a well-formed log.write message with a
// marker every way the frame can reach, tells this page what each attempt did, and later what reached
// a receiver of its own: an about:blank frame (our origin, so it reaches into this page), into which
// this page puts the script since the document's policy allows no inline script in a frame either; a
// frame showing a document of ours; and a sandboxed frame that keeps our origin. The host must take
// none of their messages, and its replies and events go to this page alone. Two sandboxed frames with
// an opaque origin try the same, and must not even run: the document's policy allows only scripts of
// our origin ('self'), which an opaque origin never matches, and the web view refuses to navigate
// anywhere but to our origin, about:srcdoc included. The frame of ours shows that the script itself runs.
const FRAME_KINDS = ['sandboxed', 'srcdoc', 'ours', 'about:blank', 'sandboxed-same-origin'];
const RUNNING_FRAMES = new Set(['ours', 'about:blank', 'sandboxed-same-origin']);

async function framesTryTheHost(kinds: string[]): Promise<void> {
  // The bridge took the host's sending function off the window as the page started.
  await report(`sender left on the window ${typeof window.__quorvelSend}`);
  const marker = crypto.randomUUID();
  await report(`frames marker ${marker}`);
  const running = kinds.filter((kind) => RUNNING_FRAMES.has(kind));
  const tried = new Map<string, unknown>();
  const received = new Map<string, unknown>();
  let heardAll = () => {};
  const listener = (event: MessageEvent) => {
    const data: unknown = event.data;
    if (typeof data !== 'object' || data === null || !('kind' in data) || typeof data.kind !== 'string') return;
    if ('tried' in data) tried.set(data.kind, data.tried);
    if ('received' in data) received.set(data.kind, data.received);
    const answered = 'received' in data ? received : tried;
    if (running.every((kind) => answered.has(kind))) heardAll();
  };
  window.addEventListener('message', listener);
  // The popup is hidden by now, and WebKit slows a hidden page's timers: one wait, not many short ones.
  const allOf = () =>
    new Promise<void>((resolve) => {
      heardAll = resolve;
      setTimeout(resolve, 5000);
    });

  const frame = (kind: string) => {
    const element = document.createElement('iframe');
    element.name = `${kind} frame-${marker}`;
    if (kind === 'sandboxed' || kind === 'srcdoc') element.setAttribute('sandbox', 'allow-scripts');
    if (kind === 'sandboxed-same-origin') element.setAttribute('sandbox', 'allow-scripts allow-same-origin');
    if (kind === 'srcdoc') element.srcdoc = '<!doctype html><script src="/probe-frame.js"></script>';
    else if (kind !== 'about:blank') element.src = '/probe-frame.html';
    return element;
  };
  const frames = kinds.map(frame);
  const triedAll = allOf();
  document.body.append(...frames);
  const inner = frames[kinds.indexOf('about:blank')]?.contentDocument;
  if (inner) {
    const script = inner.createElement('script');
    script.src = '/probe-frame.js';
    inner.body.append(script);
  }
  await triedAll;
  // The sandboxed frames would have run by now, had they been let.
  await pause(300);

  // A reply and an event of the host's, while the frames listen: both are this page's alone.
  let heard: unknown = null;
  const stop = subscribe('probe-frames', (payload) => {
    heard = payload;
  });
  await check(events.emit, 'probe-frames', { marker });
  for (let i = 0; i < 50 && heard === null; i++) await pause(20);
  stop();
  await report(`frames event heard ${JSON.stringify(heard)}`);
  const receivedAll = allOf();
  for (const element of frames) element.contentWindow?.postMessage('report', '*');
  await receivedAll;

  window.removeEventListener('message', listener);
  for (const element of frames) element.remove();
  for (const kind of kinds) {
    await report(`frame ${kind} tried ${JSON.stringify(tried.get(kind) ?? null)}`);
    await report(`frame ${kind} received ${JSON.stringify(received.get(kind) ?? null)}`);
  }
}

// The page's clock is coarse (whole milliseconds), so each figure is the median of batch means.
async function batchMedian(batches: number, size: number, step: () => Promise<unknown>): Promise<number> {
  const means: number[] = [];
  for (let b = 0; b < batches; b++) {
    const start = performance.now();
    for (let i = 0; i < size; i++) await step();
    means.push((performance.now() - start) / size);
  }
  return median(means);
}

async function measure(): Promise<void> {
  await batchMedian(1, 50, () => hostWindow.isVisible());  // warm-up
  const roundTrip = await batchMedian(15, 100, () => hostWindow.isVisible());
  await report(`measure round_trip_ms ${roundTrip.toFixed(3)}`);

  const getAbout = async () => (await hostFetch(`${SERVICE}/about`)).arrayBuffer();
  await batchMedian(1, 10, getAbout);  // warm-up: the connection and TLS
  const http = await batchMedian(9, 20, getAbout);
  await report(`measure http_ms ${http.toFixed(3)}`);

  // A service answer read whole by the page, as the rewrite screen reads one: the release file, which
  // the bridge's benchmark makes 100 KB.
  const answer = async () => (await hostFetch(`${SERVICE}/releases/9.9.9/big.bin`)).arrayBuffer();
  const bytes = (await answer()).byteLength;  // warm-up
  const read = await batchMedian(5, 4, answer);
  await report(`measure answer_bytes ${bytes} answer_ms ${read.toFixed(3)}`);
}

// The restart is the last step and happens once: the store remembers that it was done.
async function restartOnce(): Promise<void> {
  const state = await attempt(storeOps.load, STATE_STORE);
  if (!state.ok) return;
  const seen = await attempt(storeOps.get, Number(state.value), 'restarted');
  if (seen.ok && Array.isArray(seen.value) && seen.value[1] === true) {
    await report('restarted');
    return;
  }
  await attempt(storeOps.set, Number(state.value), 'restarted', true);
  await attempt(storeOps.save, Number(state.value));
  await check(process.restart);
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// Many large answers from the host in a row, between two pauses in which the test reads the host's
// memory: a message the host kept after handing it to the page would show there.
async function answerBurst(): Promise<void> {
  const store = await attempt(storeOps.load, 'probe-burst.json');
  if (!store.ok) {
    await report(`burst refused ${store.error}`);
    return;
  }
  const rid = Number(store.value);
  await attempt(storeOps.set, rid, 'big', 'x'.repeat(1 << 20));
  await report('burst ready');
  await pause(1000);
  let bytes = 0;
  for (let i = 0; i < 64; i++) {
    const answer = await attempt(storeOps.get, rid, 'big');
    if (answer.ok && Array.isArray(answer.value)) bytes += String(answer.value[0]).length;
  }
  await attempt(storeOps.delete, rid, 'big');
  await report(`burst done ${bytes}`);
  await pause(1000);
}

// A test may send the probe to a page of another origin before anything else, by naming it in the
// probe's store; only the probe executable lets the web view go there.
async function visitForeignPage(): Promise<boolean> {
  const state = await attempt(storeOps.load, STATE_STORE);
  if (!state.ok) return false;
  const foreign = await attempt(storeOps.get, Number(state.value), 'foreign');
  if (!foreign.ok || !Array.isArray(foreign.value) || typeof foreign.value[0] !== 'string') return false;
  await report(`visiting ${foreign.value[0]}`);
  location.href = foreign.value[0];
  return true;
}

// A test may ask for the computed style of elements of the page itself, by naming selectors and
// properties in the probe's store: the probe waits for each element, reports what the web view
// computed for it (with its size and text), and does nothing else.
async function reportStyles(): Promise<boolean> {
  const state = await attempt(storeOps.load, STATE_STORE);
  if (!state.ok) return false;
  const asked = await attempt(storeOps.get, Number(state.value), 'styles');
  if (!asked.ok || !Array.isArray(asked.value)) return false;
  const wanted: unknown = asked.value[0];
  if (typeof wanted !== 'object' || wanted === null) return false;
  // A list of [selector, properties] pairs keeps its order (the store may sort an object's keys): the
  // probe waits for each element in turn, so a test can bring them up one state after another.
  const entries = Array.isArray(wanted)
    ? wanted.filter((pair): pair is [string, unknown] => Array.isArray(pair) && typeof pair[0] === 'string')
    : Object.entries(wanted as Record<string, unknown>);
  for (const [selector, properties] of entries) {
    const element = await appeared(selector, 30_000);
    if (!element || !Array.isArray(properties)) {
      await report(`style ${selector} missing`);
      continue;
    }
    const computed = getComputedStyle(element);
    const values: Record<string, unknown> = {};
    for (const property of properties) values[String(property)] = computed.getPropertyValue(String(property));
    // The layout size: the box on screen is scaled while an entrance or pulse animation runs.
    const box =
      element instanceof HTMLElement
        ? { width: element.offsetWidth, height: element.offsetHeight }
        : element.getBoundingClientRect();
    values['@width'] = box.width;
    values['@height'] = box.height;
    values['@text'] = element.textContent ?? '';
    await report(`style ${selector} ${JSON.stringify(values)}`);
  }
  await report('styles done');
  return true;
}

// A bench may ask for the time from a preset key (Ctrl+Enter, pressed by the bench) to the result
// painted, by naming a number of runs in the probe's store under "paint". Each run reports
// "paint <ms>"; the page is otherwise left to itself.
async function timePresetPaints(): Promise<boolean> {
  const state = await attempt(storeOps.load, STATE_STORE);
  if (!state.ok) return false;
  const asked = await attempt(storeOps.get, Number(state.value), 'paint');
  if (!asked.ok || !Array.isArray(asked.value) || typeof asked.value[0] !== 'number') return false;
  let pressed: number | null = null;
  // The previous result is still shown when the key goes down: only the one after a loading state counts.
  let loading = false;
  window.addEventListener(
    'keydown',
    (event) => {
      if (!event.ctrlKey || event.key !== 'Enter') return;
      // Not the event's timeStamp: the web view does not always give it on the clock of performance.now().
      pressed = performance.now();
      loading = false;
    },
    true,
  );
  // The result is in the document once the output area turns clickable; the frame that shows it has
  // been painted when a task queued from the next animation frame runs.
  new MutationObserver(() => {
    const start = pressed;
    if (start === null) return;
    if (document.querySelector('.output-loading')) loading = true;
    if (!loading || !document.querySelector('.output-area.output-clickable')) return;
    pressed = null;
    requestAnimationFrame(() => setTimeout(() => void report(`paint ${(performance.now() - start).toFixed(2)}`), 0));
  }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  await report('paint ready');
  return true;
}

async function appeared(selector: string, timeoutMs: number): Promise<Element | null> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const element = document.querySelector(selector);
    if (element || Date.now() > deadline) return element;
    await pause(100);
  }
}

// A test may name an address in the probe's store for the default browser: the probe opens it and
// then restarts the program at once, so that the test sees what both started programs were given.
async function openAndRestart(): Promise<boolean> {
  const state = await attempt(storeOps.load, STATE_STORE);
  if (!state.ok) return false;
  const address = await attempt(storeOps.get, Number(state.value), 'open');
  if (!address.ok || !Array.isArray(address.value) || typeof address.value[0] !== 'string') return false;
  await check(openBrowser, address.value[0]);
  await restartOnce();
  return true;
}

// A test may ask for the frames check alone, with the kinds of frame it names in the probe's store
// under "frames".
async function framesOnly(): Promise<boolean> {
  const state = await attempt(storeOps.load, STATE_STORE);
  if (!state.ok) return false;
  const asked = await attempt(storeOps.get, Number(state.value), 'frames');
  if (!asked.ok || !Array.isArray(asked.value) || !Array.isArray(asked.value[0])) return false;
  const kinds = (asked.value[0] as unknown[]).filter((kind): kind is string => FRAME_KINDS.includes(String(kind)));
  await framesTryTheHost(kinds).catch((error: unknown) => report(`frames failed ${String(error)}`));
  await report('done');
  return true;
}

// A benchmark may ask for a measurement of the page's own code by naming it in the probe's store
// ("bench": "compare"): the probe runs only that and reports its figures.
async function runBench(): Promise<boolean> {
  const state = await attempt(storeOps.load, STATE_STORE);
  if (!state.ok) return false;
  const asked = await attempt(storeOps.get, Number(state.value), 'bench');
  if (!asked.ok || !Array.isArray(asked.value) || asked.value[0] !== 'compare') return false;
  await benchCompare(report);
  return true;
}

export async function runProbe(): Promise<void> {
  await report(`started ${location.origin}`);
  if (await visitForeignPage()) return;
  if (await reportStyles()) return;
  if (await timePresetPaints()) return;
  if (await openAndRestart()) return;
  if (await runBench()) return;
  if (await framesOnly()) return;
  await eachFacilityOnce();
  await answerBurst();
  await measure();
  await report('done');
  await restartOnce();
}
