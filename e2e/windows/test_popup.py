"""The real quorvel.exe under Wine, its page played through the stand-in engine: start-up, Ctrl+1 in a
Win32 editor, the page's calls to the host and the service, paste-back, focus loss, a second launch,
and messages the host must refuse."""
import base64
import json
import os
import shutil
import tempfile
import unittest

from wine_session import SERVICE, Editor, WineSession, private_loopback, wait_until

SENTENCE = "this are a sentence with a error."
ORIGIN = "http://quorvel.localhost"
REFUSED_FRAME = "Refused a page message from a frame other than our document's top frame"


def setUpModule():
    if not private_loopback():
        print("no network namespace here: the service shares the machine's loopback")


class PopupUnderWine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quorvel-wine-e2e-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.session = WineSession(self.tmp)
        self.addCleanup(self.session.close)
        self.engine = self.session.engine
        self.q = self.session.start_quorvel()
        self.hello = self.engine.accept()
        self.q.wait_for("Global shortcut registered: Ctrl+1", timeout=60)
        self.document = self.engine.page_loaded()

    def records(self, target=None):
        return [r for r in self.q.records() if target is None or r[1] == target]

    def popup_shown(self):
        return self.engine.view()["window"]["visible"]

    def press_ctrl_1_in(self, editor):
        editor.wait(lambda s: s["active"] and s["focused"], "the editor in front with its text focused")
        self.session.display.keys("ctrl+1")
        wait_until(lambda: self.engine.events("clipboard-text"), timeout=15, what="the captured text posted to the page")
        wait_until(self.popup_shown, what="the popup shown")

    def fetch(self, url, method="GET", headers=(), body=None):
        """http.fetch as the page's fetch() calls it: the request, its head, then the rest of its body."""
        args = {"url": url, "method": method, "headers": [list(h) for h in headers]}
        if body is not None:
            args["body"] = base64.b64encode(body.encode()).decode()
        prepared = self.engine.page_call("http.fetch", args)
        self.assertTrue(prepared["ok"], prepared)
        head = self.engine.page_call("http.fetch_send", {"rid": prepared["value"]}, timeout=30)
        self.assertTrue(head["ok"], head)
        head = head["value"]
        data = base64.b64decode(head["data"])
        while not head["done"]:
            piece = self.engine.page_call("http.fetch_read_body", {"rid": head["rid"]})
            self.assertTrue(piece["ok"], piece)
            data += base64.b64decode(piece["value"]["data"])
            head["done"] = piece["value"]["done"]
        return head["status"], {name.lower(): value for name, value in head["headers"]}, data.decode()

    def test_start_serves_our_document_with_its_policy_and_its_send_script(self):
        self.assertEqual(self.hello["hello"], "standin")
        # The setup step's three records, in their order.
        startup, directory, shortcut = [m for _, _, m in self.records("app")][:3]
        self.assertEqual(startup, "App startup | mode=production")
        self.assertRegex(directory, r"^Log directory: C:\\users\\[^\\]+\\AppData\\Local\\com\.quorvel\.desktop\\logs$")
        self.assertEqual(shortcut, "Global shortcut registered: Ctrl+1")
        d = self.document
        self.assertEqual((d["uri"], d["status"], d["success"]), (f"{ORIGIN}/index.html", 200, True))
        headers = dict(d["headers"])
        self.assertIn("default-src 'self'", headers["Content-Security-Policy"])
        self.assertIn(f"connect-src 'self' http://localhost:8080 {SERVICE}", headers["Content-Security-Policy"])
        self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
        self.assertIn('<div id="root">', d["body"])
        self.assertEqual(len(d["scripts"]), 1)
        self.assertIn(f"const secret = '{d['secret']}'", d["scripts"][0])
        self.assertIn(f"!== '{ORIGIN}') return;", d["scripts"][0])
        profile = self.engine.call("state")["environments"][0]["user_data_folder"]
        self.assertIn("\\AppData\\Local\\com.quorvel.desktop", profile, "the profile among the program's local data")

    def test_a_selection_goes_to_the_page_and_its_rewrite_comes_back_in_its_place(self):
        editor = Editor(self.session, SENTENCE)
        self.press_ctrl_1_in(editor)
        self.assertEqual(self.engine.events("clipboard-text"), [SENTENCE])
        self.assertIn(("INFO", "shortcut", f"Clipboard captured | chars={len(SENTENCE)}"), self.records())
        self.assertTrue(self.engine.view()["window"]["foreground"])

        # The page starts as it does: the device identifier, the stored session.
        device = self.engine.page_call("cmd:get_device_id")
        self.assertTrue(device["ok"], device)
        device_id = device["value"]
        self.assertRegex(device_id, r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        tokens = self.session.token_pair(device_id)
        store = self.engine.page_call("store.load", {"path": "auth.json"})["value"]
        for key in ("accessToken", "refreshToken"):
            self.assertTrue(self.engine.page_call("store.set", {"rid": store, "key": key, "value": tokens[key]})["ok"])
        self.assertTrue(self.engine.page_call("store.save", {"rid": store})["ok"])
        self.assertEqual(self.engine.page_call("store.get", {"rid": store, "key": "accessToken"})["value"],
                         [tokens["accessToken"], True], "the value, and that there is one")
        with open(self.session.user_folder("AppData", "Roaming", "com.quorvel.desktop", "auth.json"), "rb") as f:
            on_disk = f.read()
        for key in ("accessToken", "refreshToken"):
            self.assertNotIn(tokens[key].encode(), on_disk, "the tokens are sealed on disk")
        self.assertIn(b"accessToken", on_disk)

        # The service over Schannel, trusting the development CA, then the rewrite itself.
        status, headers, page = self.fetch(f"{SERVICE}/device")
        self.assertEqual(status, 200)
        self.assertIn("text/html", headers.get("content-type", ""))
        self.assertIn('name="user_code"', page, "the service's verification page")
        status, _, answer = self.fetch(
            f"{SERVICE}/api/rewrite", "POST",
            [("content-type", "application/json"), ("authorization", "Bearer " + tokens["accessToken"]),
             ("x-device-id", device_id)],
            json.dumps({"text": SENTENCE, "mode": "DEFAULT", "preset": "GRAMMAR"}))
        self.assertEqual(status, 200, answer)
        rewrite = json.loads(answer)["result"]
        self.assertNotEqual(rewrite, SENTENCE)

        pasted = self.engine.page_call("cmd:paste_result", {"text": rewrite + "\n"})
        self.assertEqual(pasted, {"id": self.engine.page_calls, "ok": True, "value": None})
        editor.wait(lambda s: s["text"] == rewrite and s["active"] and s["focused"],
                    "the rewrite in place of the selection, the focus back in the editor")
        self.assertFalse(self.popup_shown())
        self.assertIn(("INFO", "command.paste_result", "Paste key chord sent"), self.records())

    def test_focus_loss_hides_the_popup_and_a_second_launch_shows_it(self):
        editor = Editor(self.session, SENTENCE)
        self.press_ctrl_1_in(editor)
        _, other = self.session.display.open_other_window()
        self.session.display.activate(other)
        wait_until(lambda: not self.popup_shown(), timeout=5, what="the popup hidden after the focus went")
        self.assertIn(("INFO", "command.hide_window", "Hiding window"), self.records())

        second = self.session.start_quorvel("second")
        self.assertEqual(second.proc.wait(60), 0)
        self.assertEqual(second.records(), [], "a second launch writes nothing")
        self.q.wait_for("Second instance blocked; existing window focused")
        wait_until(self.popup_shown, what="the popup shown again")

    def test_messages_not_from_our_documents_top_frame_are_refused_and_logged(self):
        call = json.dumps({"id": 900, "op": "cmd:get_device_id", "args": {}})
        self.engine.call("post", secret=True, source="https://elsewhere.example/page", text=call)
        self.engine.call("post", source=f"{ORIGIN}/frame.html", text=call)
        self.engine.call("post", text=call)
        self.engine.call("post", secret="0" * 64, text=call)
        self.assertEqual(self.engine.page_call("cmd:get_device_id")["ok"], True)  # after them all
        self.assertNotIn(900, self.engine.answers())
        warnings = [m for level, target, m in self.records("window") if level == "WARN"]
        self.assertEqual(warnings, ["Refused a page message from another origin: https://elsewhere.example",
                                    REFUSED_FRAME, REFUSED_FRAME, REFUSED_FRAME])


if __name__ == "__main__":
    unittest.main()
