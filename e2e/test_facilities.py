"""The probe page in the real program: every facility the page may call answers once from our own
document's top frame and from nothing else, the refusals carry their texts, navigation away is
refused, and a restart comes back."""
import hashlib
import http.server
import json
import os
import ssl
import threading
import time
import urllib.request

from harness import BUILD, PROBE_EXECUTABLE, DesktopTest, kill_processes_of, processes_of, wait_until
from service import start_service


# A page of another origin: it posts host calls and collects whatever reaches its receiver, and
# reports both to its own server every 300 ms.
FOREIGN_PAGE = b"""<!doctype html><meta charset="utf-8"><title>elsewhere</title>
<script>
const received = [];
window.__quorvelHost = { receive(message) { received.push(message); } };
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvel;
const calls = [
  ['clipboard.write_text', { text: 'written from another origin' }],
  ['clipboard.read_text', {}],
  ['window.is_visible', {}],
  ['store.load', { path: 'elsewhere.json' }],
  ['event.listen', { event: 'clipboard-text', handler: 1 }],
  ['cmd:get_device_id', {}],
];
let sent = 0;
if (handler) calls.forEach(([op, args]) => handler.postMessage(JSON.stringify({ id: ++sent, op, args })));
const send = typeof window.__quorvelSend;
const report = () => fetch('/report', { method: 'POST', body: JSON.stringify({ origin: location.origin, handler: !!handler, send, sent, received }) });
setInterval(report, 300);
</script>"""


class ForeignSite:
    """The page above on a loopback port of its own, and the last report it sent."""

    def __init__(self):
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.end_headers()
                self.wfile.write(FOREIGN_PAGE)

            def do_POST(self):
                site.report = json.loads(self.rfile.read(int(self.headers["Content-Length"])))
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.report = None
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


FRAME_REFUSAL = "Refused a page message from a frame other than our document's top frame"
# Every kind of frame the probe page can make (run.ts).
FRAME_KINDS = ["sandboxed", "srcdoc", "ours", "about:blank", "sandboxed-same-origin"]


