"""The figures of one `make bench` run, as JSON lines in build/bench/figures.jsonl (QUORVEL_BENCH_FIGURES
names another file): each bench prints its figures as before and records them here too, and
bench/report.py prints them as one table and plots the latency distributions.

A line is {"figure", "value", "unit", "goal", "minimal"}: the goal is a text such as "<= 140" (none
where the figure has no goal), and "minimal" the same run's figure for a minimal WebKitGTK window with
the program's web view settings, where one applies. A line with "samples" holds every sample of a
distribution instead of a value.
"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("QUORVEL_BUILD", os.path.join(HERE, "..", "build"))
FIGURES = os.environ.get("QUORVEL_BENCH_FIGURES", os.path.join(BUILD, "bench", "figures.jsonl"))


def _append(entry):
    os.makedirs(os.path.dirname(FIGURES), exist_ok=True)
    with open(FIGURES, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def record(figure, value, unit, goal=None, minimal=None):
    """One figure: goal like "<= 300" or ">= 10", minimal the minimal window's value or None."""
    _append({"figure": figure, "value": value, "unit": unit, "goal": goal, "minimal": minimal})


def samples(figure, values, unit, goal=None):
    """Every sample of a distribution, for the plot."""
    _append({"figure": figure, "samples": list(values), "unit": unit, "goal": goal})


def read(path=FIGURES):
    """The lines recorded so far, in order; none when the file is missing."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def met(value, goal):
    """True or False for a goal like "<= 140", None without one."""
    if not goal or value is None:
        return None
    sign, bound = goal.split()
    return value <= float(bound) if sign == "<=" else value >= float(bound)
