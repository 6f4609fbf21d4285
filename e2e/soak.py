"""make soak: QUORVEL_SOAK_ROUND_TRIPS (1000) capture -> rewrite -> compare -> paste round trips in a real
editor under Xvfb, against the development service, with failures injected through its fault control
and huge and odd texts among the plain ones. Every round trip is checked: the editor's saved text, and
the records (no Error record that the case does not bring). Every QUORVEL_SOAK_EVERY (100) round trips
a line of figures: each process's memory (PSS), descriptors and threads, and the files in the data
folders (the log's apart: it rotates every megabyte and keeps seven). It ends with the growth from the first line to the last and exits 1 on a failed round trip
that was not injected, on growth over 10 % or on any growth in descriptors, threads or files.

Another run on the machine may use port 8443 and Xvfb: make soak runs this in a network namespace."""
import os
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import tear_down, wait_until  # noqa: E402
from process_figures import anon_mb, descriptors, files_under, program_processes, pss_mb, threads  # noqa: E402
from round_trips import MAIN, Failure, RoundTrips, data_folders, page_errors, signed_in_program, wait_hidden  # noqa: E402

ROUND_TRIPS = int(os.environ.get("QUORVEL_SOAK_ROUND_TRIPS", "1000"))
EVERY = int(os.environ.get("QUORVEL_SOAK_EVERY", "100"))
# Round trip numbers (from 1) to run alone, comma-separated: to look again at one that failed.
ONLY = [int(n) - 1 for n in os.environ.get("QUORVEL_SOAK_ONLY", "").split(",") if n.strip()]
LIMIT = 100_000  # the most the host takes from a selection
LOG_FILES = 8  # the live log and the seven rotated ones it keeps

SENTENCES = [
    "i has a apple and it are very good.",
    "we was late for the the meeting, sorry",
    "Please find attached the report. Let me know if you has questions",
    "the quick brown fox jump over the lazy dog",
    "thank you for you help yesterday it was realy usefull",
]
KEYS = ["ctrl+Return", "ctrl+2", "ctrl+3", "ctrl+4", "ctrl+5", "ctrl+6"]
LIMITED = {"error": "LIMIT_EXCEEDED", "message": "You have used all your rewrites. Upgrade to keep rewriting."}

# (name, fault, outcome): the client tries once more after a transient failure, so a fault of one
# request still pastes, and one of two is shown to the user.
FAULTS = [
    ("server error, retried", {"status": 500, "body": {"error": "BROKEN"}}, "pasted"),
    ("unavailable twice", {"status": 503, "body": {"error": "DOWN"}, "count": 2}, "error"),
    ("slow answer", {"delayMs": 1500}, "pasted"),
    ("dropped connection, retried", {"drop": True}, "pasted"),
    # libcurl sends a request again at once when the kept-alive connection it went out on turns out
    # dead, so a second drop may be taken by that and the page's own try succeed: either is right.
    ("dropped twice", {"drop": True, "count": 2}, "either"),
    ("usage limit", {"status": 429, "body": LIMITED, "count": 2}, "error"),
]


def words(count, vocabulary):
    return " ".join(vocabulary[i % len(vocabulary)] for i in range(count))


