"""The whole round trip in the real program, a real text editor and the development service: a selection
is captured with Ctrl+1, rewritten with a preset or an instruction, compared, and pasted back by a click
on the result. Also the service's refusals as the user meets them, and the screen's look in its states."""
import os
import time
import unittest

from harness import (BUILD, PROBE_EXECUTABLE, DesktopTest, LookAssertions, probe_styles, read_auth, token_pair,
                     wait_until, write_store)
from popup import layout
from service import FakeModel, Service, host_said, page_said

SCREENSHOTS = os.path.join(BUILD, "screenshots")
MAIN = "frontend.main_page"
SENTENCE = "i has a apple. it are good"


class RewriteBase(DesktopTest):
    """A signed-in program, the service and an editor; the steps a user takes."""

    def setUp(self):
        super().setUp()
        self.service = Service(extra_args=self.service_args())
        self.addCleanup(self.service.stop)
        self.doc = os.path.join(self.tmp, "doc.txt")

    def service_args(self):
        return ()

    def begin(self, home=None, executable=None, text=SENTENCE):
        """Quorvel signed in, the editor holding text, all of it selected."""
        if home is None:
            home = self.home()
            self.tokens = self.service.token_pair()
            home.write_tokens(self.tokens)
        self.q = self.start(home, executable=executable)
        self.q.wait_started()
        self.editor = self.display.open_editor(self.doc)
        self.display.type(text)
        self.display.keys("ctrl+a")
        return home

    def capture(self):
        """Ctrl+1 in the editor: the popup up and focused, and the page holding the selection."""
        d, q = self.display, self.q
        shown = q.stdout().count("Popup shown")
        d.keys("ctrl+1")
        wait_until(lambda: q.stdout().count("Popup shown") > shown, what="the popup shown")
        self.popup = q.popup()
        wait_until(lambda: d.active_window() == self.popup, what="the popup focused")
        # On a first Ctrl+1 the page may still be starting: the screen is there once the session is.
        wait_until(lambda: page_said(q, "frontend.auth_context", "Stored token accepted"), timeout=30,
                   what="the rewrite screen")
        time.sleep(0.3)  # the page takes the text in and selects it

    def wait_page(self, text, count=1, timeout=15):
        """Until the rewrite screen has written "text" count times in all."""
        prefix = f"[{MAIN}] {text}"
        wait_until(lambda: sum(1 for _, t, m in self.q.records() if t.startswith("webview") and m.startswith(prefix))
                   >= count, timeout=timeout, what=repr(text))

    def rewrite_directly(self, body):
        """What the service answers to the same request, asked without the program."""
        token = self.tokens["accessToken"]
        return self.service.call("POST", "/api/rewrite", body=body,
                                 headers={"Authorization": "Bearer " + token})["result"]

    def paste_by_click(self):
        d, q = self.display, self.q
        d.click(*layout(d, self.popup).output_centre())
        q.wait_for("Paste key chord sent")
        wait_until(lambda: d.active_window() == self.editor, what="the editor focused again")

    def editor_text(self):
        self.display.keys("ctrl+s")
        title = lambda: self.display.x("xdotool", "getwindowname", str(self.editor))  # noqa: E731
        wait_until(lambda: os.path.exists(self.doc) and not title().startswith("*"), what="the document saved")
        with open(self.doc, encoding="utf-8") as f:
            return f.read().rstrip("\n")


