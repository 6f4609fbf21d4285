"""Latency of the core loop in a real editor under Xvfb.

1. From the synthetic Ctrl+1 (just before xdotool starts) to the popup's MapNotify, with the captured text
   sent to the page first ("Popup shown"). The fixed part is the 120 ms pause for the application's copy;
   starting xdotool is in the figure too, so the part from the host's "Ctrl+1 triggered" record to the
   map is printed beside it.
1b. The same with an application whose copy lands on the clipboard 300 ms after Ctrl+C
   (e2e/fixtures/slow_copy_editor.cpp): the host waits for the clipboard's owner to change, so the
   fixed part is the application's own delay.
2. From the page's paste_result call ("Command received") to the pasted text in the editor (the editor
   marks its document modified). The fixed part is the 150 ms pause before Ctrl+V.
3. The round trip a user makes, signed in against the development service, in its parts: the capture
   (1.), the preset key (Ctrl+Enter, Fix Grammar) to the page's "Default rewrite completed" record, and
   the click on the result to the text replaced in the editor. The paint of the result between the
   last two is timed in the page by bench/rewrite.py.
Medians of QUORVEL_BENCH_RUNS runs (default 20).
"""
import datetime
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import Display, Home, Quorvel, tear_down, wait_until  # noqa: E402
from popup import layout  # noqa: E402
from service import Service  # noqa: E402
from slow_editor import open_slow_copy_editor  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import figures  # noqa: E402

RUNS = int(os.environ.get("QUORVEL_BENCH_RUNS", "20"))
SENTENCE = "i has a apple and it are very good."
COMPLETED = "[frontend.main_page] Default rewrite completed"
TRIGGERED = "Ctrl+1 triggered; capturing selection"


def stamp(line_time):
    """Seconds since the epoch of a log timestamp like 2025-03-04 9:07:05.25 +01:00:00."""
    date, clock, offset = line_time.split(" ")
    h, m, s = clock.split(":")
    sign = -1 if offset[0] == "-" else 1
    oh, om, osec = (int(x) for x in offset[1:].split(":"))
    tz = datetime.timezone(sign * datetime.timedelta(hours=oh, minutes=om, seconds=osec))
    base = datetime.datetime.fromisoformat(f"{date}T{int(h):02d}:{m}:00").replace(tzinfo=tz)
    return base.timestamp() + float(s)


def last_stamp(app, message, prefix=False):
    from harness import LINE
    for line in reversed(app.stdout().splitlines()):
        m = LINE.match(line)
        if m and (m.group(4).startswith(message) if prefix else m.group(4) == message):
            return stamp(m.group(1))
    return None


class MapWatcher:
    """Notes the moment each MapNotify of a window arrives, from xev running alongside."""

    def __init__(self, display, window):
        self.proc = subprocess.Popen(["xev", "-id", str(window), "-event", "structure"], env=display.env,
                                     stdout=subprocess.PIPE, text=True)
        display.clients.append(self.proc)
        self.maps = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("MapNotify"):
                self.maps.append(time.time())


def time_ctrl_1(display, app, watcher):
    """(ms from the key to the popup's MapNotify, ms from the host's record of the shortcut to it)."""
    shown = app.stdout().count("Popup shown")
    maps = len(watcher.maps)
    start = time.time()
    display.x("xdotool", "key", "--delay", "0", "ctrl+1")
    wait_until(lambda: app.stdout().count("Popup shown") > shown and len(watcher.maps) > maps, what="popup")
    return (watcher.maps[maps] - start) * 1000, (watcher.maps[maps] - last_stamp(app, TRIGGERED)) * 1000


SLOW_COPY_MS = 300


def slow_capture(display, app, popup, watcher):
    """Ctrl+1 to the popup's MapNotify in the editor whose copy lands SLOW_COPY_MS late."""
    _, editor = open_slow_copy_editor(display, SENTENCE, SLOW_COPY_MS)
    times, host_times = [], []
    for _ in range(RUNS):
        display.activate(editor)  # the popup hides as it loses the focus
        wait_until(lambda: not display.is_mapped(popup), what="popup hidden")
        ms, host = time_ctrl_1(display, app, watcher)
        times.append(ms)
        host_times.append(host)
        wait_until(lambda: display.active_window() == popup, what="popup focused")
    return times, host_times


