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
4. The same three under a headless sway with a native Wayland editor (e2e/wayland_harness.py): Ctrl+1
   goes through the compositor's binding of `quorvel --capture`, a second launch, so starting that
   launch is in the figure; the popup counts as shown when the screen holds it (grim, polled), so the
   figure is late by up to one poll (about 10 ms).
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


def time_paste(app, click, title, keys):
    """(ms from the click on the result to the editor's document modified, ms from the host's paste_result
    record to it); the document is saved again afterwards. title: the editor's title now."""
    start = time.time()
    click()
    wait_until(lambda: title().startswith("*"), interval=0.002, what="pasted")
    seen = time.time()
    keys("ctrl+s")
    wait_until(lambda: not title().startswith("*"), what="saved")
    return (seen - start) * 1000, (seen - last_stamp(app, "Command received")) * 1000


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


def wayland_figures():
    """The capture, the slow capture and the paste under a headless sway; medians printed."""
    from wayland_harness import POPUP, OUTPUT, WaylandHome, WaylandSession, own_network  # noqa: E402
    own_network()
    service = Service(timeout=180)
    root = tempfile.mkdtemp(prefix="quorvel-bench-wl-")
    os.chmod(root, 0o755)
    home = WaylandHome(os.path.join(root, "home"))
    home.write_tokens(service.token_pair())
    session = WaylandSession(home)
    app = None
    # A point of the card, left of its buttons: dark when the popup is up, the editor's white otherwise.
    card = ((OUTPUT[0] - POPUP[0]) // 2 + 30, OUTPUT[1] // 2)

    def popup_on_screen():
        (r, g, b), = session.pixels(card[0], card[1], 1, 1)[0]
        return r < 80 and g < 80 and b < 80

    def ctrl_1():
        shown = app.stdout().count("Popup shown")
        start = time.time()
        session.keys("ctrl+1")
        wait_until(popup_on_screen, interval=0.005, what="the popup on the screen")
        seen = time.time()
        wait_until(lambda: app.stdout().count("Popup shown") > shown, what="the popup shown")
        return (seen - start) * 1000, (seen - last_stamp(app, TRIGGERED)) * 1000

    def hide():
        session.keys("Escape")  # the page closes: the popup hides and the editor has the focus again
        wait_until(lambda: not popup_on_screen() and (session.focused_view() or (None,))[0] is not None,
                   what="the popup hidden")

    try:
        session.keyboard("us")
        app = session.quorvel()
        wait_until(lambda: "Global shortcut comes from the compositor" in app.stdout(), timeout=20, what="started")
        doc = os.path.join(home.root, "doc.txt")
        session.open_editor(doc)
        session.type(SENTENCE)
        title = lambda: (session.focused_view() or (None, ""))[1]  # noqa: E731
        session.keys("ctrl+s")
        wait_until(lambda: not title().startswith("*"), what="saved")
        capture_ms, host_ms, paste_ms, click_ms = [], [], [], []
        for _ in range(RUNS):
            session.keys("ctrl+a")
            ms, host = ctrl_1()
            capture_ms.append(ms)
            host_ms.append(host)
            time.sleep(0.2)
            done = app.stdout().count(COMPLETED)
            session.keys("ctrl+Return")
            wait_until(lambda: app.stdout().count(COMPLETED) > done, what="the rewrite")
            session.move_pointer(*layout(session, None).output_centre())
            click, paste = time_paste(app, lambda: session.send("click"), title, session.keys)
            click_ms.append(click)
            paste_ms.append(paste)
        session.open_slow_copy_editor(SENTENCE, SLOW_COPY_MS)
        slow_ms, slow_host_ms = [], []
        for _ in range(RUNS):
            ms, host = ctrl_1()
            slow_ms.append(ms)
            slow_host_ms.append(host)
            hide()
        med = statistics.median
        print(f"Wayland (headless sway), Ctrl+1 to popup on the screen: median {med(capture_ms):.0f} ms "
              f"(min {min(capture_ms):.0f}, max {max(capture_ms):.0f}); from the host's record of the shortcut "
              f"{med(host_ms):.0f} ms")
        print(f"Wayland, the same, copy landing {SLOW_COPY_MS} ms late: median {med(slow_ms):.0f} ms "
              f"(min {min(slow_ms):.0f}, max {max(slow_ms):.0f}); from the host's record {med(slow_host_ms):.0f} ms")
        print(f"Wayland, paste_result to text in the editor: median {med(paste_ms):.0f} ms "
              f"(min {min(paste_ms):.0f}, max {max(paste_ms):.0f}); click to text replaced {med(click_ms):.0f} ms")
        figures.record("Wayland: Ctrl+1 to popup shown (median)", med(capture_ms), "ms")
        figures.record(f"Wayland: Ctrl+1 to popup shown, copy {SLOW_COPY_MS} ms late (median)", med(slow_ms), "ms")
        figures.record("Wayland: paste_result to text in the editor (median)", med(paste_ms), "ms")
    finally:
        if app:
            app.stop()
        session.close()
        service.stop()
        import shutil
        shutil.rmtree(root, ignore_errors=True)


def main():
    x11_figures()
    wayland_figures()


def x11_figures():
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
            click, paste = time_paste(app, lambda: display.x("xdotool", "click", "1"), title, display.keys)
            click_ms.append(click)
            paste_ms.append(paste)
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
