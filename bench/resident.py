"""What the program costs while it waits, hidden, after use: under Xvfb, signed in against the development
service, after 20 capture -> rewrite -> compare -> paste round trips in a real editor.

1. Wake-ups (context switches of all its threads) and processor time a minute, for the host, the web
   process and the network process, over QUORVEL_RESIDENT_MINUTES (5) minutes hidden; the threads that
   woke are named.
2. Proportional set size of each process then, beside a minimal window's (bench/minimal_window.cpp: the
   popup's web view settings, a small page, nothing of ours) read at the same moment, so that the pages
   of the libraries both map are shared out alike.
3. The first Ctrl+1 after the wait: key to the popup's MapNotify, as bench/capture.py times it.
Run it in a network namespace of its own when others use port 8443: unshare -n (see make soak).
"""
import contextlib
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
import figures  # noqa: E402
from capture import MapWatcher, time_ctrl_1  # noqa: E402
from harness import BUILD, tear_down  # noqa: E402
from process_figures import TICKS_PER_SECOND, anon_mb, cpu_ticks, program_processes, pss_mb, thread_switches  # noqa: E402
from round_trips import RoundTrips, signed_in_program, wait_hidden  # noqa: E402

ROUND_TRIPS = int(os.environ.get("QUORVEL_RESIDENT_ROUND_TRIPS", "20"))
MINUTES = int(os.environ.get("QUORVEL_RESIDENT_MINUTES", "5"))
SENTENCE = "i has a apple and it are very good."
MINIMAL_WINDOW = os.path.join(BUILD, "quorvel-bench-minimal-window")


def sample(rows):
    return {label: (cpu_ticks(pid), thread_switches(pid)) for label, pid in rows}


def woken(before, after):
    """{thread name: wake-ups} between two samples of one process; threads that came and went count as
    what they did while seen."""
    names = {}
    for tid, (thread, count) in after.items():
        names[thread] = names.get(thread, 0) + count - before.get(tid, (thread, 0))[1]
    return {thread: n for thread, n in names.items() if n > 0}


def idle(rows):
    """{label: (ticks a minute, wake-ups a minute, {thread: wake-ups in all})} over MINUTES minutes."""
    start = sample(rows)
    time.sleep(MINUTES * 60)
    end = sample(rows)
    found = {}
    for label, _ in rows:
        threads = woken(start[label][1], end[label][1])
        found[label] = ((end[label][0] - start[label][0]) / MINUTES, sum(threads.values()) / MINUTES, threads)
    return found


@contextlib.contextmanager
def minimal_window(display):
    """[(label, pid)] of the minimal window's processes while it shows its page."""
    proc = subprocess.Popen([MINIMAL_WINDOW], env=dict(display.env, NO_AT_BRIDGE="1"), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        if proc.stdout.readline().strip() != "loaded":
            raise RuntimeError("the minimal window did not load its page")
        time.sleep(5)
        yield program_processes(proc.pid)
    finally:
        proc.terminate()
        proc.wait(5)


def main():
    service, display, home, app = signed_in_program()
    try:
        app.wait_started()
        trips = RoundTrips(display, app, service, os.path.join(home.root, "doc.txt"))
        for _ in range(ROUND_TRIPS):
            trips.pasted_round_trip(SENTENCE)
        wait_hidden(display, trips.popup)
        time.sleep(10)  # the focus re-check, the last answers and the page's own clean-up
        rows = program_processes(app.proc.pid)
        spent = idle(rows)
        # Pages of a library that both map count half to each: the two are read at the same moment.
        with minimal_window(display) as minimal_rows:
            memory = [(label, pss_mb(pid), anon_mb(pid)) for label, pid in rows]
            minimal = dict((label, (pss_mb(pid), anon_mb(pid))) for label, pid in minimal_rows)

        print(f"hidden after {ROUND_TRIPS} round trips, {MINUTES} minutes "
              f"(processor time in ticks of 1/{TICKS_PER_SECOND} s; wake-ups are context switches):")
        for label, _ in rows:
            ticks, wakeups, threads = spent[label]
            top = ", ".join(f"{t} {n}" for t, n in sorted(threads.items(), key=lambda x: -x[1])[:6])
            print(f"  {label:<16} {ticks:6.1f} ticks/min {wakeups:8.1f} wake-ups/min  ({top or 'none'})")
            figures.record(f"idle {label} processor", round(ticks, 2), "ticks/min", "<= 0" if label == "host" else None)
            figures.record(f"idle {label} wake-ups", round(wakeups, 2), "per min")
        # The anonymous part is what each process allocated itself; the rest is the libraries' pages,
        # whose share moves with whatever else on the machine maps them.
        for label, mb, anon in memory:
            base, base_anon = minimal.get(label, (0.0, 0.0))
            print(f"  PSS {label:<16} {mb:7.1f} MB (anon {anon:5.1f}); minimal window {base:5.1f} MB (anon {base_anon:5.1f})")
            figures.record(f"after use PSS {label}", round(mb, 1), "MB", None, round(base, 1))
        total, minimal_total = sum(m[1] for m in memory), sum(pss for pss, _ in minimal.values())
        anon, minimal_anon = sum(m[2] for m in memory), sum(a for _, a in minimal.values())
        print(f"  PSS all processes {total:.1f} MB (anon {anon:.1f}); minimal window {minimal_total:.1f} MB "
              f"(anon {minimal_anon:.1f}); difference {total - minimal_total:.1f} MB (target <= 15), "
              f"anon {anon - minimal_anon:.1f} MB")
        figures.record("after use PSS all processes", round(total, 1), "MB", f"<= {minimal_total + 15:.1f}",
                       round(minimal_total, 1))

        display.activate(trips.editor)
        display.keys("ctrl+a")  # a selection to capture: without one the host waits out the copy
        watcher = MapWatcher(display, trips.popup)
        time.sleep(0.5)
        first, _ = time_ctrl_1(display, app, watcher)
        print(f"  first Ctrl+1 after the wait to popup shown: {first:.0f} ms")
        figures.record("first Ctrl+1 after idle to popup shown", round(first), "ms")
    finally:
        tear_down(home=home, app=app, display=display, service=service)


if __name__ == "__main__":
    main()
