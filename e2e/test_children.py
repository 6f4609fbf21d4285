"""What the programs that Quorvel starts are given: the default browser (a handler of the test's own,
found through the XDG desktop files) and the restarted program receive standard input, output and error
and none of the log file, sockets or random sources the program and its libraries hold."""
import os

from harness import FD_REPORT_LIBRARY, PROBE_EXECUTABLE, DesktopTest, kill_processes_of, wait_until

ADDRESS = "https://example.com/verify?code=AB-12&device=1"


def read_reports(folder):
    """{name: (executable, arguments, {descriptor: target})} of every program that reported."""
    reports = {}
    for name in os.listdir(folder):
        if name.endswith(".partial"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            exe, arguments, *lines = f.read().splitlines()
        reports[name] = (exe, arguments, dict(line.split(" ", 1) for line in lines))
    return reports


class ChildrenTest(DesktopTest):
    def install_browser(self, home):
        """A handler for web addresses that writes the address it was given to a file."""
        self.opened = os.path.join(self.tmp, "opened")
        script = os.path.join(self.tmp, "browser.sh")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f'#!/bin/sh\nprintf "%s" "$1" > "{self.opened}.partial" && mv "{self.opened}.partial" "{self.opened}"\n')
        os.chmod(script, 0o755)
        applications = os.path.join(home.data, "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "quorvel-test-browser.desktop"), "w", encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\nNoDisplay=true\n"
                    f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(home.config, "mimeapps.list"), "w", encoding="utf-8") as f:
            f.write("[Default Applications]\nx-scheme-handler/https=quorvel-test-browser.desktop\n"
                    "x-scheme-handler/http=quorvel-test-browser.desktop\n")
        return script

    def test_the_browser_and_the_restarted_program_inherit_only_the_standard_descriptors(self):
        home = self.home()
        script = self.install_browser(home)
        stores = os.path.join(home.config, "com.quorvel.desktop")
        os.makedirs(stores)
        with open(os.path.join(stores, "probe.json"), "w", encoding="utf-8") as f:
            f.write('{"open": "%s"}' % ADDRESS)
        folder = os.path.join(self.tmp, "descriptors")
        os.makedirs(folder)

        q = self.start(home, executable=PROBE_EXECUTABLE,
                       env={"LD_PRELOAD": FD_REPORT_LIBRARY, "QUORVEL_TEST_FD_REPORT": folder})
        self.addCleanup(kill_processes_of, home)
        wait_until(lambda: any(r[2] == "[probe] restarted" for r in q.records()), timeout=60, what="the restart")
        wait_until(lambda: os.path.exists(self.opened), what="the browser")
        with open(self.opened, encoding="utf-8") as f:
            self.assertEqual(f.read(), ADDRESS, "the browser gets the whole address")

        reports = read_reports(folder)
        probe = os.path.realpath(PROBE_EXECUTABLE)
        programs = {name: report for name, report in reports.items() if report[0] == probe}
        browsers = {name: report for name, report in reports.items() if script in report[1]}
        self.assertEqual(len(programs), 2, "the program and its restarted successor reported")
        self.assertGreaterEqual(len(browsers), 1, "the browser reported")
        # Everything we start, GLib's launch helper included. WebKit starts its own helpers and lets them
        # inherit whatever is not close-on-exec, which is for WebKit and our libraries to mind.
        started = {name: report for name, report in reports.items()
                   if not os.path.basename(report[0]).startswith("WebKit")}
        for name, (exe, arguments, descriptors) in started.items():
            self.assertEqual(sorted(descriptors, key=int), ["0", "1", "2"], f"{arguments} inherited {descriptors}")

        # The restarted program holds its log file once, not once more for its predecessor's.
        successor = next(int(name.split(".")[0]) for name in programs if int(name.split(".")[0]) != q.proc.pid)
        held = []
        for fd in os.listdir(f"/proc/{successor}/fd"):
            try:
                held.append(os.readlink(f"/proc/{successor}/fd/{fd}"))
            except FileNotFoundError:  # closed meanwhile
                pass
        self.assertEqual(sum(target.endswith("/quorvel.log") for target in held), 1, held)


if __name__ == "__main__":
    import unittest
    unittest.main()
