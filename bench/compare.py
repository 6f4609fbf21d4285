"""The word comparison of the Compare view, measured in the page's own engine by the probe page.

1. Two unrelated texts of 20,000 characters, the longest search that still gives parts, and two of
   40,000 characters, for which the search runs to its bound on work and answers "too different":
   the most a comparison costs. For each, the first comparison, on a page that has settled since it
   started, and 5 more after the runs of 2.
2. Two texts of about 2,000 characters with about one word in ten changed: the time per comparison,
   median of 41 batches of 50 after a warm-up of 300 (the page's clock counts whole milliseconds).
   On a busy machine the page waits for a processor too, so the web process's processor time over
   all batches, per comparison, is printed beside it (all its threads: an upper bound).
3. The web process's memory around the first comparison of each unrelated pair, during which the page
   does nothing else. Before: its resident set (and PSS). Then its peak resident set is reset to the
   current one (clear_refs) and read again after the comparison: the growth of the peak over the
   resident set before is what one comparison cost the page at its worst, garbage not yet collected
   included. A sampler reading the resident set every 2 ms gives the peak where the reset is refused.
   A second later: what it kept (the engine may not have collected the garbage yet).
4. The same cases under Node: the times through vitest's bench runner (ui/bench/compare.bench.ts), and
   the memory of one comparison of each unrelated pair in a Node process of its own
   (ui/bench/compareMemory.ts, bundled with esbuild): its resident set before and the growth of its
   peak during the comparison.
The texts are seeded English-like sentences (ui/src/probe/compareTexts.ts), the same in every run.
"""
import json
import shutil
import subprocess
import os
import re
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
UI = os.path.join(HERE, "..", "ui")
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, HERE)
from harness import PROBE_EXECUTABLE, Display, Home, Quorvel, tear_down, wait_until  # noqa: E402
from startup import descendants, name, pss_mb  # noqa: E402
from figures import record  # noqa: E402

EDITED_TARGET_MS = 1.0
WORST_TARGET_MS = 500.0
MEMORY_TARGET_MB = 100.0
# The unrelated pairs the page compares first, by their name in its reports.
UNRELATED = (("worst", "two unrelated 20,000-character texts"),
             ("bound", "two unrelated 40,000-character texts, to the search's bound (too different)"))
# Their names in the table of all figures.
SHORT = {"worst": "2 x 20,000 unrelated characters", "bound": "2 x 40,000 unrelated characters (to the bound)"}
# The time each may take; the bound is the search's own, with no target of its own.
TIME_TARGETS_MS = {"worst": WORST_TARGET_MS}


def status_mb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def reset_peak(pid):
    """Sets the process's peak resident set to its current one; False where the kernel refuses."""
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


