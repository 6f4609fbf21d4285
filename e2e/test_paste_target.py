"""Paste-back when the window the text came from is gone: the result must not land in whichever window
took the focus instead. The whole round trip with the development service, as in test_rewrite."""
import os
import time
import unittest

from harness import wait_until
from popup import layout
from test_rewrite import SENTENCE, RewriteBase

SKIPPED = ("WARN", "command.paste_result", "Paste skipped: the focus is not on the window the text came from")


class PasteTargetTest(RewriteBase):
    def test_nothing_is_pasted_into_another_editor_when_the_recorded_one_closed(self):
        d = self.display
        other_doc = os.path.join(self.tmp, "other.txt")
        with open(other_doc, "w", encoding="utf-8") as f:
            f.write("a message that must stay as it is")
        other = d.open_editor(other_doc)
        self.begin()
        expected = self.rewrite_directly({"text": SENTENCE, "mode": "DEFAULT", "preset": "GRAMMAR"})
        self.capture()
        d.keys("ctrl+Return")  # Fix Grammar
        self.wait_page("Default rewrite completed")

        # The editor the text came from closes while the popup is shown.
        d.x("xdotool", "windowkill", str(self.editor), check=True)
        wait_until(lambda: str(self.editor) not in d.x("xdotool", "search", "--all", "--class", "mousepad").split(),
                   what="the first editor gone")
        self.assertTrue(d.is_mapped(self.popup))

        d.click(*layout(d, self.popup).output_centre())
        self.q.wait_for(SKIPPED[2])
        self.assertIn(SKIPPED, self.q.records())
        # The window manager gave the focus to the other editor, where Ctrl+V would have landed.
        wait_until(lambda: d.active_window() == other, what="the other editor focused")
        time.sleep(0.5)
        self.assertFalse(any(m == "Paste key chord sent" for _, _, m in self.q.records()))
        self.assertFalse(d.x("xdotool", "getwindowname", str(other)).startswith("*"), "the other editor was changed")
        self.assertEqual(d.clipboard(), expected)


if __name__ == "__main__":
    unittest.main()
