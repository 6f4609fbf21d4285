"""Start-up time and memory of the real executable under Xvfb, beside a minimal WebKitGTK window.

Prints the median time from process start to "Global shortcut registered: Ctrl+1" over several
launches, and the PSS of the host and of each web-view process 5 s after start. Then the same for a
minimal WebKitGTK window with the program's web view settings (bench/minimal_window.cpp) on the same
display: its time from start to its document loaded, and its processes' PSS 5 s after start.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
from harness import Display, Home, processes_of  # noqa: E402
import figures  # noqa: E402
from process_figures import descendants, name, pss_mb  # noqa: E402

EXECUTABLE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvel")
RUNS = int(os.environ.get("QUORVEL_BENCH_RUNS", "15"))
READY = b"Global shortcut registered: Ctrl+1"
# The popup's engine and settings in a plain window with a small page (bench/minimal_window.cpp).
MINIMAL = [os.path.join(os.path.dirname(EXECUTABLE), "quorvel-bench-minimal-window")]


# The page's first record: the web view has started and loaded the page.
PAGE_UP = b"[frontend.bootstrap] Frontend logging initialized"


def launch(display, home, command=None, ready=(READY, PAGE_UP)):
    """(process, seconds from start to each line of ready, in the order they came)."""
    start = time.monotonic()
    proc = subprocess.Popen(command or [EXECUTABLE], env=home.env(display), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    seen = {}
    for line in proc.stdout:
        for marker in ready:
            if marker in line and marker not in seen:
                seen[marker] = time.monotonic() - start
        if len(seen) == len(ready):
            return proc, [seen[marker] for marker in ready]
    raise RuntimeError(f"{(command or [EXECUTABLE])[-1]} exited before it was ready")


def stop(proc, home):
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    # The web view's processes, started just before, outlive the host for a moment. A user's start
    # does not share the machine with the last instance's processes, so the next launch waits for
    # them to end.
    deadline = time.monotonic() + 5
    while processes_of(home) and time.monotonic() < deadline:
        time.sleep(0.02)


def measure(display, command=None, ready=(READY, PAGE_UP)):
    """(for each line of ready the start-up times in ms, [(process, PSS MB)] of the last launch 5 s after
    its start), the first process being the one launched."""
    # One home for every launch, as a user's persists between starts; the first launch warms it.
    home = Home(tempfile.mkdtemp(prefix="quorvel-bench-"))
    stop(launch(display, home, command, ready)[0], home)
    times = [[] for _ in ready]
    for i in range(RUNS):
        proc, elapsed = launch(display, home, command, ready)
        for seconds, kept in zip(elapsed, times):
            kept.append(seconds * 1000)
        if i < RUNS - 1:
            stop(proc, home)
    time.sleep(5)  # the last launch, 5 s after start
    rows = [(name(proc.pid), pss_mb(proc.pid))] + [(name(pid), pss_mb(pid)) for pid in descendants(proc.pid)]
    stop(proc, home)
    return times, rows


def web_process_mb(rows):
    return max((mb for label, mb in rows if "WebProces" in label), default=0.0)


def main():
    display = Display()
    try:
        (times, page_times), rows = measure(display)
        try:
            (minimal_times,), minimal_rows = measure(display, MINIMAL, (b"loaded",))
        except (OSError, RuntimeError) as error:
            print(f"minimal WebKitGTK window: not measured ({error})")
            minimal_times, minimal_rows = None, None
    finally:
        display.close()

    print(f"start-up to shortcut registered: median {statistics.median(times):.0f} ms "
          f"(min {min(times):.0f}, max {max(times):.0f}, {RUNS} runs; target <= 300 ms); to the page's first "
          f"record: median {statistics.median(page_times):.0f} ms")
    for label, mb in rows:
        print(f"PSS {'host (' + label + ')' if label == rows[0][0] else label:<28} {mb:7.1f} MB")
    total = sum(mb for _, mb in rows)
    print(f"PSS host {rows[0][1]:.1f} MB (target <= 60); all processes {total:.1f} MB (target <= 200)")
    minimal_start = minimal_host = minimal_total = minimal_web = None
    if minimal_rows:
        minimal_start = statistics.median(minimal_times)
        minimal_host = minimal_rows[0][1]
        minimal_total = sum(mb for _, mb in minimal_rows)
        minimal_web = web_process_mb(minimal_rows)
        print(f"minimal WebKitGTK window: start to its document loaded median {minimal_start:.0f} ms; PSS "
              + ", ".join(f"{label} {mb:.1f} MB" for label, mb in minimal_rows) + f"; all processes {minimal_total:.1f} MB")
    figures.record("start-up to shortcut registered (median)", statistics.median(times), "ms", "<= 300")
    figures.record("start-up to the page loaded (median)", statistics.median(page_times), "ms", None, minimal_start)
    figures.record("PSS host 5 s after start", rows[0][1], "MB", "<= 60", minimal_host)
    figures.record("PSS web process 5 s after start", web_process_mb(rows), "MB", None, minimal_web)
    figures.record("PSS all processes 5 s after start", total, "MB", "<= 200", minimal_total)


if __name__ == "__main__":
    main()