class RewriteTest(RewriteBase):
    def test_a_preset_result_compared_and_clicked_replaces_the_selection(self):
        self.begin()
        expected = self.rewrite_directly({"text": SENTENCE, "mode": "DEFAULT", "preset": "GRAMMAR"})
        self.assertNotEqual(expected, SENTENCE)
        self.capture()
        d = self.display
        d.keys("Tab", "space")  # from the input area to "Fix Grammar"
        self.wait_page("Default rewrite completed")
        self.assertIn('"preset":"GRAMMAR"', self.service.requests("/api/rewrite")[-1]["body"])

        screen = layout(d, self.popup)
        result_button, compare_button = screen.view_toggle()
        self.assertFalse(screen.shows_comparison())
        d.click(*compare_button)
        wait_until(lambda: layout(d, self.popup).shows_comparison(), timeout=5, what="the comparison shown")
        # The Compare view does not paste.
        d.click(*layout(d, self.popup).output_centre())
        time.sleep(0.5)
        self.assertNotIn("Paste key chord sent", [m for _, _, m in self.q.records()])
        d.click(*result_button)
        wait_until(lambda: not layout(d, self.popup).shows_comparison(), timeout=5, what="the result shown")

        self.paste_by_click()
        self.assertEqual(self.editor_text(), expected)

    def test_an_instruction_result_replaces_the_selection(self):
        self.begin()
        instruction = "make it upper case"
        expected = self.rewrite_directly({"text": SENTENCE, "mode": "CUSTOM", "customPrompt": instruction})
        self.capture()
        d = self.display
        # Back from the input area to "Custom", then forward to the instruction field it brings.
        d.keys("shift+Tab", "shift+Tab", "shift+Tab", "space")
        d.keys("Tab", "Tab", "Tab", "Tab")
        d.type(instruction)
        d.keys("Return")
        self.wait_page("Custom rewrite completed")
        self.assertFalse(page_said(self.q, MAIN, "Starting default rewrite"))
        self.paste_by_click()
        self.assertEqual(self.editor_text(), expected)

    def test_a_second_capture_while_a_result_is_shown_replaces_only_the_input(self):
        self.begin(text="first words")
        first = self.rewrite_directly({"text": "first words", "mode": "DEFAULT", "preset": "GRAMMAR"})
        self.capture()
        d = self.display
        d.keys("ctrl+Return")  # the last preset, Fix Grammar at first
        self.wait_page("Default rewrite completed")

        # Back in the editor (the popup hides), another selection, Ctrl+1 again.
        d.activate(self.editor)
        wait_until(lambda: not d.is_mapped(self.popup), what="the popup hidden")
        d.keys("End", "Return")
        d.type("second words")
        d.keys("shift+Home")
        self.capture()
        # The input holds the new text, all selected: Ctrl+C there copies it and keeps the popup.
        d.keys("ctrl+c")
        wait_until(lambda: d.clipboard() == "second words", timeout=5, what="the new input copied")
        time.sleep(0.3)
        self.assertTrue(d.is_mapped(self.popup), "Ctrl+C in the input area closed the popup")
        self.assertEqual(len([1 for _, _, m in self.q.records() if m.startswith(f"[{MAIN}] Starting")]), 1)

        # The old result is still there and still pastes, over the new selection.
        self.paste_by_click()
        self.assertEqual(self.editor_text(), "first words\n" + first)

    def test_a_usage_limit_answer_shows_the_services_message_in_the_output_and_the_banner(self):
        message = "You have used all 3 rewrites of your plan. Upgrade to keep rewriting."
        # Every attempt: the client tries a 429 again before it gives up.
        self.service.fault("/api/rewrite", status=429, body={"error": "LIMIT_EXCEEDED", "message": message}, count=10)
        home = self.home()
        home.write_tokens(self.service.token_pair())
        write_store(home, "probe.json", {"styles": [[".output-error", []], [".global-error-banner", []]]})
        self.begin(home, executable=PROBE_EXECUTABLE)
        self.capture()
        self.display.keys("ctrl+Return")
        seen = wait_until(lambda: probe_styles(self.q), timeout=30, what="the error and the banner")
        self.assertEqual(seen[".output-error"]["@text"], message)
        self.assertEqual(seen[".global-error-banner"]["@text"], message)
        self.assertTrue(page_said(self.q, MAIN, "Default rewrite failed"))

    def test_escape_during_a_slow_answer_leaves_no_error_behind(self):
        self.service.fault("/api/rewrite", delayMs=2500)
        self.begin()
        self.capture()
        d = self.display
        d.keys("ctrl+Return")
        self.wait_page("Starting default rewrite")
        d.keys("Escape")
        wait_until(lambda: not d.is_mapped(self.popup), what="the popup hidden")
        time.sleep(3.5)  # the service answers in the meantime
        # The client notes the cancelled exchange; nothing else is said, and nothing is shown.
        cancelled = "[frontend.api] API request exception: AbortError"
        late = [(level, m) for level, t, m in self.q.records()
                if t.startswith("webview") and not m.startswith(cancelled)
                and (level != "INFO" or "rewrite completed" in m or "failed" in m)]
        self.assertEqual(late, [])
        # Shown again, the screen holds no result and no error: the click pastes nothing.
        d.activate(self.editor)
        d.keys("ctrl+a")
        self.capture()
        d.click(*layout(d, self.popup).output_centre())
        time.sleep(0.5)
        self.assertTrue(d.is_mapped(self.popup))
        self.assertFalse(host_said(self.q, "command.paste_result", "Paste key chord sent"))

    def test_a_refused_token_signs_out_to_the_sign_in_screen(self):
        home = self.home()
        home.write_tokens(token_pair())  # well-formed and unexpired, but not the service's
        self.begin(home)
        self.capture()
        self.display.keys("ctrl+Return")
        wait_until(lambda: page_said(self.q, "frontend.login_page", "Starting login device flow"), timeout=30,
                   what="the sign-in screen")
        # The sign-in screen may write its first record before the session's own record lands.
        wait_until(lambda: page_said(self.q, "frontend.auth_context", "User moved to unauthenticated state"),
                   what="the session signed out")
        wait_until(lambda: host_said(self.q, "command.set_auth_mode", "Auth mode updated | active=true"),
                   what="the host in sign-in mode")
        wait_until(lambda: not ({"accessToken", "refreshToken"} & set(read_auth(home))), what="both keys removed")


