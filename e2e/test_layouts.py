"""Capture and paste-back on other keyboard layouts: a sentence selected in a real editor reaches the page
exactly, and the rewritten text replaces it, with the layout switched after the program started.

The keyboard is chosen when the display starts (the Xvfb we run on keeps its start keymap, see
harness.keyboard_folder) and the layout is switched as users switch it, by locking another group. Each case
first checks which case it is in: the letters of Ctrl+C and Ctrl+V in the active layout, only in another
installed layout, or in none at all."""
import json
import time
import unittest
from collections import namedtuple

from harness import wait_until
from service import page_said
from test_rewrite import RewriteBase

# symbols: the keyboard's XKB symbols; group: the layout locked after the program started (None: the
# keyboard stays as it started); where: where the letters c and v are then, "active", "other" or "none".
Case = namedtuple("Case", "symbols group where sentence")

CASES = {
    "us": Case("us(basic)", None, "active", "i has a apple. it are good"),
    "de": Case("us(basic)+de:2", 1, "active", "ich habe zwei äpfel gekauft"),
    "fr": Case("us(basic)+fr:2", 1, "active", "j'ai mangé un pommes"),
    "ru": Case("us(basic)+ru:2", 1, "other", "у меня есть яблоки"),
    "gr": Case("us(basic)+gr:2", 1, "other", "έχω ένα μήλα"),
    "il": Case("us(basic)+il:2", 1, "other", "יש לי תפוחים"),
    # Russian first, as a keyboard set up with ru,us starts: no Latin letter in the active layout.
    "ru_first": Case("ru+us(basic):2", None, "other", "у меня есть яблоки"),
    # Russian alone, what setxkbmap ru installs: no layout has c or v. The backend binds a key without
    # symbols to the letter for the chord and gives it back afterwards.
    "ru_alone": Case("ru", None, "none", "у меня есть яблоки"),
}

class LayoutTest(RewriteBase):
    def keymap(self):
        return CASES[self.case_name()].symbols

    def case_name(self):
        return self._testMethodName[len("test_"):].split("_layout")[0]

    def begin_with_file(self, sentence):
        """Quorvel signed in and started, the editor holding sentence from its file (not typed, so that it is
        the same text whatever the keyboard), all of it selected."""
        home = self.home()
        self.tokens = self.service.token_pair()
        home.write_tokens(self.tokens)
        with open(self.doc, "w", encoding="utf-8") as f:
            f.write(sentence)
        self.q = self.start(home)
        self.q.wait_started()
        self.editor = self.display.open_editor(self.doc)
        time.sleep(0.3)
        self.display.keys("ctrl+a")

    def round_trip(self, name):
        case = CASES[name]
        d = self.display
        self.begin_with_file(case.sentence)
        if case.group is not None:
            d.lock_group(case.group)
        active = case.group or 0
        keymap = d.x("xkbcomp", "-w0", d.name, "-")
        for letter in ("c", "v"):
            groups = d.groups_with(letter)
            if case.where == "active":
                self.assertIn(active, groups, f"{letter} should be in the active layout")
            elif case.where == "none":
                self.assertEqual(groups, set(), f"{letter} should be in no layout")
            else:
                self.assertNotIn(active, groups, f"{letter} should be missing from the active layout")
                self.assertTrue(groups, f"{letter} should be in another layout")
        expected = self.rewrite_directly({"text": case.sentence, "mode": "DEFAULT", "preset": "GRAMMAR"})

        d.set_clipboard("sentinel")
        shown = self.q.stdout().count("Popup shown")
        d.keys("ctrl+1")  # the main row's 1 key, whatever the active layout types with it
        wait_until(lambda: self.q.stdout().count("Popup shown") > shown, what="the popup shown")
        self.popup = self.q.popup()
        wait_until(lambda: d.active_window() == self.popup, what="the popup focused")
        wait_until(lambda: self.page_ready(), timeout=30, what="the rewrite screen")
        self.assertNotIn("WARN", [level for level, target, _ in self.q.records() if target == "shortcut"])
        self.assertTrue(any(m == f"Clipboard captured | chars={len(case.sentence.encode())}"
                            for _, _, m in self.q.records()))

        # The page holds exactly the sentence, selected in its input: Ctrl+C copies it out again.
        time.sleep(0.3)
        d.keys("ctrl+c")
        wait_until(lambda: d.clipboard() == case.sentence, timeout=5, what="the page's text on the clipboard")

        d.keys("ctrl+Return")  # Fix Grammar
        self.wait_page("Default rewrite completed")
        sent = json.loads(self.service.requests("/api/rewrite")[-1]["body"])
        self.assertEqual(sent["text"], case.sentence)

        self.paste_by_click()
        self.assertFalse([m for level, _, m in self.q.records() if level == "WARN"])
        self.assertEqual(self.editor_text(), expected)
        # A key bound for a chord is given back when the chord's connection closes.
        wait_until(lambda: d.x("xkbcomp", "-w0", d.name, "-") == keymap, timeout=5, what="the keymap as it was")

    def page_ready(self):
        return page_said(self.q, "frontend.auth_context", "Stored token accepted")

    def test_us_layout(self):
        self.round_trip("us")

    def test_de_layout(self):
        self.round_trip("de")

    def test_fr_layout(self):
        self.round_trip("fr")

    def test_ru_layout(self):
        self.round_trip("ru")

    def test_gr_layout(self):
        self.round_trip("gr")

    def test_il_layout(self):
        self.round_trip("il")

    def test_ru_first_layout(self):
        self.round_trip("ru_first")

    def test_ru_alone_layout(self):
        self.round_trip("ru_alone")


if __name__ == "__main__":
    unittest.main()
