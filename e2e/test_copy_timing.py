"""Ctrl+1 where the copy takes its time: an application whose copy lands 300 ms after Ctrl+C, and a
user who keeps Control down after the shortcut. The page must hold the selection, not the old clipboard."""
import os
import time
import unittest

from harness import DesktopTest, wait_until
from service import page_said
from slow_editor import open_slow_copy_editor

SENTENCE = "A selection that takes its time to reach the clipboard."
STALE = "what the clipboard held before"


class CopyTimingTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.q = self.start_signed_in()
        self.display.set_clipboard(STALE)

    def page_text(self):
        """The text the page holds, all of it selected in its input: Ctrl+C there copies it out."""
        d, q = self.display, self.q
        q.wait_for("Popup shown")
        popup = q.popup()
        wait_until(lambda: d.is_mapped(popup) and d.active_window() == popup, what="popup shown and focused")
        wait_until(lambda: page_said(q, "frontend.auth_context", "Stored token accepted"), timeout=30,
                   what="the rewrite screen")
        time.sleep(0.3)  # the page takes the text in and selects it
        d.set_clipboard("sentinel")
        d.keys("ctrl+c")
        wait_until(lambda: d.clipboard() != "sentinel", timeout=5, what="the page's text on the clipboard")
        return d.clipboard()

    def test_a_copy_that_lands_300_ms_late_reaches_the_page(self):
        d = self.display
        open_slow_copy_editor(d, SENTENCE, delay_ms=300)
        d.keys("ctrl+1")
        self.assertEqual(self.page_text(), SENTENCE)
        self.assertIn(("INFO", "shortcut", f"Clipboard captured | chars={len(SENTENCE.encode())}"), self.q.records())

    def test_control_held_400_ms_after_the_shortcut_still_captures_the_selection(self):
        d = self.display
        d.open_editor(os.path.join(self.tmp, "doc.txt"))
        d.type(SENTENCE)
        d.keys("ctrl+a")
        d.x("xdotool", "keydown", "ctrl", "key", "1", "sleep", "0.4", "keyup", "ctrl", check=True)
        self.assertEqual(self.page_text(), SENTENCE)


if __name__ == "__main__":
    unittest.main()
