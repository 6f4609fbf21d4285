"""The Windows installer under Wine, as a user gets it: a silent install and what it leaves (the
program, the Start menu shortcut, the login entry, the uninstall entry), the installed program's
start, the uninstall with and without the user's data, and an update over a running program, both
when the program ends and when it keeps running."""
import glob
import hashlib
import os
import shutil
import tempfile
import time
import unittest

from installer_prefix import (EXECUTABLE, HELPER, INSTALLER, RUN_KEY, UNINSTALL_KEY, VERSION, Prefix, file_text,
                              records, wait_until, windows_path)

SHORTCUT_REGISTERED = ("INFO", "app", "Global shortcut registered: Ctrl+1")
# The installer's exit status when the program went on running in its folder.
EXIT_STILL_RUNNING = 3
# The user's data as the program leaves it: what neither an update nor an uninstall may touch.
USER_DATA = {"Roaming": {"device.json": '{\n  "deviceId": "3f2c8a4e-1b6d-4c1e-9a7b-2d5e8f0a6c3b"\n}',
                         "auth.json": '{\n  "accessToken": "sealed"\n}'},
             "Local": {".cookies": "[]", "logs/quorvel_older.log": "[an older record]\n"}}


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class InstallerUnderWine(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quorvel-installer-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.prefix = Prefix()
        self.addCleanup(self.prefix.close)
        self.prefix.forget_installation()

    # ---- steps ----

    def install(self, *switches, installer=INSTALLER):
        status, out = self.prefix.run(installer, *switches, timeout=120)
        self.assertEqual(status, 0, f"the installer {switches} failed: {out}")

    def write_user_data(self):
        roaming, local = self.prefix.data_folders()
        for folder, files in ((roaming, USER_DATA["Roaming"]), (local, USER_DATA["Local"])):
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(text)

    def assert_user_data_kept(self):
        roaming, local = self.prefix.data_folders()
        for folder, files in ((roaming, USER_DATA["Roaming"]), (local, USER_DATA["Local"])):
            for name, text in files.items():
                self.assertEqual(file_text(os.path.join(folder, name)), text, f"{name} changed")

    def uninstall_quietly(self, *extra):
        """The uninstall entry's quiet command, as Settings runs it, until the uninstaller's copy is done."""
        command = self.prefix.registry(UNINSTALL_KEY)["QuietUninstallString"][1]
        program = command.split('"')[1]
        self.assertEqual(command, f'"{program}" /S')
        status, out = self.prefix.run(program, "/S", *extra)
        self.assertEqual(status, 0, out)
        self.prefix.wait_for_programs()

    def start_installed(self, name="quorvel"):
        """The program as the login entry starts it; its output goes to a file."""
        output = os.path.join(self.tmp, name + ".out")
        proc = self.prefix.start(self.prefix.installed_program, output=output)
        return proc, output

    def log_records(self):
        text = "".join(file_text(p) for p in sorted(glob.glob(os.path.join(self.prefix.data_folders()[1], "logs", "*"))))
        return records(text)

    def run_in_place_of_the_program(self):
        """A program that runs until it is ended, from the installed program's path: a Quorvel that is up."""
        shutil.copy(HELPER, os.path.join(self.prefix.install_folder, "quorvel.exe"))
        started = os.path.join(self.tmp, "running")
        proc = self.prefix.start(self.prefix.installed_program, "loop", windows_path(started))
        wait_until(lambda: os.path.exists(started), timeout=60, what="the running program")
        return proc

    def installed_files(self):
        return sorted(os.listdir(self.prefix.install_folder))

    # ---- the tests ----

    def test_silent_install_then_uninstall_keeps_the_users_data(self):
        started = time.monotonic()
        self.install("/S")
        print(f"silent install: {time.monotonic() - started:.1f} s")

        self.assertEqual(self.installed_files(), ["quorvel.exe", "quorvel.ico", "uninstall.exe"])
        self.assertEqual(digest(os.path.join(self.prefix.install_folder, "quorvel.exe")), digest(EXECUTABLE))
        self.assertTrue(os.path.isfile(self.prefix.shortcut), "no Start menu shortcut")
        program = self.prefix.installed_program
        folder = program.rsplit("\\", 1)[0]
        self.assertEqual(self.prefix.registry(RUN_KEY).get("Quorvel"), ("REG_SZ", f'"{program}"'))
        entry = self.prefix.registry(UNINSTALL_KEY)
        expected = {"DisplayName": "Quorvel", "DisplayVersion": VERSION, "Publisher": "Quorvel",
                    "DisplayIcon": folder + "\\quorvel.ico", "InstallLocation": folder,
                    "UninstallString": f'"{folder}\\uninstall.exe"',
                    "QuietUninstallString": f'"{folder}\\uninstall.exe" /S'}
        self.assertEqual({k: entry.get(k, (None, None))[1] for k in expected}, expected)
        size_kb = int(entry["EstimatedSize"][1], 16)
        self.assertGreater(size_kb * 1024, os.path.getsize(EXECUTABLE))

        # Started as the login entry starts it, it gets as far as Ctrl+1 (where no web view runtime is
        # installed, it then ends with the web view's error).
        proc, output = self.start_installed()
        wait_until(lambda: SHORTCUT_REGISTERED in records(file_text(output)), timeout=60,
                   what="the installed program registering Ctrl+1")
        proc.kill()
        self.prefix.wait_for_programs()

        self.write_user_data()
        self.uninstall_quietly()
        self.assertFalse(os.path.exists(self.prefix.install_folder), "the program folder is still there")
        self.assertFalse(os.path.exists(self.prefix.shortcut), "the shortcut is still there")
        self.assertNotIn("Quorvel", self.prefix.registry(RUN_KEY) or {})
        self.assertIsNone(self.prefix.registry(UNINSTALL_KEY))
        self.assert_user_data_kept()

    def test_uninstall_removes_the_users_data_when_asked(self):
        self.install("/S")
        self.write_user_data()
        self.uninstall_quietly("/REMOVEDATA")
        self.assertFalse(os.path.exists(self.prefix.install_folder))
        for folder in self.prefix.data_folders():
            self.assertFalse(os.path.exists(folder), f"{folder} is still there")

    def test_update_waits_for_the_program_to_end_then_replaces_it(self):
        self.install("/S")
        # The user's own choices: no shortcut, no start at login. An update keeps them.
        os.remove(self.prefix.shortcut)
        self.prefix.run("reg", "delete", RUN_KEY, "/v", "Quorvel", "/f")
        self.write_user_data()
        running = self.run_in_place_of_the_program()

        # As the updater starts it, and then ends itself a moment later.
        installer = self.prefix.start(INSTALLER, "/P", "/R", "/UPDATE", "/ARGS")
        time.sleep(2)
        self.assertIsNone(installer.poll(), "the installer did not wait for the running program")
        running.kill()
        self.assertEqual(installer.wait(timeout=60), 0)

        self.assertEqual(self.installed_files(), ["quorvel.exe", "quorvel.ico", "uninstall.exe"])
        self.assertEqual(digest(os.path.join(self.prefix.install_folder, "quorvel.exe")), digest(EXECUTABLE))
        self.assertFalse(os.path.exists(self.prefix.shortcut), "the update made a shortcut the user had removed")
        self.assertNotIn("Quorvel", self.prefix.registry(RUN_KEY) or {})
        self.assertEqual(self.prefix.registry(UNINSTALL_KEY)["DisplayVersion"][1], VERSION)
        # /R started the new program.
        wait_until(lambda: SHORTCUT_REGISTERED in self.log_records(), timeout=60, what="the new program started")
        self.prefix.wait_for_programs()
        self.assert_user_data_kept()

    def test_update_over_a_program_that_keeps_running_changes_nothing(self):
        self.install("/S")
        running = self.run_in_place_of_the_program()
        before = digest(os.path.join(self.prefix.install_folder, "quorvel.exe"))

        status, out = self.prefix.run(INSTALLER, "/S", "/UPDATE", "/ARGS", timeout=120)
        self.assertEqual(status, EXIT_STILL_RUNNING, out)
        self.assertIsNone(running.poll(), "the installer ended the program")
        self.assertEqual(digest(os.path.join(self.prefix.install_folder, "quorvel.exe")), before)
        self.assertEqual(self.installed_files(), ["quorvel.exe", "quorvel.ico", "uninstall.exe"])


if __name__ == "__main__":
    unittest.main()
