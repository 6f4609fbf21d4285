"""The self-update on Windows, from the installed 0.1.7 to 0.1.8, under Wine with the stand-in engine:
the test plays the page's two calls (the check, then the download and install), the host verifies the
installer the development service offers and starts it with "/P /R /UPDATE /ARGS" and ends, the
installer replaces the program, and the new version comes back. An installer whose signature is not
the updater key's is refused, and nothing changes."""
import glob
import json
import os
import shutil
import ssl
import subprocess
import time
import unittest
import urllib.parse
import urllib.request

from installer_prefix import (EXECUTABLE, RUN_KEY, SHORTCUT_REGISTERED, UNINSTALL_KEY, WINDOWS_BUILD, InstallerTestCase,
                              digest, file_text, records, wait_until)
from harness import DevService  # noqa: E402 (found through installer_prefix)
from newer_windows_build import newer_installer
from standin_engine import runtime_prefix
from wine_session import Engine, private_loopback

NEWER = "0.1.8"
# The Windows build's service origin.
SERVICE_PORT = 8443
CA = os.path.join(WINDOWS_BUILD, "dev-ca", "ca.pem")


def setUpModule():
    if not private_loopback():
        print("no network namespace here: the service shares the machine's loopback")


class UpdateUnderWine(InstallerTestCase):

    @classmethod
    def setUpClass(cls):
        cls.newer = newer_installer(NEWER)

    def make_prefix(self):
        return runtime_prefix()

    def setUp(self):
        super().setUp()
        for folder in self.temp_folders():
            shutil.rmtree(folder, ignore_errors=True)
        self.engine = Engine()
        self.addCleanup(self.engine.server.close)
        self.releases = os.path.join(self.tmp, "releases")
        release = os.path.join(self.releases, NEWER)
        os.makedirs(release)
        shutil.copy(self.newer, release)
        with open(os.path.join(release, "release.json"), "w", encoding="utf-8") as f:
            json.dump({"notes": f"Test release {NEWER}.", "pub_date": "2026-01-02T03:04:05Z",
                       "installers": {"windows-x86_64-nsis": os.path.basename(self.newer)}}, f)

    def serve(self):
        # The Windows build's development CA and its certificate for the service.
        tls = os.path.join(WINDOWS_BUILD, "dev-ca")

        def attempt():
            try:
                return DevService(port=SERVICE_PORT, releases=self.releases, extra_args=["--tls-dir", tls])
            except AssertionError:
                return None
        self.service = wait_until(attempt, timeout=90, interval=1, what=f"port {SERVICE_PORT} to be free")
        self.addCleanup(self.service.stop)

    def update_checks(self):
        query = urllib.parse.urlencode({"path": "/api/update"})
        with urllib.request.urlopen(f"{self.service.origin}/__control/requests?{query}", timeout=10,
                                    context=ssl.create_default_context(cafile=CA)) as answer:
            return json.loads(answer.read())["requests"]

    def start_signed_in_program(self):
        """The installed program with the stand-in's driver; once its page has loaded."""
        proc, output = self.start_installed(env={"QUORVEL_STANDIN_PORT": str(self.engine.port)})
        hello = self.engine.accept()
        wait_until(lambda: SHORTCUT_REGISTERED in records(file_text(output)), timeout=60, what="Ctrl+1 registered")
        self.page_loaded()
        return proc, hello

    def page_loaded(self):
        self.engine.page_loaded(timeout=60)

    def check(self):
        answer = self.engine.page_call("updater.check", {"headers": []}, timeout=60)
        self.assertTrue(answer["ok"], answer)
        return answer["value"]

    def temp_folders(self):
        """Where %TEMP% may be: Wine's older place for it, and Windows's."""
        return [self.prefix.user_folder("Temp"), self.prefix.user_folder("AppData", "Local", "Temp")]

    def updater_folders(self):
        return [f for t in self.temp_folders() for f in glob.glob(os.path.join(t, f"Quorvel-{NEWER}-updater-*"))]

    def test_update_to_the_next_version_through_the_updater(self):
        self.serve()
        self.install("/S")
        self.write_user_data()
        old, hello = self.start_signed_in_program()

        update = self.check()
        self.assertEqual((update["currentVersion"], update["version"]), ("0.1.7", NEWER))
        started = time.monotonic()
        # The page asks and waits: on Windows no answer comes, as the process ends for the installer.
        self.engine.call("post", secret=True, text=json.dumps(
            {"id": 1000, "op": "updater.download_and_install", "args": {"rid": update["rid"], "channel": 1}}))
        # The host has started the installer and ended with 0; the installer waited for it, replaced the
        # program and started the new version, whose engine connects again.
        self.assertEqual(old.wait(timeout=60), 0)
        again = self.engine.accept(timeout=120)
        print(f"update: {time.monotonic() - started:.1f} s from the request to the new version's engine")
        self.assertNotEqual(again["pid"], hello["pid"])
        installed = os.path.join(self.prefix.install_folder, "quorvel.exe")
        self.assertEqual(digest(installed), digest(os.path.join(os.path.dirname(self.newer), "quorvel.exe")))
        self.assertNotEqual(digest(installed), digest(EXECUTABLE))
        self.assertEqual(sorted(os.listdir(self.prefix.install_folder)), ["quorvel.exe", "quorvel.ico", "uninstall.exe"])
        self.assertEqual(len(self.updater_folders()), 1, "the installer was not written where the updater writes it")

        self.page_loaded()
        self.assertIsNone(self.check(), "0.1.8 is the newest: no update")
        last = self.update_checks()[-1]
        self.assertEqual(dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(last["path"]).query))["version"], NEWER)
        self.assertTrue(last["headers"]["user-agent"].startswith(f"quorvel-updater/{NEWER}"), last["headers"])
        self.assertEqual([r for r in self.log_records() if r == SHORTCUT_REGISTERED], [SHORTCUT_REGISTERED] * 2)

        self.assertEqual(self.prefix.registry(UNINSTALL_KEY)["DisplayVersion"][1], NEWER)
        self.assertEqual(self.prefix.registry(RUN_KEY).get("Quorvel"), ("REG_SZ", f'"{self.prefix.installed_program}"'))
        self.assertTrue(os.path.isfile(self.prefix.shortcut))
        self.assert_user_data_kept()

    def test_installer_with_a_bad_signature_is_refused(self):
        # Beside the installer, a signature by a key of nobody's: what the service offers with it.
        keys = os.path.join(self.tmp, "other-key")
        os.makedirs(keys)
        subprocess.run(["minisign", "-G", "-W", "-p", os.path.join(keys, "other.pub"), "-s",
                        os.path.join(keys, "other.key")], check=True, stdout=subprocess.DEVNULL)
        offered = os.path.join(self.releases, NEWER, os.path.basename(self.newer))
        name = os.path.basename(offered)
        subprocess.run(["minisign", "-S", "-s", os.path.join(keys, "other.key"), "-m", offered, "-t",
                        f"file:{name} version:{NEWER}"], check=True, stdout=subprocess.DEVNULL)
        self.serve()
        self.install("/S")
        old, _ = self.start_signed_in_program()

        update = self.check()
        answer = self.engine.page_call("updater.download_and_install", {"rid": update["rid"], "channel": 1}, timeout=60)
        self.assertEqual((answer["ok"], answer["error"]),
                         (False, "The signature was created with a different key than the one provided"))
        self.assertIsNone(old.poll(), "the program ended")
        self.assertEqual(digest(os.path.join(self.prefix.install_folder, "quorvel.exe")), digest(EXECUTABLE))
        self.assertEqual(self.updater_folders(), [], "the refused installer was written out")
        self.assertEqual(self.prefix.registry(UNINSTALL_KEY)["DisplayVersion"][1], "0.1.7")


if __name__ == "__main__":
    unittest.main()