def anonymous_memory(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        kilobytes = next(int(line.split()[1]) for line in f if line.startswith("RssAnon:"))
    return kilobytes << 10


class FacilitiesTest(DesktopTest):
    def setUp(self):
        super().setUp()
        # The page's fetch scope names the configured service, so the service takes that port. Its
        # release file is a body of several pieces, with every byte value.
        release = os.path.join(self.tmp, "releases", "9.9.9")
        os.makedirs(release)
        with open(os.path.join(release, "release.json"), "w") as f:
            f.write('{"notes": "", "pub_date": "2026-01-02T03:04:05Z", "installers": {"linux-x86_64": "big.bin"}}')
        self.release_file = os.urandom(3 * 1024 * 1024 + 7)
        with open(os.path.join(release, "big.bin"), "wb") as f:
            f.write(self.release_file)
        self.service = start_service(releases=os.path.dirname(release))
        self.addCleanup(self.service.stop)

    def probe_lines(self, q):
        return [message[len("[probe] "):] for level, target, message in q.records()
                if target == "webview" and message.startswith("[probe] ")]

    def assert_frames_got_nothing(self, q, lines, home, kinds):
        """Frames inside our document posted a log.write message with a marker every way they could
        reach (probe-frame.js): none of it reached the log, while the top frame's own messages did,
        and the host refused each message that reached it, without a reply. The host's replies and
        events, sent while the frames listened, reached the top frame and none of them."""
        marker = next(line.split()[-1] for line in lines if line.startswith("frames marker "))
        tried, received = {}, {}
        for kind in kinds:
            for outcome, found in (("tried", tried), ("received", received)):
                prefix = f"frame {kind} {outcome} "
                found[kind] = json.loads(next(line for line in lines if line.startswith(prefix))[len(prefix):])
        self.assertIn(f'frames event heard {{"marker":"{marker}"}}', lines)
        # A sandboxed frame with an opaque origin runs no script in our document at all: the policy's
        # script-src 'self' never matches an opaque origin, and the web view does not navigate to
        # about:srcdoc. The frame of ours loads the same script, and runs it.
        for kind in {"sandboxed", "srcdoc"} & set(kinds):
            self.assertIsNone(tried[kind], f"a {kind} frame ran a script")
            self.assertIsNone(received[kind], f"a {kind} frame ran a script")
        running = [kind for kind in kinds if kind in ("ours", "about:blank", "sandboxed-same-origin")]
        for kind in running:
            attempts = tried[kind]
            self.assertIsInstance(attempts, dict, f"the {kind} frame ran its script")
            # Its own channel and the page's are there, and take the message to the host, which
            # refuses it, as it refuses one sealed with a secret of the frame's own making.
            for way in ("own handler", "guessed secret", "parent handler"):
                self.assertEqual(attempts[way], "posted", (kind, attempts))
            # The function that seals is for the top frame alone, and the bridge took it off the window.
            self.assertEqual(attempts["own sender"], "absent", (kind, attempts))
            self.assertEqual(attempts["parent sender"], "absent", (kind, attempts))
            self.assertEqual(received[kind], [], f"the host's messages reached the {kind} frame")
        self.assertIn("sender left on the window undefined", lines)

        with open(os.path.join(home.data, "com.quorvel.desktop", "logs", "quorvel.log"), encoding="utf-8") as f:
            written = f.read()
        self.assertIn(f"[probe] frames marker {marker}", written)
        self.assertNotIn(f"frame-{marker}", written)
        posted = sum(outcome == "posted" for kind in running for outcome in tried[kind].values())
        # Up to the end of the first run: the restarted process runs the probe again.
        records = q.records()
        first_run = records[:next(i for i, r in enumerate(records) if r[2] == "[probe] done")]
        refused = [r for r in first_run if r[0] == "WARN" and r[2] == FRAME_REFUSAL]
        self.assertEqual(len(refused), posted)

    def assert_every_facility_answered(self, lines):
        self.assertEqual(lines[0], "started quorvel://localhost")
        expected = [
            'clipboard.write_text ok null',
            'clipboard.read_text ok "probe text"',
            'event.listen ok 1',
            'event.emit ok null',
            'event heard {"n":1}',
            'event.unlisten ok null',
            'window.show ok null',
            'window.set_focus ok null',
            'window.is_visible ok true',
            'window.hide ok null',
            'window.is_visible ok false',
            'opener.open_url refused Not allowed to open url https://example.com/',
            'store.set ok null',
            'store.get ok [{"n":1},true]',
            'store.keys ok ["k"]',
            'store.save ok null',
            'store.delete ok true',
            'http.fetch sign-in 200',
            'http.fetch out of scope refused url not allowed on the configured scope: https://example.com/',
            'updater.install refused updater.install is not available yet',
            'fs.read_file refused fs.read_file not allowed by ACL',
            'navigation stayed quorvel://localhost',
        ]
        for line in expected:
            self.assertIn(line, lines)
        self.assertTrue(any(line.startswith("store.load ok ") for line in lines), lines)
        self.assertTrue(any(line.startswith("window.start_dragging ") for line in lines), lines)
        fetched = [line for line in lines if line.startswith("http.fetch ok ")]
        self.assertEqual(len(fetched), 1, lines)
        # The page read the same bytes as a direct request does.
        context = ssl.create_default_context(cafile=os.path.join(BUILD, "dev-ca", "ca.pem"))
        with urllib.request.urlopen(self.service.origin + "/about", context=context) as r:
            about = r.read()
        self.assertEqual(fetched[0], f"http.fetch ok 200 {len(about)} {hashlib.sha256(about).hexdigest()}")
        digest = hashlib.sha256(self.release_file).hexdigest()
        self.assertIn(f"http.fetch release ok 200 {len(self.release_file)} {digest}", lines)

    def test_probe_page_calls_each_facility_once(self):
        home = self.home()
        q = self.start(home, executable=PROBE_EXECUTABLE)
        self.addCleanup(kill_processes_of, home)
        # 64 answers of a megabyte each: the host's memory after them shows whether it kept them.
        wait_until(lambda: "burst ready" in self.probe_lines(q), timeout=60, what="the burst")
        before = anonymous_memory(q.proc.pid)
        wait_until(lambda: any(line.startswith("burst done") for line in self.probe_lines(q)), timeout=60,
                   what="the burst to end")
        grown = anonymous_memory(q.proc.pid) - before
        wait_until(lambda: "done" in self.probe_lines(q), timeout=60, what="the probe to finish")
        lines = self.probe_lines(q)

        self.assert_every_facility_answered(lines)
        self.assertIn(f"burst done {64 << 20}", lines)
        self.assertLess(grown, 24 << 20, "the host kept the answers it sent")
        self.assert_frames_got_nothing(q, lines, home, FRAME_KINDS)
        # The service saw our document's origin, whatever the page might have asked for.
        context = ssl.create_default_context(cafile=os.path.join(BUILD, "dev-ca", "ca.pem"))
        with urllib.request.urlopen(self.service.origin + "/__control/requests?path=/about", context=context) as r:
            recorded = json.load(r)["requests"]
        self.assertEqual(recorded[0]["headers"]["origin"], "quorvel://localhost")
        with open(os.path.join(home.data, "com.quorvel.desktop", "logs", "quorvel.log"), encoding="utf-8") as f:
            self.assertIn("[probe] done", f.read())

        # The last step restarts the program; the new process runs the probe again and says so.
        wait_until(lambda: "restarted" in self.probe_lines(q), timeout=60, what="the restarted probe")
        self.assertFalse(q.running(), "the first process has ended")
        # Its orderly exit wrote the jar: the persistent sign-in cookie, never the session one.
        with open(os.path.join(home.data, "com.quorvel.desktop", ".cookies"), encoding="utf-8") as f:
            cookies = json.load(f)
        self.assertEqual([c["raw_cookie"].split("=")[0] for c in cookies], ["qv_device"])
        self.assertEqual(len(processes_of(home, PROBE_EXECUTABLE)), 1)

    def frames_alone(self, kinds):
        """The probe runs the frames check alone, with frames of these kinds."""
        home = self.home()
        stores = os.path.join(home.config, "com.quorvel.desktop")
        os.makedirs(stores)
        with open(os.path.join(stores, "probe.json"), "w", encoding="utf-8") as f:
            json.dump({"frames": kinds}, f)
        q = self.start(home, executable=PROBE_EXECUTABLE)
        self.addCleanup(kill_processes_of, home)
        wait_until(lambda: "done" in self.probe_lines(q), timeout=60, what="the frames check")
        self.assert_frames_got_nothing(q, self.probe_lines(q), home, kinds)

    def test_an_about_blank_frame_can_neither_call_the_host_nor_hear_it(self):
        self.frames_alone(["about:blank"])

    def test_a_sandboxed_frame_can_neither_call_the_host_nor_hear_it(self):
        # With an opaque origin it runs nothing; kept in our origin it runs, and gets nothing.
        self.frames_alone(["sandboxed", "sandboxed-same-origin"])

    def test_a_page_of_another_origin_gets_nothing(self):
        site = ForeignSite()
        self.addCleanup(site.stop)
        home = self.home()
        stores = os.path.join(home.config, "com.quorvel.desktop")
        os.makedirs(stores)
        with open(os.path.join(stores, "probe.json"), "w", encoding="utf-8") as f:
            json.dump({"foreign": site.origin + "/elsewhere.html"}, f)
        q = self.start(home, executable=PROBE_EXECUTABLE, env={"QUORVEL_PROBE_FOREIGN_ORIGIN": site.origin})
        q.wait_started()
        self.addCleanup(kill_processes_of, home)

        report = wait_until(lambda: site.report, timeout=60, what="the page of another origin")
        self.assertEqual(report["origin"], site.origin)
        self.assertTrue(report["handler"], "the page could post to the host")
        self.assertEqual(report["sent"], 6)
        self.assertEqual(report["send"], "undefined", "the page of another origin got our top frame's secret")

        # The user's selection, captured while that page is in the popup, does not reach it either.
        d = self.display
        d.open_editor(os.path.join(self.tmp, "doc.txt"))
        d.type("a private sentence")
        d.keys("ctrl+a")
        d.keys("ctrl+1")
        q.wait_for("Popup shown")
        time.sleep(0.7)  # two more reports
        self.assertEqual(site.report["received"], [])

        refused = [r for r in q.records() if r[2] == "Refused a page message from another origin: " + site.origin]
        self.assertEqual(len(refused), 6)
        self.assertNotEqual(d.clipboard(), "written from another origin")
