"""The bridge between the page and the host, measured by the probe page inside the real program.

1. A facility call's round trip, page -> host -> page (window.is_visible): median of 1500 calls.
2. GET /about through the page's fetch over the HTTP facility, against the same GET with plain libcurl
   on one reused connection: the difference of the medians is the bridge's overhead.
3. A 100 KB answer fetched through the HTTP facility and read whole by the page: median time, beside
   the same GET with plain libcurl.
The development service runs on the configured port (8443), with a release holding the 100 KB file.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
from harness import BUILD, PROBE_EXECUTABLE, Display, Home, Quorvel, tear_down, wait_until  # noqa: E402
from service import start_service  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import figures  # noqa: E402


def main():
    tmp = tempfile.mkdtemp(prefix="quorvel-bench-bridge-")
    release = os.path.join(tmp, "releases", "9.9.9")
    os.makedirs(release)
    with open(os.path.join(release, "release.json"), "w") as f:
        f.write('{"notes": "bench", "pub_date": "2026-01-02T03:04:05Z", "installers": {"linux-x86_64": "big.bin"}}')
    with open(os.path.join(release, "big.bin"), "wb") as f:
        f.write(os.urandom(100 * 1024))

    service = start_service(timeout=180, releases=os.path.dirname(release))
    display = Display()
    home = Home(os.path.join(tmp, "home"))
    app = Quorvel(display, home, executable=PROBE_EXECUTABLE)
    try:
        def measures():
            found = {}
            for line in app.stdout().splitlines():
                if "[probe] measure " in line:
                    found.update(re.findall(r"(\w+) ([\d.-]+)", line.split("[probe] measure ", 1)[1]))
            return found if "answer_ms" in found else None

        found = wait_until(measures, timeout=120, what="the probe's measures")
        def direct_ms(path):
            return float(subprocess.run(
                [os.path.join(BUILD, "quorvel-bench-direct-fetch"), service.origin + path,
                 os.path.join(BUILD, "dev-ca", "ca.pem"), "60"], capture_output=True, text=True, check=True).stdout)

        direct = direct_ms("/about")
        direct_answer = direct_ms("/releases/9.9.9/big.bin")
        http = float(found["http_ms"])
        print(f"bridge round trip (window.is_visible), median: {float(found['round_trip_ms']):.3f} ms (target <= 1)")
        print(f"GET /about through the bridge, median: {http:.3f} ms; plain libcurl: {direct:.3f} ms; "
              f"overhead {http - direct:.3f} ms (target <= 3)")
        answer = float(found["answer_ms"])
        print(f"a {int(found['answer_bytes']) // 1024} KB answer read by the page, median: {answer:.3f} ms "
              f"(target <= 5); plain libcurl: {direct_answer:.3f} ms; overhead {answer - direct_answer:.3f} ms")
        figures.record("bridge round trip, window.is_visible (median)", float(found["round_trip_ms"]), "ms", "<= 1")
        figures.record("GET /about, the bridge's overhead over libcurl", http - direct, "ms", "<= 3")
        figures.record(f"a {int(found['answer_bytes']) // 1024} KB answer read by the page (median)", answer, "ms", "<= 5")
    finally:
        tear_down(home, app, display, service)


if __name__ == "__main__":
    main()
