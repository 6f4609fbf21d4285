"""The scripted demo for machines without a display: the real program under Xvfb, with screenshots."""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import Display, Home, Quorvel, wait_until  # noqa: E402

out_dir = sys.argv[1] if len(sys.argv) > 1 else "build/screenshots"
os.makedirs(out_dir, exist_ok=True)
display = Display()
home = Home(tempfile.mkdtemp(prefix="quorvel-demo-"), signed_in=True)
app = Quorvel(display, home)
try:
    app.wait_started()
    print("Quorvel is running; Ctrl+1 is registered.")
    doc = os.path.join(home.root, "notes.txt")
    editor = display.open_editor(doc)
    display.type("i has a apple. it are good")
    display.keys("ctrl+a")
    display.screenshot(os.path.join(out_dir, "01-editor-selection.png"))

    print("Ctrl+1 in the editor: the selection is captured and the popup comes up with it ...")
    display.keys("ctrl+1")
    app.wait_for("Popup shown")
    popup = app.popup()
    wait_until(lambda: display.active_window() == popup, what="popup")
    time.sleep(0.8)  # let the page paint
    display.screenshot(os.path.join(out_dir, "02-popup-with-text.png"))

    print("... the page hands back a text (Ctrl+Enter) and it replaces the selection.")
    display.keys("ctrl+a")
    display.type("I have an apple. It is good.")
    display.keys("ctrl+Return")
    app.wait_for("Paste key chord sent")
    wait_until(lambda: display.active_window() == editor, what="editor focused")
    time.sleep(0.5)
    display.screenshot(os.path.join(out_dir, "03-pasted.png"))
    print("\nLog:")
    print(app.stdout(), end="")
    print(f"\nScreenshots in {out_dir}/")
finally:
    app.stop()
    display.close()
    shutil.rmtree(home.root, ignore_errors=True)
