"""The updater's download of a 50 MB installer from the development service on loopback: the rate, and
the peak PSS above idle while downloading and verifying it (the body is buffered by design; the target
is one copy of it at a time, so no more than 60 MB above idle). Then one attempt at a 1.5 GB installer
sent chunked (no length announced), which the updater must refuse once it passes its bound: the
process's peak resident memory while it does. Run by `make bench`."""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import BUILD, DevService  # noqa: E402
sys.path.insert(0, HERE)
import figures  # noqa: E402

SIZE = 50 * 1000 * 1000
OVERSIZED = 1500 * 1000 * 1000
BENCH = os.path.join(BUILD, "quorvel-bench-update-download")


def run(*args):
    """The bench's line, printed as it comes, and the numbers in it."""
    line = subprocess.run([BENCH, *args], check=True, capture_output=True, text=True).stdout.strip()
    print(line)
    return [float(n) for n in re.findall(r"(\d+(?:\.\d+)?) MB", line)], line


def main():
    with tempfile.TemporaryDirectory(prefix="quorvel-bench-update-") as tmp:
        folder = os.path.join(tmp, "releases", "9.9.9")
        os.makedirs(folder)
        with open(os.path.join(folder, "installer"), "wb") as f:
            f.write(b"\x7fELF" + os.urandom(SIZE - 4))
        with open(os.path.join(folder, "release.json"), "w", encoding="utf-8") as f:
            f.write('{"installers": {"linux-x86_64": "installer"}}')
        service = DevService(releases=os.path.join(tmp, "releases"))
        try:
            # "update download  50.0 MB: 412 MB/s ..., peak PSS 51.2 MB above idle (9.8 MB) at most"
            numbers, line = run(service.origin, "3")
            rate = float(re.search(r"(\d+) MB/s", line).group(1))
            figures.record("update download of 50 MB on loopback (median rate)", rate, "MB/s")
            figures.record("update download, peak PSS above idle", numbers[-2], "MB", "<= 60")
        finally:
            service.stop()

        # A sparse file: 1.5 GB to send, next to nothing on the disk.
        folder = os.path.join(tmp, "oversized", "9.9.9")
        os.makedirs(folder)
        with open(os.path.join(folder, "installer"), "wb") as f:
            f.write(b"\x7fELF")
            f.truncate(OVERSIZED)
        with open(os.path.join(folder, "release.json"), "w", encoding="utf-8") as f:
            f.write('{"installers": {"linux-x86_64": "installer"}}')
        service = DevService(releases=os.path.join(tmp, "oversized"), extra_args=["--chunked"])
        try:
            # "oversized update download: refused (...) after 105.0 MB taken in; peak RSS 160.2 MB (21.0 MB before it)"
            numbers, line = run(service.origin, "oversized")
            figures.record("oversized update download refused, peak RSS", numbers[-2], "MB")
        finally:
            service.stop()


if __name__ == "__main__":
    main()
