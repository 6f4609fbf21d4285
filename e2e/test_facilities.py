"""The probe page in the real program: every facility the page may call answers once from our own
document, the refusals carry their texts, navigation away is refused, and a restart comes back."""
import json
import os
import signal
import ssl
import urllib.request

from harness import BUILD, PROBE_EXECUTABLE, DesktopTest, DevService, processes_of, wait_until


def anonymous_memory(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        kilobytes = next(int(line.split()[1]) for line in f if line.startswith("RssAnon:"))
    return kilobytes << 10


class FacilitiesTest(DesktopTest):
    def setUp(self):
        super().setUp()
        # The page's fetch scope names the configured service, so the service takes that port.
        self.service = DevService(port=8443)
        self.addCleanup(self.service.stop)

    def probe_lines(self, q):
        return [message[len("[probe] "):] for level, target, message in q.records()
                if target == "webview" and message.startswith("[probe] ")]

    def test_probe_page_calls_each_facility_once(self):
        home = self.home()
        q = self.start(home, executable=PROBE_EXECUTABLE)
        self.addCleanup(lambda: [os.kill(pid, signal.SIGKILL) for pid in processes_of(home)])
        # 64 answers of a megabyte each: the host's memory after them shows whether it kept them.
        wait_until(lambda: "burst ready" in self.probe_lines(q), timeout=60, what="the burst")
        before = anonymous_memory(q.proc.pid)
        wait_until(lambda: any(line.startswith("burst done") for line in self.probe_lines(q)), timeout=60,
                   what="the burst to end")
        grown = anonymous_memory(q.proc.pid) - before
        wait_until(lambda: "done" in self.probe_lines(q), timeout=60, what="the probe to finish")
        lines = self.probe_lines(q)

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
            'updater.check refused updater.check is not available yet',
            'fs.read_file refused fs.read_file not allowed by ACL',
            'navigation stayed quorvel://localhost',
        ]
        for line in expected:
            self.assertIn(line, lines)
        self.assertTrue(any(line.startswith("store.load ok ") for line in lines), lines)
        self.assertTrue(any(line.startswith("window.start_dragging ") for line in lines), lines)
        self.assertIn(f"burst done {64 << 20}", lines)
        self.assertLess(grown, 24 << 20, "the host kept the answers it sent")
        fetched = [line for line in lines if line.startswith("http.fetch ok ")]
        self.assertEqual(len(fetched), 1, lines)
        self.assertTrue(fetched[0].startswith("http.fetch ok 200 "), fetched)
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
