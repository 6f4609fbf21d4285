"""The updater's download of a 50 MB installer from the development service on loopback: the rate, and
the peak PSS above idle while downloading and verifying it (the body is buffered by design; the target
is one copy of it at a time, so no more than 60 MB above idle). Then one attempt at a 1.5 GB installer
sent chunked (no length announced), which the updater must refuse once it passes its bound: the
process's peak resident memory while it does. Run by `make bench`."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import BUILD, DevService  # noqa: E402

SIZE = 50 * 1000 * 1000
OVERSIZED = 1500 * 1000 * 1000
BENCH = os.path.join(BUILD, "quorvel-bench-update-download")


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
            subprocess.run([BENCH, service.origin, "3"], check=True)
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
            subprocess.run([BENCH, service.origin, "oversized"], check=True)
        finally:
            service.stop()


if __name__ == "__main__":
    main()
