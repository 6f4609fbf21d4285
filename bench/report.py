"""The last step of `make bench`: every figure the run recorded (bench/figures.py) in one table beside
its goal and the minimal WebKitGTK window's figure, and a plot of the capture and paste latency
distributions, build/bench/latency.svg: each sample a dot, the quartiles a box, the median a bar and
the goal a dashed line, each distribution on a scale of its own.
"""
import os
import statistics
import sys
from html import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import figures  # noqa: E402

PLOT = os.path.join(os.path.dirname(figures.FIGURES), "latency.svg")


def number(value):
    if value is None:
        return "-"
    return f"{value:.3f}" if abs(value) < 10 else f"{value:.1f}" if abs(value) < 100 else f"{value:.0f}"


def table(rows):
    head = ("figure", "value", "goal", "minimal window", "")
    lines = []
    for row in rows:
        verdict = {True: "met", False: "MISSED", None: ""}[figures.met(row["value"], row["goal"])]
        unit = row["unit"]
        lines.append((row["figure"], f"{number(row['value'])} {unit}", f"{row['goal']} {unit}" if row["goal"] else "-",
                      f"{number(row['minimal'])} {unit}" if row.get("minimal") is not None else "-", verdict))
    widths = [max(len(str(line[i])) for line in [head, *lines]) for i in range(len(head))]
    out = []
    for i, line in enumerate([head, *lines]):
        out.append("  ".join(str(cell).ljust(width) if n == 0 else str(cell).rjust(width) if n < 4 else str(cell)
                             for n, (cell, width) in enumerate(zip(line, widths))).rstrip())
        if i == 0:
            out.append("  ".join("-" * width for width in widths))
    return "\n".join(out)


def quartiles(values):
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def nice_step(span):
    return next(s for s in (0.5, 1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000) if span / s <= 8)


def plot(series, path):
    """series: [(name, samples in ms, goal text or None)]; an SVG of our own, no library needed. Each row
    has its own scale, from just below its fastest sample (or goal) to just above its slowest: the fixed
    waits are most of each figure, and one scale from zero would leave the spread a few pixels wide."""
    width, left, right, row, top = 820, 300, 40, 92, 64
    height = top + row * len(series) + 10
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             f'font-family="DejaVu Sans, sans-serif" font-size="12">',
             f'<rect width="{width}" height="{height}" fill="white"/>',
             f'<text x="{width / 2}" y="22" font-size="15" font-weight="bold" text-anchor="middle">Capture and paste '
             f'latency, {len(series[0][1])} runs each (ms)</text>',
             f'<text x="{width / 2}" y="40" text-anchor="middle" fill="#555">dots: runs, box: quartiles, bar: median, '
             f'dashed: goal; each row on its own scale</text>']
    for i, (name, values, goal) in enumerate(series):
        y = top + row * i + 30
        bound = float(goal.split()[1]) if goal else None
        ends = values + ([bound] if bound is not None else [])
        step = nice_step(max(max(ends) - min(ends), 1) * 1.3)
        low_end = step * int(min(ends) / step) - step
        high_end = step * (int(max(ends) / step) + 2)
        x = lambda ms, a=low_end, b=high_end: left + (width - left - right) * (ms - a) / (b - a)  # noqa: E731
        median = statistics.median(values)
        low, up = quartiles(values)
        parts.append(f'<text x="{left - 14}" y="{y - 2:.1f}" text-anchor="end">{escape(name)}</text>')
        parts.append(f'<text x="{left - 14}" y="{y + 14:.1f}" text-anchor="end" fill="#555">median '
                     f'{median:.0f}, min {min(values):.0f}, max {max(values):.0f}</text>')
        tick = low_end
        while tick <= high_end + 1e-9:
            parts.append(f'<line x1="{x(tick):.1f}" y1="{y - 24:.1f}" x2="{x(tick):.1f}" y2="{y + 24:.1f}" stroke="#e6e6e6"/>')
            parts.append(f'<text x="{x(tick):.1f}" y="{y + 40:.1f}" text-anchor="middle" fill="#555">{tick:g}</text>')
            tick += step
        parts.append(f'<rect x="{x(low):.1f}" y="{y - 14:.1f}" width="{max(x(up) - x(low), 1):.1f}" height="28" '
                     f'fill="#cfe0f5" stroke="#4a78b5"/>')
        parts.append(f'<line x1="{x(median):.1f}" y1="{y - 18:.1f}" x2="{x(median):.1f}" y2="{y + 18:.1f}" '
                     f'stroke="#1d3f73" stroke-width="3"/>')
        for n, value in enumerate(values):
            jitter = ((n * 7) % 11 - 5) * 2
            parts.append(f'<circle cx="{x(value):.1f}" cy="{y + jitter:.1f}" r="3.5" fill="#d9622b" fill-opacity="0.7"/>')
        if bound is not None:
            parts.append(f'<line x1="{x(bound):.1f}" y1="{y - 24:.1f}" x2="{x(bound):.1f}" y2="{y + 24:.1f}" '
                         f'stroke="#2a8c3c" stroke-width="2" stroke-dasharray="5,3"/>')
            # Beside the line, on its left where the right would leave the plot.
            at, anchor = (x(bound) + 4, "start") if x(bound) + 90 < width else (x(bound) - 4, "end")
            parts.append(f'<text x="{at:.1f}" y="{y - 16:.1f}" text-anchor="{anchor}" fill="#2a8c3c">'
                         f'goal {escape(goal)}</text>')
    parts.append("</svg>")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(parts) + "\n")


def main():
    recorded = figures.read()
    rows = [r for r in recorded if "samples" not in r]
    if not rows:
        print(f"no figures recorded in {figures.FIGURES}")
        return 1
    print()
    print(table(rows))
    series = [(r["figure"], r["samples"], r.get("goal")) for r in recorded if r.get("samples")]
    if series:
        plot(series, PLOT)
        print(f"\nlatency distributions: {os.path.relpath(PLOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