def at_length(text, length):
    return (text * (length // len(text) + 1))[:length - 1] + "."


HUGE = at_length(words(20, ["i", "has", "a", "apple", "we", "was", "late", "it", "are", "good"]) + " ", LIMIT)
ODD = [
    ("the longest selection", HUGE, "pasted"),
    ("one character too long", HUGE + "x", "refused"),
    ("right to left", "שלום עולם, זה טקסט לבדיקה. مرحبا بالعالم، هذا نص للتجربة", "pasted"),
    ("emoji", "i has 👩‍👩‍👧‍👦 and 🇩🇪 and 👍🏽 it are good 🎉", "pasted"),
    ("control characters", "tab\there, bell\x07, escape\x1b[0m, unit\x1fseparator and it are good", "pasted"),
    ("empty selection", "", "closed"),
    ("white space only", "   \n\t  ", "nothing"),
]

# Error records each outcome brings with it; any other is a failure.
EXPECTED_ERRORS = {
    "pasted": ("[frontend.api] API request exception",),
    "error": (f"[{MAIN}] Default rewrite failed", "[frontend.api] API request exception"),
    "either": (f"[{MAIN}] Default rewrite failed", "[frontend.api] API request exception"),
    "refused": (),
    "closed": (),
    "nothing": (),
}


def case(i):
    """(name, text, key, fault, outcome) of round trip i (from 0)."""
    if i % 10 == 3:
        name, fault, outcome = FAULTS[(i // 10) % len(FAULTS)]
        return name, SENTENCES[i % len(SENTENCES)], "ctrl+Return", fault, outcome
    if i % 10 == 7:
        name, text, outcome = ODD[(i // 10) % len(ODD)]
        return name, text, KEYS[i % len(KEYS)], None, outcome
    return "plain", SENTENCES[i % len(SENTENCES)], KEYS[i % len(KEYS)], None, "pasted"


class Soak:
    def __init__(self, display, app, service, home):
        self.service, self.home, self.app = service, home, app
        self.trips = RoundTrips(display, app, service, os.path.join(home.root, "doc.txt"))
        self.display = display

    def run(self, i):
        name, text, key, fault, outcome = case(i)
        t = self.trips
        t.new_records()
        t.put(text)
        before = t.saved_text()
        if fault:
            self.service.fault("/api/rewrite", **fault)
        if outcome == "either":
            failed = t.count(f"[{MAIN}] Default rewrite failed")
            t.capture()
            t.rewrite(key)
            outcome = "error" if t.count(f"[{MAIN}] Default rewrite failed") > failed else "pasted"
            # The fault's second drop is left over when the page's try was not needed.
            self.service.control("DELETE", "/faults")
            if outcome == "pasted":
                t.paste_shown()
            else:
                t.close()
        elif outcome == "pasted":
            t.rewrite_and_paste(key)
        else:
            t.capture()
            if outcome == "error":
                failed = t.count(f"[{MAIN}] Default rewrite failed")
                t.rewrite(key)
                if t.count(f"[{MAIN}] Default rewrite failed") <= failed:
                    raise Failure("the injected failure did not reach the user")
            elif outcome == "refused":
                wait_until(lambda: any(m.startswith("Selection too long to rewrite") for _, _, m in self.app.records()[-50:]),
                           what="the selection refused")
            elif outcome == "nothing":
                if t.rewrite(key, expect_answer=False):
                    raise Failure("a blank text was sent to the service")
            t.close()
            if (after := t.saved_text()) != before:
                raise Failure(f"the editor changed to {after[:60]!r} without a paste")
        if left := self.service.control("GET", "/faults")["faults"]:
            self.service.control("DELETE", "/faults")
            raise Failure(f"faults left unused: {left}")
        allowed = EXPECTED_ERRORS[outcome]
        unexpected = [(t_, m) for t_, m in page_errors(t.new_records()) if not m.startswith(allowed)]
        if unexpected:
            raise Failure(f"unexpected error records: {unexpected[:3]}")
        return name, fault is not None

    def recover(self):
        """After a failed round trip: no popup, no fault, the editor in front."""
        self.service.control("DELETE", "/faults")
        try:
            if self.trips.popup and self.display.is_mapped(self.trips.popup):
                self.trips.close()
        except AssertionError:
            pass

    def figures(self):
        rows = program_processes(self.app.proc.pid)
        return {label: (pss_mb(pid), anon_mb(pid), descriptors(pid), threads(pid)) for label, pid in rows}, \
            (files_under(*data_folders(self.home), leaving_out=self.home.log_dir), files_under(self.home.log_dir))


def line(n, figures, files, elapsed):
    parts = [f"{label} {mb:5.1f} MB (anon {anon:5.1f}) {fds:3d} fds {th:3d} threads"
             for label, (mb, anon, fds, th) in figures.items()]
    total = sum(f[0] for f in figures.values())
    anon = sum(f[1] for f in figures.values())
    return (f"{n:5d}  " + " | ".join(parts) + f" | all {total:5.1f} MB (anon {anon:5.1f}) | {files[0]} files, "
            f"{files[1]} logs | {elapsed / 60:5.1f} min")


def main():
    service, display, home, app = signed_in_program(("--usage-limit", "1000000", "--max-text", str(LIMIT)))
    failures, injected, table = [], 0, []
    started = time.monotonic()
    try:
        app.wait_started()
        soak = Soak(display, app, service, home)
        print(f"{ROUND_TRIPS} round trips, figures every {EVERY}", flush=True)
        for i in ONLY or range(ROUND_TRIPS):
            try:
                _, faulty = soak.run(i)
                injected += faulty
            except Exception as failure:  # noqa: BLE001 -- every kind of failure is counted and the soak goes on
                name = case(i)[0]
                failures.append((i + 1, name, str(failure) or traceback.format_exc(limit=2)))
                print(f"round trip {i + 1} ({name}) failed: {failures[-1][2][:300]}", flush=True)
                soak.recover()
            if (i + 1) % EVERY == 0 and not ONLY:
                if soak.trips.popup:
                    wait_hidden(display, soak.trips.popup)
                # The release after the hide, and WebKit's work-queue threads, which end some ten
                # seconds after their last task: the count is of the threads that stay.
                time.sleep(15)
                figures, files = soak.figures()
                table.append((i + 1, figures, files))
                print(line(i + 1, figures, files, time.monotonic() - started), flush=True)
    finally:
        tear_down(home=home, app=app, display=display, service=service)
    return report(table, failures, injected, time.monotonic() - started)


def growth(a, b):
    return (b - a) / a * 100


def report(table, failures, injected, elapsed):
    """The goals: no failed round trip; from the first line to the last, each process's memory grown by
    10 % at most and its descriptors and threads not at all, no more files but the log's rotated ones,
    which stop at seven. Memory is judged on the
    anonymous part: the proportional set size also moves with the libraries' pages that other programs
    map or stop mapping meanwhile."""
    print(f"{len(failures)} failed round trips; {injected} with an injected fault; {elapsed / 60:.1f} minutes")
    for n, name, why in failures:
        print(f"  round trip {n} ({name}): {why[:300]}")
    ok = not failures
    if len(table) < 2:
        return 0 if ok else 1
    (first, a, files_a), (last, b, files_b) = table[0], table[-1]
    for label in a:
        if label not in b:
            continue
        (pss_a, anon_a, fds_a, th_a), (pss_b, anon_b, fds_b, th_b) = a[label], b[label]
        print(f"  {label}: PSS {pss_a:.1f} -> {pss_b:.1f} MB ({growth(pss_a, pss_b):+.1f} %), anon {anon_a:.1f} -> "
              f"{anon_b:.1f} MB ({growth(anon_a, anon_b):+.1f} %), descriptors {fds_a} -> {fds_b}, threads {th_a} -> {th_b}")
        ok &= growth(anon_a, anon_b) <= 10 and fds_b <= fds_a and th_b <= th_a
    pss_a, pss_b = (sum(f[0] for f in t.values()) for t in (a, b))
    anon_a, anon_b = (sum(f[1] for f in t.values()) for t in (a, b))
    print(f"  all processes: PSS {pss_a:.1f} -> {pss_b:.1f} MB ({growth(pss_a, pss_b):+.1f} %), anon {anon_a:.1f} -> "
          f"{anon_b:.1f} MB ({growth(anon_a, anon_b):+.1f} %; goal <= 10 %) from round trip {first} to {last}; "
          f"files {files_a[0]} -> {files_b[0]}, log files {files_a[1]} -> {files_b[1]} (at most {LOG_FILES})")
    ok &= growth(anon_a, anon_b) <= 10 and files_b[0] <= files_a[0] and files_b[1] <= LOG_FILES
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
