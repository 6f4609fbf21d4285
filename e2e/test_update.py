"""Self-update in the real program against the development service, which offers a newer build of
Quorvel itself (built here as 0.1.8 and signed by the service with the real minisign). A good update
replaces the executable and the program comes back as the new version, signed in as before; a wrong
signature or an older release leaves the executable as it was and the old version running."""
import hashlib
import os
import shutil
import subprocess
import time
import unittest
import urllib.parse

from harness import EXECUTABLE, DesktopTest, kill_processes_of, processes_of, wait_until
from newer_build import newer_executable, release_folder
from service import Service, page_record

UPDATER = "frontend.updater"
# The page's first check comes 8 s after it starts; the download, the replacement and the restart add a few.
CHECK_WAIT = 60


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def query(request):
    return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(request["path"]).query))


class UpdateTest(DesktopTest):

    @classmethod
    def setUpClass(cls):
        cls.newer = newer_executable("0.1.8")

    def setUp(self):
        super().setUp()
        # The program runs from a copy of its own, which the update may replace.
        self.app = os.path.join(self.tmp, "app", "quorvel")
        os.makedirs(os.path.dirname(self.app))
        shutil.copy(EXECUTABLE, self.app)
        self.original = digest(self.app)
        self.releases = release_folder(os.path.join(self.tmp, "releases"), "0.1.8", self.newer)

    def serve(self, extra_args=(), releases=None):
        self.service = Service(releases=releases or self.releases, extra_args=extra_args)
        self.addCleanup(self.service.stop)

    def run_signed_in(self):
        home = self.service.sign_in(self.home())
        # A restarted instance is no process of the test's: it goes with the rest of the home's.
        self.addCleanup(kill_processes_of, home)
        self.q = self.start(home, executable=self.app)
        self.q.wait_started()
        return home

    def checks(self):
        return self.service.requests("/api/update")

    def downloads(self):
        return self.service.requests("/releases/0.1.8/quorvel")

    def assert_unchanged(self, home):
        self.assertEqual(digest(self.app), self.original, "the executable changed")
        self.assertTrue(self.q.running(), "the old version stopped")
        self.assertEqual(processes_of(home, self.app), [self.q.proc.pid], "another instance started")

    def test_newer_release_replaces_the_executable_and_restarts(self):
        self.serve()
        home = self.run_signed_in()
        q = self.q
        wait_until(lambda: self.downloads(), timeout=CHECK_WAIT, what="the installer downloaded")
        first = self.checks()[0]
        self.assertEqual(query(first), {"version": "0.1.7", "target": "linux", "arch": "x86_64"})
        self.assertEqual(first["headers"]["accept"], "application/json")
        self.assertTrue(first["headers"]["authorization"].startswith("Bearer "))
        self.assertIn("x-device-id", first["headers"])
        self.assertTrue(first["headers"]["user-agent"].startswith("quorvel-updater/0.1.7"))
        download = self.downloads()[0]["headers"]
        self.assertEqual(download["accept"], "application/octet-stream")
        self.assertEqual(download["authorization"], first["headers"]["authorization"])

        # The new version asks with its own version once it is back.
        wait_until(lambda: any(query(r)["version"] == "0.1.8" for r in self.checks()), timeout=CHECK_WAIT,
                   what="a check by the new version")
        self.assertEqual(digest(self.app), digest(self.newer))
        self.assertEqual(os.stat(self.app).st_mode & 0o777, 0o755)
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.app))), ["quorvel"], "a temporary file was left")
        self.assertIsNotNone(page_record(q, UPDATER, "Update available"))
        self.assertIsNone(page_record(q, UPDATER, "Update check failed"))
        # The old process ended; the new one runs from the same path, with the session it had.
        wait_until(lambda: not q.running(), what="the old version to end")
        self.assertEqual(q.proc.returncode, 0)
        restarted = processes_of(home, self.app)
        self.assertEqual(len(restarted), 1)
        wait_until(lambda: sum(1 for _, t, m in q.records()
                               if t.startswith("webview") and "Stored token accepted" in m) >= 2,
                   timeout=30, what="the new version signed in")
        later = [r for r in self.checks() if query(r)["version"] == "0.1.8"][0]
        self.assertEqual(later["headers"]["authorization"], first["headers"]["authorization"])

    def test_wrong_signature_leaves_the_program_as_it_was(self):
        keys = os.path.join(self.tmp, "other-key")
        os.makedirs(keys)
        subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(keys, "other.pub"), "-s",
                        os.path.join(keys, "other.key")], check=True, stdout=subprocess.DEVNULL)
        self.serve(["--signing-key", os.path.join(keys, "other.key")])
        home = self.run_signed_in()
        wait_until(lambda: page_record(self.q, UPDATER, "Update check failed"), timeout=CHECK_WAIT,
                   what="the failed update")
        self.assertIsNotNone(page_record(self.q, UPDATER, "Update available"))
        self.assertEqual(len(self.downloads()), 1)
        self.assert_unchanged(home)

    def test_older_build_offered_as_newer_leaves_the_program_as_it_was(self):
        # A build signed for 0.1.5 (this one, as it happens), which a manifest offers as 9.9.9: the
        # signature holds, but it names another version than the one offered.
        self.serve(releases=release_folder(os.path.join(self.tmp, "old-releases"), "0.1.5", EXECUTABLE))
        manifest = self.service.call("GET", "/api/update?version=0.1.4&target=linux&arch=x86_64")
        manifest["version"] = "9.9.9"
        self.service.fault("/api/update", status=200, body=manifest, count=100)
        home = self.run_signed_in()
        wait_until(lambda: page_record(self.q, UPDATER, "Update check failed"), timeout=CHECK_WAIT,
                   what="the refused update")
        self.assertEqual(len(self.service.requests("/releases/0.1.5/quorvel")), 1)
        self.assert_unchanged(home)

    def test_older_release_is_not_offered(self):
        self.serve()
        installer = self.service.call("GET", "/api/update?version=0.1.7&target=linux&arch=x86_64")
        installer["version"] = "0.1.6"
        self.service.fault("/api/update", status=200, body=installer)
        self.service.control("DELETE", "/requests")
        home = self.run_signed_in()
        wait_until(lambda: any(r["status"] == 200 for r in self.checks()), timeout=CHECK_WAIT, what="the check")
        time.sleep(3)  # what a found update would have started by now
        self.assertEqual(self.downloads(), [])
        self.assertIsNone(page_record(self.q, UPDATER, "Update check failed"))
        self.assertIsNone(page_record(self.q, UPDATER, "Update available"))
        self.assert_unchanged(home)


if __name__ == "__main__":
    unittest.main()
