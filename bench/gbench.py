"""Runs one of the C++ benchmarks (Google Benchmark) and prints its console lines as it always did,
and records each benchmark's figure from its JSON output (bench/figures.py).

Usage: bench/gbench.py EXECUTABLE LABEL GOAL SHOWN [benchmark flags...]
LABEL names the figure (the benchmark's own name and label follow it); GOAL is a text like "<= 15", or
"-" for none, or "NAME:<= 15" for the benchmarks whose name holds NAME only; SHOWN is a regular expression of the console lines to print. With repetitions, only the medians
are recorded.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import figures  # noqa: E402


def main():
    executable, label, goal, shown, *flags = sys.argv[1:]
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        run = subprocess.run([executable, f"--benchmark_out={out.name}", "--benchmark_out_format=json", *flags],
                             capture_output=True, text=True, check=True)
        for line in run.stdout.splitlines():
            if re.search(shown, line):
                print(line)
        with open(out.name, encoding="utf-8") as f:
            benchmarks = json.load(f)["benchmarks"]
    aggregated = any(b.get("run_type") == "aggregate" for b in benchmarks)
    for bench in benchmarks:
        if aggregated and bench.get("aggregate_name") != "median":
            continue
        name = bench.get("run_name", bench["name"])
        only, _, bound = goal.rpartition(":")
        applies = goal != "-" and only in name
        figure = f"{label}: {name}" + (f", {bench['label']}" if bench.get("label") else "")
        figures.record(figure, bench["real_time"], bench["time_unit"], bound if applies else None)


if __name__ == "__main__":
    main()
