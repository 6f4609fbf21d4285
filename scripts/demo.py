"""The scripted demo for machines without a display: the real program under Xvfb against the development
service, from the first sign-in to a corrected sentence in a text editor, with a screenshot of each step.

Usage: demo.py SCREENSHOT_DIR [SERVICE_ORIGIN]   (without an origin it starts the service itself)
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import Display, Home, Quorvel, wait_until  # noqa: E402
from popup import layout  # noqa: E402
from service import Service, page_said  # noqa: E402

SENTENCE = "i has a apple and it are very good"


class Demo:
    def __init__(self, out_dir, origin):
        self.out_dir = out_dir
        self.service = Service(origin=origin)
        self.display = Display()
        self.home = Home(tempfile.mkdtemp(prefix="quorvel-demo-"))
        self.app = None
        self.shots = 0

    def step(self, text):
        self.current = text
        print(f"- {text}", flush=True)

    def shoot(self, name, window=None):
        time.sleep(0.4)  # the page's transitions end
        self.shots += 1
        path = os.path.join(self.out_dir, f"{self.shots:02d}-{name}.png")
        self.display.screenshot(path, window)
        print(f"  screenshot {path}", flush=True)

    def said(self, module, text, timeout=30):
        wait_until(lambda: page_said(self.app, module, text), timeout=timeout, what=f"[{module}] {text}")

    def run(self):
        d = self.display
        self.step("Quorvel starts for the first time: the sign-in screen with a code")
        self.app = Quorvel(d, self.home)
        self.app.wait_started()
        self.said("frontend.auth_service", "Device auth flow started")
        popup = self.app.popup()
        self.shoot("sign-in", popup)

        self.step("The code is approved on the service's verification page, as in the browser")
        flow = wait_until(lambda: [f for f in self.service.control("GET", "/devices")["devices"]
                                   if f["state"] == "pending"], what="the pending sign-in")[-1]
        self.service.approve_on_verification_page(flow["userCode"])
        self.said("frontend.auth_context", "User authenticated")
        self.shoot("signed-in", popup)

        self.step(f"A text editor holds a sentence with mistakes, selected: {SENTENCE!r}")
        doc = os.path.join(self.home.root, "notes.txt")
        editor = d.open_editor(doc)
        d.type(SENTENCE)
        d.keys("ctrl+a")
        self.shoot("editor-selection")

        self.step("Ctrl+1: the selection is captured and the popup comes up with it")
        d.keys("ctrl+1")
        self.app.wait_for("Popup shown")
        wait_until(lambda: d.active_window() == popup, what="the popup focused")
        self.shoot("popup-with-text")

        self.step("Fix Grammar")
        d.keys("Tab", "space")
        self.said("frontend.main_page", "Default rewrite completed")
        self.shoot("result", popup)

        self.step("The Compare view: what changed, word by word")
        result_button, compare_button = layout(d, popup).view_toggle()
        d.click(*compare_button)
        wait_until(lambda: layout(d, popup).shows_comparison(), timeout=5, what="the comparison")
        self.shoot("compare", popup)

        self.step("Back to the result")
        d.click(*result_button)
        wait_until(lambda: not layout(d, popup).shows_comparison(), timeout=5, what="the result")

        self.step("A click on the result pastes it over the selection in the editor")
        d.click(*layout(d, popup).output_centre())
        self.app.wait_for("Paste key chord sent")
        wait_until(lambda: d.active_window() == editor, what="the editor focused again")
        d.keys("ctrl+s")
        wait_until(lambda: os.path.exists(doc) and os.path.getsize(doc) > 0, what="the document saved")
        with open(doc, encoding="utf-8") as f:
            text = f.read().rstrip("\n")
        if text == SENTENCE or not text:
            raise AssertionError(f"the editor still holds {text!r}")
        self.shoot("pasted")
        print(f"\nThe editor now holds: {text!r}")

    def close(self):
        if self.app:
            self.app.stop()
        self.display.close()
        self.service.stop()
        shutil.rmtree(self.home.root, ignore_errors=True)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "build/screenshots"
    os.makedirs(out_dir, exist_ok=True)
    demo = Demo(out_dir, sys.argv[2] if len(sys.argv) > 2 else None)
    try:
        demo.run()
    except Exception as failure:  # noqa: BLE001 - any failure ends the demo with its step named
        print(f"\nThe demo failed at the step \"{demo.current}\": {failure}", file=sys.stderr)
        if demo.app:
            print("\nQuorvel's log:\n" + demo.app.stdout(), file=sys.stderr)
        demo.close()
        sys.exit(1)
    demo.close()
    print(f"Screenshots in {out_dir}/")


if __name__ == "__main__":
    main()
