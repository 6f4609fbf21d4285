"""The sign-in screen: first start to the screen with its code, the page's size, and the web
process's memory with the screen shown.

A first start uses empty folders each time. The screen counts as there when the page writes
"[frontend.auth_service] Device auth flow started": the service's code is in hand and the next
frame shows it (the popup is already up in sign-in mode by then). The start-up to
"Global shortcut registered: Ctrl+1" of the same runs is printed beside it, and the page's first
record, before which the web view starts and loads the page.
"""
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
from harness import BUILD, Display, Home, tear_down, wait_until  # noqa: E402
from service import start_service  # noqa: E402
from startup import descendants, name, pss_mb, stop  # noqa: E402
import figures  # noqa: E402

EXECUTABLE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(BUILD, "quorvel"))
PAGE = os.path.join(os.path.dirname(EXECUTABLE), "quorvel_page-dist")
RUNS = int(os.environ.get("QUORVEL_BENCH_SIGNIN_RUNS", "7"))
SHORTCUT = b"Global shortcut registered: Ctrl+1"
SCREEN = b"[frontend.auth_service] Device auth flow started"
# The page's first record: what comes before it is the web view starting and loading the page.
PAGE_UP = b"[frontend.bootstrap] Frontend logging initialized"
WEB_PSS_TODAY_MB = 104


def first_start(display, home):
    """(process, ms to the shortcut, ms to the page's first record, ms to the sign-in screen with its code)."""
    start = time.monotonic()
    proc = subprocess.Popen([EXECUTABLE], env=home.env(display), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    # A page without the screen would leave the loop below waiting for ever.
    watchdog = threading.Timer(60, proc.kill)
    watchdog.start()
    shortcut = page = screen = None
    for line in proc.stdout:
        now = (time.monotonic() - start) * 1000
        if shortcut is None and SHORTCUT in line:
            shortcut = now
        if page is None and PAGE_UP in line:
            page = now
        if screen is None and SCREEN in line:
            screen = now
        if shortcut is not None and page is not None and screen is not None:
            watchdog.cancel()
            return proc, shortcut, page, screen
    watchdog.cancel()
    proc.wait()
    raise RuntimeError("no sign-in screen within 60 s of the start")


def page_sizes():
    sizes = {}
    assets = os.path.join(PAGE, "assets")
    for entry in sorted(os.listdir(assets)):
        kind = os.path.splitext(entry)[1]
        if kind in (".js", ".css"):
            with open(os.path.join(assets, entry), "rb") as f:
                data = f.read()
            raw, packed = sizes.get(kind, (0, 0))
            sizes[kind] = (raw + len(data), packed + len(gzip.compress(data, 9)))
    return sizes


def main():
    for kind, (raw, packed) in page_sizes().items():
        label = "script" if kind == ".js" else "style"
        print(f"page {label:<6} {raw / 1024:7.1f} KiB raw, {packed / 1024:6.1f} KiB gzip -9")
        figures.record(f"page {label}, gzip -9", packed / 1024, "KiB")

    service = start_service(timeout=180)
    display = Display()
    roots = []
    try:
        screens, shortcuts, pages = [], [], []
        for i in range(RUNS):
            home = Home(tempfile.mkdtemp(prefix="quorvel-bench-signin-"))
            roots.append(home.root)
            try:
                proc, shortcut, page, screen = first_start(display, home)
            except RuntimeError as error:
                print(f"first start to the sign-in screen: not measured ({error})")
                return
            shortcuts.append(shortcut)
            pages.append(page)
            screens.append(screen)
            if i < RUNS - 1:
                stop(proc, home)
        print(f"first start to the sign-in screen with its code: median {statistics.median(screens):.0f} ms "
              f"(min {min(screens):.0f}, max {max(screens):.0f}, {RUNS} runs); "
              f"start to shortcut registered in the same runs: median {statistics.median(shortcuts):.0f} ms, "
              f"to the page's first record: median {statistics.median(pages):.0f} ms")
        figures.record("first start to the sign-in screen with its code (median)", statistics.median(screens), "ms")

        time.sleep(5)  # the last run, with the sign-in screen shown for 5 s
        rows = [(name(pid), pss_mb(pid)) for pid in descendants(proc.pid)]
        for label, mb in rows:
            print(f"PSS with the sign-in screen {label:<20} {mb:7.1f} MB")
        web = max((mb for label, mb in rows if "WebProces" in label), default=0.0)
        print(f"PSS web process with the sign-in screen {web:.1f} MB "
              f"(target <= {WEB_PSS_TODAY_MB + 10} MB: {WEB_PSS_TODAY_MB} MB today + 10)")
        figures.record("PSS web process with the sign-in screen", web, "MB", f"<= {WEB_PSS_TODAY_MB + 10}")
        stop(proc, home)
    finally:
        tear_down(display=display, service=service)
        for root in roots:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
