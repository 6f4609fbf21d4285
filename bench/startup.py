"""Start-up time and memory of the real executable under Xvfb.

Prints the median time from process start to "Global shortcut registered: Ctrl+1" over several
launches, and the PSS of the host and of each web-view process 5 s after start.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import Display, Home, processes_of  # noqa: E402
from process_figures import descendants, name, pss_mb  # noqa: E402

EXECUTABLE = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvel")
RUNS = int(os.environ.get("QUORVEL_BENCH_RUNS", "15"))
READY = b"Global shortcut registered: Ctrl+1"


def launch(display, home):
    start = time.monotonic()
    proc = subprocess.Popen([EXECUTABLE], env=home.env(display), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    for line in proc.stdout:
        if READY in line:
            return proc, time.monotonic() - start
    raise RuntimeError("Quorvel exited before registering the shortcut")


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


def main():
    display = Display()
    try:
        # One home for every launch, as a user's persists between starts; the first launch warms it.
        home = Home(tempfile.mkdtemp(prefix="quorvel-bench-"))
        stop(launch(display, home)[0], home)
        times = []
        for i in range(RUNS):
            proc, elapsed = launch(display, home)
            times.append(elapsed * 1000)
            if i < RUNS - 1:
                stop(proc, home)
        print(f"start-up to shortcut registered: median {statistics.median(times):.0f} ms "
              f"(min {min(times):.0f}, max {max(times):.0f}, {RUNS} runs; target <= 300 ms)")

        time.sleep(5)  # the last launch, 5 s after start
        rows = [(f"host ({name(proc.pid)})", pss_mb(proc.pid))]
        rows += [(name(pid), pss_mb(pid)) for pid in descendants(proc.pid)]
        for label, mb in rows:
            print(f"PSS {label:<28} {mb:7.1f} MB")
        print(f"PSS host {rows[0][1]:.1f} MB (target <= 60); all processes {sum(mb for _, mb in rows):.1f} MB (target <= 200)")
        stop(proc, home)
    finally:
        display.close()


if __name__ == "__main__":
    main()