def main():
    service = Service(timeout=180)
    display = Display()
    home = Home(tempfile.mkdtemp(prefix="quorvel-bench-"))
    home.write_tokens(service.token_pair())
    app = Quorvel(display, home)
    try:
        app.wait_started()
        doc = os.path.join(home.root, "doc.txt")
        editor = display.open_editor(doc)
        display.type(SENTENCE)
        display.keys("ctrl+s")
        title = lambda: display.x("xdotool", "getwindowname", str(editor))  # noqa: E731
        wait_until(lambda: not title().startswith("*"), what="saved")
        popup = app.popup()
        watcher = MapWatcher(display, popup)
        time.sleep(0.5)
        capture_ms, host_ms, request_ms, click_ms, paste_ms = [], [], [], [], []
        for _ in range(RUNS):
            display.activate(editor)
            display.keys("ctrl+a")
            ms, host = time_ctrl_1(display, app, watcher)
            capture_ms.append(ms)
            host_ms.append(host)

            wait_until(lambda: display.active_window() == popup, what="popup focused")
            time.sleep(0.2)
            done = app.stdout().count(COMPLETED)
            start = time.time()
            display.x("xdotool", "key", "--delay", "0", "ctrl+Return")
            wait_until(lambda: app.stdout().count(COMPLETED) > done, what="the rewrite")
            request_ms.append((last_stamp(app, COMPLETED, prefix=True) - start) * 1000)

            display.move_pointer(*layout(display, popup).output_centre())
            start = time.time()
            display.x("xdotool", "click", "1")
            wait_until(lambda: title().startswith("*"), interval=0.002, what="pasted")
            seen = time.time()
            click_ms.append((seen - start) * 1000)
            paste_ms.append((seen - last_stamp(app, "Command received")) * 1000)
            display.keys("ctrl+s")
            wait_until(lambda: not title().startswith("*"), what="saved")
        slow_ms, slow_host_ms = slow_capture(display, app, popup, watcher)
        print(f"Ctrl+1 to popup shown with the text sent: median {statistics.median(capture_ms):.0f} ms "
              f"(min {min(capture_ms):.0f}, max {max(capture_ms):.0f}; target <= 140); from the host's "
              f"record of the shortcut {statistics.median(host_ms):.0f} ms")
        print(f"the same, copy landing {SLOW_COPY_MS} ms late:   median {statistics.median(slow_ms):.0f} ms "
              f"(min {min(slow_ms):.0f}, max {max(slow_ms):.0f}; target <= {SLOW_COPY_MS + 20}); from the host's "
              f"record of the shortcut {statistics.median(slow_host_ms):.0f} ms")
        print(f"paste_result to text in the editor:      median {statistics.median(paste_ms):.0f} ms "
              f"(min {min(paste_ms):.0f}, max {max(paste_ms):.0f}; target <= 180)")
        print(f"round trip in the editor, medians: capture {statistics.median(capture_ms):.0f} ms + preset key to "
              f"result {statistics.median(request_ms):.0f} ms + click to text replaced "
              f"{statistics.median(click_ms):.0f} ms = {statistics.median(capture_ms) + statistics.median(request_ms) + statistics.median(click_ms):.0f} ms")
        median = statistics.median
        figures.record("Ctrl+1 to popup shown with the text (median)", median(capture_ms), "ms", "<= 140")
        figures.record("Ctrl+1 to popup shown, copy 300 ms late (median)", median(slow_ms), "ms",
                       f"<= {SLOW_COPY_MS + 20}")
        figures.record("paste_result to text in the editor (median)", median(paste_ms), "ms", "<= 180")
        figures.record("round trip in the editor (sum of medians)",
                       median(capture_ms) + median(request_ms) + median(click_ms), "ms")
        figures.samples("Ctrl+1 to popup shown", capture_ms, "ms", "<= 140")
        figures.samples(f"Ctrl+1 to popup shown, copy {SLOW_COPY_MS} ms late", slow_ms, "ms", f"<= {SLOW_COPY_MS + 20}")
        figures.samples("paste_result to text in the editor", paste_ms, "ms", "<= 180")
    finally:
        tear_down(app=app, display=display, service=service)


if __name__ == "__main__":
    main()
