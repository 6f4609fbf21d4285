#!/usr/bin/env python3
"""The host's include graph by layer, and a failure where an include points up a layer.

The layers, lowest first; a file may include its own layer's files and those of the layers below:

  base       Result, the log, text, files, random, clock, the worker pool (src/base, with the system's
             own bodies in base/posix and base/windows)
  platform   platform.h, the one interface the core sees, and one folder per backend (a backend
             includes base, platform.h and its own folder, never another backend)
  services   HTTP, cookies, stores, updates (src/services)
  popup      the window and its focus policy (src/popup)
  bridge     the page's side of the host: page, channel, operations, facilities (src/bridge)
  selection  capture, paste, key chords, copy timing (src/selection)
  top        start-up and wiring: app, host parts, commands, device id (the files of src/ itself)

Quoted includes name a file from src/ (or a header the build generates); anything else is stray.
Prints the graph as "from -> to: count" lines; exits 1 with the offending includes listed.
"""
import collections
import os
import re
import sys

LAYERS = ["base", "platform", "services", "popup", "bridge", "selection", "top"]
RANK = {name: i for i, name in enumerate(LAYERS)}
GENERATED = {"build_config.h"}
BACKENDS = {"linux", "windows", "fake"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    """The layer of a path relative to src/, and the backend folder for a backend's file."""
    parts = path.split("/")
    if len(parts) == 1:
        return "top", None
    if parts[0] == "platform":
        return "platform", parts[1] if len(parts) > 2 else None
    return parts[0], None


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    files = []
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith((".h", ".cpp")):
                files.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    known = set(files)
    edges = collections.Counter()
    faults = []
    for path in sorted(files):
        layer, backend = layer_of(path)
        if layer not in RANK:
            faults.append(f"{path}: in no layer (a folder of its own must join the list in {__file__})")
            continue
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            if included in GENERATED:
                continue
            if included not in known:
                faults.append(f"{path}: includes \"{included}\", which is no file under src/ (a path from src/ is expected)")
                continue
            to_layer, to_backend = layer_of(included)
            label = f"platform/{backend}" if backend else layer
            to_label = f"platform/{to_backend}" if to_backend else to_layer
            if label != to_label:
                edges[(label, to_label)] += 1
            if RANK[to_layer] > RANK[layer]:
                faults.append(f"{path}: includes \"{included}\", up from {layer} to {to_layer}")
            elif to_backend and to_backend != backend:
                faults.append(f"{path}: includes \"{included}\", another backend's file")
    key = lambda edge: (RANK[edge[0].split("/")[0]], edge[0], RANK[edge[1].split("/")[0]], edge[1])  # noqa: E731
    for (a, b) in sorted(edges, key=key):
        print(f"{a} -> {b}: {edges[(a, b)]}")
    if faults:
        print(f"\n{len(faults)} include(s) against the layers:", file=sys.stderr)
        for fault in faults:
            print("  " + fault, file=sys.stderr)
        return 1
    print("Every include points down a layer or stays in its own.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
