"""Preset key to result painted, in the page's own engine, with the development service answering at once.

The probe page (the real page plus a self-test) times each Ctrl+Enter from the key event to the first
task after the animation frame that shows the result, and the service records its own time for each
rewrite; the figure is the difference, the part that is ours: key handling, the bridge, the HTTP
transport both ways, React and the paint.
"""
import os
import statistics
import sys
import tempfile
import shutil
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import PROBE_EXECUTABLE, Display, Home, Quorvel, tear_down, wait_until, write_store  # noqa: E402
from service import Service  # noqa: E402
sys.path.insert(0, HERE)
import figures  # noqa: E402

RUNS = int(os.environ.get("QUORVEL_BENCH_PAINT_RUNS", "20"))
TEXT = "i has a apple and it are very good, but we was late for the the meeting."


def paints(app):
    return [float(m.split()[-1]) for _, t, m in app.records() if t.startswith("webview") and m.startswith("[probe] paint ")
            and m.split()[-1] != "ready"]


def main():
    service = Service(timeout=180)
    display = Display()
    home = Home(tempfile.mkdtemp(prefix="quorvel-bench-"))
    home.write_tokens(service.token_pair())
    write_store(home, "probe.json", {"paint": RUNS})
    app = Quorvel(display, home, executable=PROBE_EXECUTABLE)
    try:
        app.wait_started()
        wait_until(lambda: any(m == "[probe] paint ready" for _, _, m in app.records()), timeout=30, what="the probe")
        editor = display.open_editor(os.path.join(home.root, "doc.txt"))
        display.type(TEXT)
        display.keys("ctrl+a", "ctrl+1")
        popup = app.popup()
        wait_until(lambda: display.active_window() == popup, what="the popup focused")
        time.sleep(0.5)
        ours, total, served = [], [], []
        for run in range(RUNS + 1):  # the first one warms up
            before = len(paints(app))
            seq = max([r["seq"] for r in service.requests("/api/rewrite")] or [0])
            display.x("xdotool", "key", "ctrl+Return")
            wait_until(lambda: len(paints(app)) > before, timeout=15, what="the result painted")
            spent = paints(app)[-1]
            done = [r for r in service.requests("/api/rewrite") if r["seq"] > seq and r["durationMs"] is not None]
            if run == 0 or len(done) != 1:
                continue
            total.append(spent)
            served.append(done[0]["durationMs"])
            ours.append(spent - done[0]["durationMs"])
            time.sleep(0.1)
        del editor
        print(f"preset key to result painted: median {statistics.median(total):.1f} ms, of which the service "
              f"{statistics.median(served):.2f} ms; ours median {statistics.median(ours):.1f} ms "
              f"(min {min(ours):.1f}, max {max(ours):.1f}; {len(ours)} runs; target <= 30)")
        figures.record("preset key to result painted, ours (median)", statistics.median(ours), "ms", "<= 30")
    finally:
        tear_down(app=app, display=display, service=service)
        shutil.rmtree(home.root, ignore_errors=True)


if __name__ == "__main__":
    main()