# Asked of the probe page in the order in which the states bring the elements up.
LOOK = [
    [".glass-card", ["border-top-left-radius", "max-height", "background-color"]],
    [".actions", ["display", "grid-template-columns", "column-gap"]],
    [".toggle-btn.active", ["border-top-width", "border-top-color"]],
    [".char-counter-warn", ["color"]],
    [".output-placeholder", ["color"]],
    [".output-loading", []],
    [".action-btn.loading", ["opacity", "cursor"]],
    [".output-clickable", ["cursor"]],
    [".diff-added", ["color", "background-color", "border-top-left-radius"]],
    [".diff-removed", ["color", "background-color", "text-decoration-line"]],
    [".output-error", ["color"]],
]


class ModelRewriteTest(RewriteBase):
    """The service forwarding to a model endpoint, played by a fake one on loopback."""

    def service_args(self):
        self.model = FakeModel()
        self.addCleanup(self.model.stop)
        return ("--model-url", self.model.base, "--model", "e2e-model")

    def test_fix_grammar_asks_the_model_with_the_text_in_our_prompt_and_pastes_its_answer(self):
        self.model.queue({"shape": "ollama", "content": "Here is the corrected text:\n\nI have an apple. It is good."})
        self.begin()
        self.capture()
        self.display.keys("Tab", "space")  # from the input area to "Fix Grammar"
        self.wait_page("Default rewrite completed")

        [request] = self.model.requests()
        self.assertEqual(request["path"], "/v1/chat/completions")
        self.assertEqual(request["body"]["model"], "e2e-model")
        system, user = request["body"]["messages"]
        self.assertEqual(system["role"], "system")
        self.assertIn("Correct the spelling, grammar and punctuation", system["content"])
        self.assertEqual(user, {"role": "user", "content": SENTENCE})

        self.paste_by_click()
        self.assertEqual(self.editor_text(), "I have an apple. It is good.")


class RewriteLookTest(LookAssertions, RewriteBase):
    """The screen in its idle, loading, success, compare and error states, read from the real web view."""

    def reported(self, selector):
        return wait_until(lambda: (probe_styles(self.q, complete=False) or {}).get(selector), timeout=30,
                          what=f"the probe's report of {selector}")

    def shoot(self, state):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        time.sleep(0.4)  # the entrance and colour transitions end
        self.display.screenshot(os.path.join(SCREENSHOTS, f"rewrite-{state}.png"), window=self.popup)

    def test_the_rewrite_screen_looks_as_designed_in_each_state(self):
        home = self.home()
        self.tokens = self.service.token_pair()
        home.write_tokens(self.tokens)
        write_store(home, "probe.json", {"styles": LOOK})
        long_text = "i has a apple. it are good. " * 65  # 1820 characters: above the counter's warning mark
        with open(self.doc, "w", encoding="utf-8") as f:
            f.write(long_text.strip())
        self.q = self.start(home, executable=PROBE_EXECUTABLE)
        self.q.wait_started()
        self.editor = self.display.open_editor(self.doc)
        self.display.keys("ctrl+a")
        self.capture()

        card = self.reported(".glass-card")
        self.assertEqual(card["@width"], 360)
        self.assertPx(card["border-top-left-radius"], 20, "card corners")
        self.assertColour(card["background-color"], "#1c1c24ff", "card fill")
        columns = self.reported(".actions")["grid-template-columns"].split()
        self.assertEqual(len(columns), 3, "three preset columns")
        self.assertEqual(len(set(columns)), 1, "equal preset columns")
        self.assertEqual(self.reported(".toggle-btn.active")["border-top-width"], "1px")
        self.assertColour(self.reported(".char-counter-warn")["color"], "#ffaa50d9", "counter warning colour")
        self.assertEqual(self.reported(".output-placeholder")["@text"], "Output will appear here…")
        self.shoot("idle")

        self.service.fault("/api/rewrite", delayMs=1500)
        self.display.keys("ctrl+Return")
        self.reported(".output-loading")
        loading = self.reported(".action-btn.loading")
        self.assertEqual((loading["@text"], loading["opacity"], loading["cursor"]), ("Rewriting…", "0.45", "not-allowed"))
        self.shoot("loading")

        self.assertEqual(self.reported(".output-clickable")["cursor"], "pointer")
        self.shoot("success")
        _, compare_button = layout(self.display, self.popup).view_toggle()
        self.display.click(*compare_button)
        added, removed = self.reported(".diff-added"), self.reported(".diff-removed")
        self.assertColour(added["color"], "#86efacff", "added text")
        self.assertColour(added["background-color"], "#4ade802e", "added fill")
        self.assertColour(removed["color"], "#fca5a5ff", "removed text")
        self.assertColour(removed["background-color"], "#f871711f", "removed fill")
        self.assertEqual(removed["text-decoration-line"], "line-through")
        self.shoot("compare")

        self.service.fault("/api/rewrite", status=500, body={"error": "BROKEN"}, count=10)
        self.display.keys("ctrl+Return")
        error = self.reported(".output-error")
        self.assertColour(error["color"], "#ff6464e6", "error text")
        self.shoot("error")


if __name__ == "__main__":
    unittest.main()
