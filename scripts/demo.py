"""The scripted demo for machines without a display: the real program under Xvfb, with screenshots."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import Display, Home, Quorvel, wait_until  # noqa: E402

out_dir = sys.argv[1] if len(sys.argv) > 1 else "build/screenshots"
os.makedirs(out_dir, exist_ok=True)
display = Display()
home = Home(tempfile.mkdtemp(prefix="quorvel-demo-"))
app = Quorvel(display, home)
try:
    app.wait_started()
    print("Quorvel is running; Ctrl+1 is registered.")
    _, editor = display.open_other_window("editor")
    display.activate(editor)

    print("A second launch brings the popup up ...")
    subprocess.run([app.proc.args[0]], env=home.env(display), cwd=home.root, check=True, timeout=10)
    popup = app.popup()
    wait_until(lambda: display.is_mapped(popup), what="popup")
    time.sleep(1.0)  # let the page paint
    display.screenshot(os.path.join(out_dir, "01-popup.png"))

    print("... and clicking elsewhere hides it again.")
    display.activate(editor)
    wait_until(lambda: not display.is_mapped(popup), what="popup hidden")
    display.screenshot(os.path.join(out_dir, "02-hidden.png"))
    print("\nLog:")
    print(app.stdout(), end="")
    print(f"\nScreenshots in {out_dir}/")
finally:
    app.stop()
    display.close()
    shutil.rmtree(home.root, ignore_errors=True)
