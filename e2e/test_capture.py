"""Ctrl+1 in a real editor: the selection reaches the page; the round trip back is in test_rewrite."""
import os
import time
import unittest

from harness import DesktopTest, wait_until

SENTENCE = "The quick brown fox jumps over the lazy dog."


class CaptureTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.q = self.start_signed_in()
        self.doc = os.path.join(self.tmp, "doc.txt")
        self.editor = self.display.open_editor(self.doc)

    def press_ctrl_1(self):
        self.display.keys("ctrl+1")

    def messages(self):
        return [r[2] for r in self.q.records()]

    def test_selection_reaches_the_page_selected_in_its_input(self):
        d = self.display
        d.type(SENTENCE)
        d.keys("ctrl+a")
        self.press_ctrl_1()
        self.q.wait_for("Popup shown")
        popup = self.q.popup()
        wait_until(lambda: d.is_mapped(popup) and d.active_window() == popup, what="popup shown and focused")
        self.assertIn(f"Clipboard captured | chars={len(SENTENCE.encode())}", self.messages())

        # The page holds the text, all of it selected in its input: Ctrl+C copies it out again and,
        # the selection not being a result, leaves the popup shown.
        d.set_clipboard("sentinel")
        time.sleep(0.3)  # let the page take the text and select it
        d.keys("ctrl+c")
        wait_until(lambda: d.clipboard() == SENTENCE, timeout=5, what="the page's text on the clipboard")
        time.sleep(0.3)
        self.assertTrue(d.is_mapped(popup))

    def test_clipboard_without_text_gives_the_empty_text_and_still_shows_the_popup(self):
        d = self.display
        d.set_clipboard(b"\x89PNG\r\n\x1a\n", mime="image/png")  # nothing selected in the editor
        self.press_ctrl_1()
        self.q.wait_for("Popup shown")
        records = self.q.records()
        self.assertTrue(any(r[0] == "WARN" and r[2].startswith("Clipboard read failed: ") for r in records), records)
        self.assertIn("Clipboard captured | chars=0", self.messages())
        popup = self.q.popup()
        wait_until(lambda: d.is_mapped(popup), what="popup shown")

    def test_a_selection_over_the_bound_is_refused_with_its_length(self):
        d = self.display
        text = "word " * 30_000  # 150,000 characters
        d.set_clipboard(text)
        d.keys("ctrl+v")
        wait_until(lambda: d.clipboard() == text, what="the text in the editor")
        d.keys("ctrl+a")
        self.press_ctrl_1()
        self.q.wait_for("Popup shown")
        self.assertIn("Selection too long to rewrite | chars=150000 | limit=100000", self.messages())
        self.assertNotIn("Clipboard captured | chars=0", self.messages())
        wait_until(lambda: any(t.startswith("webview") and "Selection too long to rewrite" in m
                               for _, t, m in self.q.records()), timeout=10, what="the page told")
        popup = self.q.popup()
        wait_until(lambda: d.is_mapped(popup), what="popup shown")

    def test_ctrl_1_while_the_popup_is_shown_changes_nothing(self):
        d = self.display
        d.type("first")
        d.keys("ctrl+a")
        self.press_ctrl_1()
        self.q.wait_for("Popup shown")
        popup = self.q.popup()
        wait_until(lambda: d.active_window() == popup, what="popup focused")
        # The shortcut's records only: the page may still be starting, and calling the host.
        captures = lambda: [r for r in self.q.records() if r[1] == "shortcut"]  # noqa: E731
        before = captures()
        self.press_ctrl_1()
        time.sleep(0.6)
        self.assertEqual(captures(), before)
        self.assertTrue(d.is_mapped(popup))


if __name__ == "__main__":
    unittest.main()


class WithoutWindowManagerTest(DesktopTest):
    window_manager = False

    def test_hiding_gives_the_input_focus_back_without_a_window_manager(self):
        d = self.display
        q = self.start_signed_in()
        editor = d.open_editor(os.path.join(self.tmp, "doc.txt"), activate=False)
        d.x("xdotool", "windowfocus", "--sync", str(editor), check=True)
        d.type("no manager here")
        d.keys("ctrl+a")
        d.keys("ctrl+1")
        q.wait_for("Popup shown")
        popup = q.popup()
        wait_until(lambda: d.focused_window() == popup, what="popup focused")
        # The page asks the host to hide the popup. It may still be taking the text in when the popup
        # gets the focus, so Escape is pressed again until the page has answered.
        # Other commands (the session's sign-in mode) complete too: only the hide counts.
        hiding = ("INFO", "command.hide_window", "Hiding window")
        hidden = lambda: hiding in q.records()
        wait_until(lambda: hidden() or d.keys("Escape") or hidden(), timeout=15, interval=0.5,
                   what="'Hiding window'")
        wait_until(lambda: not d.is_mapped(popup), what="popup hidden")
        wait_until(lambda: d.focused_window() == editor, what="editor focused again")
