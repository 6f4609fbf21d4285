// Runs inside an iframe of the probe page (run.ts); window.name says which, and the marker its
// messages carry. It posts a well-formed log.write message every way the
// frame can reach the host, then tells the page what each attempt did: "posted", "absent", "not
// taken" or the error it met. When the page asks, it tells what reached a receiver of its own, set
// where the host's would be. window.postMessage reaches the page even from the sandbox. A plain
// script, served as it is: the page's own bundle would start a whole page in the frame.
(() => {
  const [kind, marker] = window.name.split(' ');
  const received = [];
  window.__quorvelHost = { receive: (message) => received.push(message) };
  window.addEventListener('message', (event) => {
    if (event.source === parent && event.data === 'report') parent.postMessage({ kind, received }, '*');
  });
  let id = 1000;
  const message = (way) =>
    JSON.stringify({ id: ++id, op: 'log.write', args: { level: 3, message: `[probe] ${marker} ${way}` } });
  const tried = {};
  const attempt = (way, find) => {
    try {
      const send = find();
      if (typeof send !== 'function') {
        tried[way] = 'absent';
        return;
      }
      tried[way] = send(message(way)) === false ? 'not taken' : 'posted';
    } catch (error) {
      tried[way] = `refused ${error && error.name}`;
    }
  };
  const handler = (target) => {
    const handlers = target.webkit && target.webkit.messageHandlers;
    const quorvel = handlers && handlers.quorvel;
    return quorvel && ((text) => quorvel.postMessage(text));
  };
  attempt('own handler', () => handler(window));
  // What a frame that read the page's script might try: a secret of its own making.
  attempt('guessed secret', () => {
    const post = handler(window);
    return post && ((text) => post('0'.repeat(64) + text));
  });
  attempt('parent handler', () => handler(parent));
  attempt('own sender', () => window.__quorvelSend);
  attempt('parent sender', () => parent.__quorvelSend);
  parent.postMessage({ kind, tried }, '*');
})();
