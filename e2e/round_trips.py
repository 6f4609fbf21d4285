"""A user's round trips in a real editor, for the soak and the resident bench: text put in the editor,
Ctrl+1, a preset, the comparison looked at, the result clicked, and the editor's saved text checked
against what the service answered for the text the page sent."""
import json
import os
import re
import tempfile
import time

from harness import LINE, Display, Home, Quorvel, wait_until
from popup import layout
from service import Service

MAIN = "frontend.main_page"
# What the host trims off a pasted text: Unicode's White_Space characters.
WHITE_SPACE = "\t\n\v\f\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200b))) + "\u2028\u2029\u202f\u205f\u3000"


# What the page drops from an answer: the C0 and C1 controls but tab, line feed and carriage return.
CONTROLS = re.compile("[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f]")


def pasted_form(answer):
    """The service's answer as it lands in the editor."""
    return CONTROLS.sub("", answer).strip(WHITE_SPACE)


def signed_in_program(service_args=()):
    """(service, display, home, program): the development service, a display, a home signed in to the
    service and the program started there."""
    service = Service(timeout=180, extra_args=service_args)
    display = Display()
    home = Home(tempfile.mkdtemp(prefix="quorvel-trips-"))
    home.write_tokens(service.token_pair())
    return service, display, home, Quorvel(display, home)


class Failure(AssertionError):
    pass


class RoundTrips:
    """One editor on one document, one running program, one development service."""

    def __init__(self, display, app, service, doc):
        self.display, self.app, self.service, self.doc = display, app, service, doc
        with open(doc, "w", encoding="utf-8"):
            pass
        self.editor = display.open_editor(doc)
        self.popup = None
        self.lines_seen = 0
        self.asked_before = 0  # the service's last request before the preset key

    # The editor.

    def title(self):
        return self.display.x("xdotool", "getwindowname", str(self.editor))

    def saved_text(self):
        """The editor's text as it saves it (the last line's line feed is the editor's own)."""
        self.display.keys("ctrl+s")
        wait_until(lambda: not self.title().startswith("*"), what="the document saved")
        with open(self.doc, encoding="utf-8", newline="") as f:
            text = f.read()
        return text[:-1] if text.endswith("\n") else text

    def put(self, text):
        """The editor's whole text replaced by text, all of it selected."""
        d = self.display
        d.activate(self.editor)
        if text:
            d.set_clipboard(text)
            d.keys("ctrl+a", "ctrl+v")
        else:
            d.keys("ctrl+a", "Delete")
        wait_until(lambda: self.title().startswith("*") or self.saved_text() == text, what="the text in the editor")
        if (saved := self.saved_text()) != text:
            raise Failure(f"the editor holds {len(saved)} characters, not the {len(text)} put there")
        d.keys("ctrl+a")

    # The program's records.

    def new_records(self):
        """(level, target, message) written since the last call."""
        lines = self.app.stdout().splitlines()
        fresh, self.lines_seen = lines[self.lines_seen:], len(lines)
        return [m.group(2, 3, 4) for m in map(LINE.match, fresh) if m]

    def count(self, message):
        return sum(1 for _, _, m in self.app.records() if m.startswith(message))

    # The popup.

    def capture(self):
        d, q = self.display, self.app
        shown = self.count("Popup shown")
        d.keys("ctrl+1")
        wait_until(lambda: self.count("Popup shown") > shown, what="the popup shown")
        self.popup = self.popup or q.popup()
        wait_until(lambda: d.active_window() == self.popup, what="the popup focused")
        time.sleep(0.2)  # the page takes the text in and selects it

    def close(self):
        d = self.display
        d.keys("Escape")
        wait_until(lambda: not d.is_mapped(self.popup), what="the popup hidden")

    def rewrite(self, key, expect_answer=True):
        """Presses the preset key; the recorded request, or None when none was sent."""
        seq = self.asked_before = self.last_request()
        done = self.count(f"[{MAIN}] Default rewrite")
        self.display.keys(key)
        if not expect_answer:
            time.sleep(0.5)
            return self.requests_after(seq)
        wait_until(lambda: self.count(f"[{MAIN}] Default rewrite") > done, timeout=30, what="the rewrite's end")
        return self.requests_after(seq)

    def last_request(self):
        return max([r["seq"] for r in self.service.requests("/api/rewrite")] or [0])

    def requests_after(self, seq):
        return [r for r in self.service.requests("/api/rewrite") if r["seq"] > seq]

    def look_at_comparison(self, changed):
        """Compare, then Result: where the answer differs, the comparison shows another picture."""
        d = self.display
        screen = layout(d, self.popup)
        toggle = screen.view_toggle()
        if toggle is None:
            raise Failure("no view toggle over the result")
        result_button, compare_button = toggle
        shown = screen.output_pixels()
        d.click(*compare_button)
        if changed:
            wait_until(lambda: layout(d, self.popup).output_pixels() != shown, timeout=10, what="the comparison shown")
        d.click(*result_button)
        return screen.output_centre()

    def paste(self, at):
        d = self.display
        sent = self.count("Paste key chord sent")
        d.click(*at)
        wait_until(lambda: self.count("Paste key chord sent") > sent, what="the paste")
        wait_until(lambda: d.active_window() == self.editor, what="the editor focused again")
        wait_until(lambda: self.title().startswith("*"), what="the editor changed")

    def pasted_round_trip(self, text, key="ctrl+Return"):
        """The whole round trip with text; checks that the editor ends holding the service's answer."""
        self.put(text)
        self.rewrite_and_paste(key)

    def rewrite_and_paste(self, key):
        """From Ctrl+1 on the editor's selection to the service's answer pasted over it, checked."""
        self.capture()
        self.rewrite(key)
        self.paste_shown()

    def paste_shown(self):
        """The answer shown compared and pasted by a click; checked against the service's answer."""
        sent = self.requests_after(self.asked_before)
        if not sent:
            raise Failure("no rewrite request reached the service")
        result, asked = self.expected_result(sent[-1])
        at = self.look_at_comparison(changed=pasted_form(result).split() != asked.split())
        self.paste(at)
        if (got := self.saved_text()) != pasted_form(result):
            raise Failure(f"the editor holds {got[:80]!r}, not the answer {pasted_form(result)[:80]!r}")

    # The answer the service gives.

    def expected_result(self, request):
        body = json.loads(request["body"])
        token = request["headers"]["authorization"]
        answer = self.service.call("POST", "/api/rewrite", body=body, headers={"Authorization": token})
        return answer["result"], body["text"]


def page_errors(records):
    """The page's and the host's Error records among records."""
    return [(t, m) for level, t, m in records if level == "ERROR"]


def wait_hidden(display, popup, timeout=10):
    wait_until(lambda: not display.is_mapped(popup), timeout=timeout, what="the popup hidden")


def data_folders(home):
    """Where the program and its web view write: the home's data, configuration and runtime folders."""
    return home.data, home.config, home.runtime
