"""The editor whose copy lands on the clipboard late (fixtures/slow_copy_editor.cpp)."""
import os
import subprocess

from harness import BUILD, wait_until

SLOW_COPY_EDITOR = os.environ.get("QUORVEL_SLOW_COPY_EDITOR", os.path.join(BUILD, "quorvel-slow-copy-editor"))


def open_slow_copy_editor(display, text, delay_ms=300):
    """The editor showing text, all of it selected and focused; returns (process, window)."""
    proc = subprocess.Popen([SLOW_COPY_EDITOR, str(delay_ms), text], env=dict(display.env, NO_AT_BRIDGE="1"),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    display.clients.append(proc)
    window = wait_until(lambda: display._first_window(["--pid", str(proc.pid), "--onlyvisible"]),
                        what="the slow-copy editor")
    display.activate(window)
    return proc, window
