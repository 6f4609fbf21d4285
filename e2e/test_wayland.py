"""The round trip on Wayland: headless sway, a native Wayland editor, Ctrl+1 through the compositor's
binding of `quorvel --capture`, the rewrite from the development service and the paste by a click on
the result, on the us and ru layouts; and the wait for a copy that lands 300 ms late.

Debian's sway 1.7 keeps the keyboard on a layer surface that asks for it on demand until the surface
goes (later versions give it up on a click elsewhere), so a loss of focus is not tested here."""
import os
import shutil
import tempfile
import time
import unittest

from harness import wait_until
from popup import layout
from service import Service, page_said
from wayland_harness import WaylandHome, WaylandSession, own_network

SENTENCE = "i has a apple. it are good"
CYRILLIC = " и груша"
MAIN = "frontend.main_page"


class WaylandBase(unittest.TestCase):
    layouts = "us"

    def setUp(self):
        for tool in ("sway", "grim", "wl-paste", "mousepad"):
            if not shutil.which(tool):
                self.fail(f"{tool} is missing: scripts/install-deps.sh installs it")
        own_network()
        self.tmp = tempfile.mkdtemp(prefix="quorvel-wl-e2e-")
        os.chmod(self.tmp, 0o755)
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.service = Service()
        self.addCleanup(self.service.stop)
        self.home = WaylandHome(os.path.join(self.tmp, "home"))
        self.tokens = self.service.token_pair()
        self.home.write_tokens(self.tokens)
        self.session = WaylandSession(self.home)
        self.addCleanup(self.session.close)
        self.session.keyboard(self.layouts)
        self.start_program()

    def start_program(self):
        self.q = self.session.quorvel()
        self.addCleanup(self.q.stop)
        wait_until(lambda: any(m.startswith("Global shortcut comes from the compositor's key binding")
                               for _, _, m in self.q.records()), timeout=20, what="the program started")

    def press_ctrl_1(self, hold_ms=300):
        """Ctrl+1 as a user presses it: the binding runs on the press of 1, while Control is still down."""
        s = self.session
        shown = self.q.stdout().count("Popup shown")
        s.send("down ctrl")
        s.keys("1")
        time.sleep(hold_ms / 1000)
        s.send("up ctrl")
        wait_until(lambda: self.q.stdout().count("Popup shown") > shown, timeout=10, what="the popup shown")

    def messages(self):
        return [m for _, _, m in self.q.records()]

    def rewrite_directly(self, text):
        return self.service.call("POST", "/api/rewrite", body={"text": text, "mode": "DEFAULT", "preset": "GRAMMAR"},
                                 headers={"Authorization": "Bearer " + self.tokens["accessToken"]})["result"]

    def round_trip(self, before_capture=None):
        """Ctrl+1 on a selection in the editor, Fix Grammar, a click on the result: the rewrite replaces
        the selection. before_capture may add to the text and answers what it added."""
        s, q = self.session, self.q
        doc = os.path.join(self.home.root, "doc.txt")
        s.open_editor(doc)
        s.type(SENTENCE)
        text = SENTENCE
        if before_capture:
            text += before_capture()
        s.keys("ctrl+a")
        self.press_ctrl_1()
        self.assertIn(f"Clipboard captured | chars={len(text.encode())}", self.messages())
        wait_until(lambda: page_said(q, "frontend.auth_context", "Stored token accepted"), timeout=30,
                   what="the rewrite screen")
        # The popup, a layer surface, takes the keyboard once it is mapped.
        wait_until(lambda: s.focused_view() is None, timeout=5, what="the popup focused")

        expected = self.rewrite_directly(text)
        self.assertNotEqual(expected, text)
        time.sleep(0.3)  # the page takes the text in
        s.keys("ctrl+Return")  # the last preset: Fix Grammar
        wait_until(lambda: page_said(q, MAIN, "Default rewrite completed"), timeout=15, what="the rewrite")
        s.click(*layout(s, None).output_centre())
        q.wait_for("Paste key chord sent")
        self.assertEqual(s.focused_view()[0], "mousepad")
        self.assertEqual(s.clipboard(), expected)

        s.keys("ctrl+s")
        wait_until(lambda: os.path.exists(doc) and open(doc, encoding="utf-8").read().rstrip("\n") == expected,
                   timeout=10, what="the rewrite in the saved document")


class WaylandRoundTripTest(WaylandBase):
    def test_us_layout_round_trip_replaces_the_selection(self):
        self.round_trip()
        self.assertIn("Display backend: wayland | reason=WAYLAND_DISPLAY is set", self.messages())
        self.assertIn("Popup is a layer-shell overlay", self.messages())


class WaylandRussianLayoutTest(WaylandBase):
    layouts = "us,ru"

    def test_ru_layout_round_trip_replaces_the_selection(self):
        def switch_to_russian():
            self.session.send("group 1")
            self.session.type(CYRILLIC)
            return CYRILLIC
        self.round_trip(before_capture=switch_to_russian)


class WaylandSlowCopyTest(WaylandBase):
    def test_a_copy_landing_300_ms_late_is_waited_for(self):
        s = self.session
        s.open_slow_copy_editor(SENTENCE, 300)
        s.start(["wl-copy", "stale"]).wait(10)
        self.press_ctrl_1(hold_ms=50)
        self.assertIn(f"Clipboard captured | chars={len(SENTENCE.encode())}", self.messages())


if __name__ == "__main__":
    unittest.main()