class Sampler(threading.Thread):
    """The highest resident set seen since the last reset, read every 2 ms."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.peak = 0.0
        self.running = True

    def run(self):
        while self.running:
            try:
                self.peak = max(self.peak, status_mb(self.pid, "VmRSS"))
            except OSError:
                return
            time.sleep(0.002)

    def take(self):
        peak, self.peak = self.peak, 0.0
        return peak


def cpu_ms(pid):
    """Processor time of every thread of the process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def node_figures():
    """{bench name: (median ms, samples)} from the Node bench, or None where it cannot run."""
    folder = tempfile.mkdtemp(prefix="quorvel-bench-compare-node-")
    try:
        return read_node_bench(os.path.join(folder, "node-bench.json"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def read_node_bench(out):
    result = subprocess.run(["npx", "vitest", "bench", "--run", "bench/compare.bench.ts", "--outputJson", out],
                            cwd=UI, capture_output=True, text=True, timeout=300)
    if result.returncode != 0 or not os.path.exists(out):
        return None
    with open(out, encoding="utf-8") as f:
        report = json.load(f)
    return {bench["name"]: (bench["median"], bench["sampleCount"])
            for file in report["files"] for group in file["groups"] for bench in group["benchmarks"]}


def node_memory(cases):
    """{case: figures} of one comparison per case, each in a Node process of its own; None where the
    bundle cannot be made."""
    folder = tempfile.mkdtemp(prefix="quorvel-bench-compare-memory-")
    try:
        bundle = os.path.join(folder, "compare-memory.mjs")
        made = subprocess.run(["npx", "esbuild", "bench/compareMemory.ts", "--bundle", "--platform=node",
                               "--format=esm", "--log-level=error", "--outfile=" + bundle],
                              cwd=UI, capture_output=True, text=True, timeout=120)
        if made.returncode != 0:
            return None
        figures = {}
        for case in cases:
            run = subprocess.run(["node", "--expose-gc", bundle, case], capture_output=True, text=True, timeout=300)
            if run.returncode == 0:
                figures[case] = json.loads(run.stdout.strip().splitlines()[-1])
        return figures
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def probe_lines(app):
    return [line.split("[probe] ", 1)[1] for line in app.stdout().splitlines() if "[probe] " in line]


def figures(line):
    return dict(re.findall(r"(\w+) ([\d.-]+)", line))


def main():
    tmp = tempfile.mkdtemp(prefix="quorvel-bench-compare-")
    display = Display()
    # Signed in, so that the page sits on the rewrite screen, where the comparison is shown.
    home = Home(os.path.join(tmp, "home"), signed_in=True)
    stores = os.path.join(home.config, "com.quorvel.desktop")
    os.makedirs(stores, mode=0o700, exist_ok=True)
    with open(os.path.join(stores, "probe.json"), "w", encoding="utf-8") as f:
        json.dump({"bench": "compare"}, f)
    app = Quorvel(display, home, executable=PROBE_EXECUTABLE)
    sampler = None
    try:
        def said(prefix):
            return next((line for line in probe_lines(app) if line.startswith(prefix)), None)

        web = None
        memory = {}
        for case, label in UNRELATED:
            wait_until(lambda: said(f"compare {case} ready"), timeout=120, what=label)
            if web is None:
                web = next((pid for pid in descendants(app.proc.pid) if "WebProces" in name(pid)), None)
                if web is None:
                    raise RuntimeError("no web process under the probe")
            rss_before = status_mb(web, "VmRSS")
            pss_before = pss_mb(web)
            reset = reset_peak(web)
            sampler = Sampler(web)
            sampler.start()
            first = wait_until(lambda: said(f"compare {case} first"), timeout=120, what=f"the first comparison of {label}")
            peak = max(status_mb(web, "VmHWM") if reset else 0.0, sampler.take())
            sampler.running = False
            time.sleep(1.0)
            memory[case] = (rss_before, peak, status_mb(web, "VmRSS"), pss_before, pss_mb(web), reset,
                            figures(first).get("parts"))

        wait_until(lambda: said("compare edited start"), timeout=180, what="the 2,000-character runs")
        cpu_start = cpu_ms(web)
        wait_until(lambda: said("compare edited end"), timeout=180, what="the end of the 2,000-character runs")
        cpu_edited = cpu_ms(web) - cpu_start
        edited = figures(wait_until(lambda: said("compare edited_ms"), timeout=30, what="the 2,000-character figures"))
        runs = {case: figures(wait_until(lambda: said(f"compare {case}_ms"), timeout=300, what=f"the runs of {label}"))
                for case, label in UNRELATED}

        print(f"word comparison in the page, ~{edited['edited_chars']} characters with ~10 % of the words changed: "
              f"median {float(edited['edited_ms']):.3f} ms per comparison (batch means "
              f"{float(edited['edited_min']):.3f}-{float(edited['edited_max']):.3f}, "
              f"{edited['edited_runs']} runs; target <= {EDITED_TARGET_MS:g}); web process processor time "
              f"{cpu_edited / float(edited['edited_runs']):.3f} ms per comparison")
        record("word comparison, ~2,000 characters, 10 % changed (median)", float(edited["edited_ms"]), "ms",
               f"<= {EDITED_TARGET_MS:g}")
        for case, label in UNRELATED:
            f = runs[case]
            rss_before, peak, rss_after, pss_before, pss_after, reset, parts = memory[case]
            outcome = "too different" if parts == "-1" else f"{parts} parts"
            print(f"word comparison in the page, {label}: {outcome}; median {float(f[case + '_ms']):.0f} ms "
                  f"(min {float(f[case + '_min']):.0f}, max {float(f[case + '_max']):.0f}, {f[case + '_runs']} runs; "
                  f"the first, before any other: {float(f[case + '_first']):.0f} ms"
                  f"{f'; target <= {TIME_TARGETS_MS[case]:g}' if case in TIME_TARGETS_MS else ''})")
            print(f"web process memory for one comparison of {label}: {rss_before:.1f} MB resident before, "
                  f"peak {peak - rss_before:+.1f} MB, a second after {rss_after - rss_before:+.1f} MB; "
                  f"PSS {pss_before:.1f} -> {pss_after:.1f} MB (target: peak <= +{MEMORY_TARGET_MB:g} MB"
                  f"{'' if reset else '; peak sampled every 2 ms, the kernel refused the reset'})")
            record(f"word comparison, {SHORT[case]} (median)", float(f[case + "_ms"]), "ms",
                   f"<= {TIME_TARGETS_MS[case]:g}" if case in TIME_TARGETS_MS else None)
            record(f"web process peak for one comparison, {SHORT[case]}", peak - rss_before, "MB",
                   f"<= {MEMORY_TARGET_MB:g}")
    finally:
        if sampler:
            sampler.running = False
        tear_down(home, app, display)
        shutil.rmtree(tmp, ignore_errors=True)

    # After the probe has gone, so that the two do not share the processors.
    node = node_figures()
    if node is None:
        print("word comparison under Node: not measured (the vitest bench did not run)")
    else:
        print("word comparison under Node: " + "; ".join(
            f"{label} median {median:.3f} ms ({samples} runs)" for label, (median, samples) in node.items()))
    memory = node_memory([case for case, _ in UNRELATED])
    if memory is None:
        print("word comparison memory under Node: not measured (the bundle could not be made)")
    for case, label in UNRELATED:
        m = (memory or {}).get(case)
        if memory is not None and m is None:
            print(f"word comparison memory under Node, {label}: not measured (the run failed)")
        elif m is not None:
            growth = "peak not read (the kernel refused the reset)" if m["peak"] is None else f"peak {m['peak'] - m['before']:+.1f} MB"
            print(f"word comparison memory under Node, {label}: {m['before']:.1f} MB resident before, {growth}, "
                  f"{m['ms']:.0f} ms, {'too different' if m['parts'] is None else str(m['parts']) + ' parts'}")


if __name__ == "__main__":
    main()
