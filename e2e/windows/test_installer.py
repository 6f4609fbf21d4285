"""The Windows installer under Wine, as a user gets it: a silent install and what it leaves (the
program, the Start menu shortcut, the login entry, the uninstall entry), the installed program's
start, the uninstall with and without the user's data, an update over a running program, both when
the program ends and when it keeps running, one whose files cannot be written, and the arguments the
updater hands on to the program."""
import os
import shutil
import subprocess
import time
import unittest

from installer_prefix import (EXECUTABLE, HELPER, ICON, INSTALLER, INSTALLER_SCRIPT, INSTALLER_START, RUN_KEY,
                              SHORTCUT_REGISTERED, UNINSTALL_KEY, VERSION, InstallerTestCase, digest, file_text,
                              records, wait_until, windows_path)

# The installer's exit statuses when the files could not be put in place, and when the program went on
# running in its folder.
EXIT_NOT_REPLACED = 2
EXIT_STILL_RUNNING = 3


class InstallerUnderWine(InstallerTestCase):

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

    def test_an_update_whose_files_cannot_be_written_leaves_the_installed_ones(self):
        self.install("/S")
        before = {name: digest(os.path.join(self.prefix.install_folder, name)) for name in self.installed_files()}
        # Where the new program would be written first, a folder that is not ours to remove.
        blocker = os.path.join(self.prefix.install_folder, "quorvel.exe.new")
        os.makedirs(blocker)
        open(os.path.join(blocker, "a file of someone's"), "w").close()

        status, out = self.prefix.run(INSTALLER, "/S", "/UPDATE", "/ARGS", timeout=120)
        self.assertEqual(status, EXIT_NOT_REPLACED, out)
        shutil.rmtree(blocker)
        self.assertEqual({name: digest(os.path.join(self.prefix.install_folder, name)) for name in self.installed_files()},
                         before)

    def test_the_updaters_arguments_reach_the_started_program_unchanged(self):
        # The installer of a program that writes down its arguments, in Quorvel's place.
        installer = os.path.join(self.tmp, "helper-setup.exe")
        subprocess.run(["makensis", "-V2", "-NOCD", f"-DVERSION={VERSION}", f"-DNUMERIC_VERSION={VERSION.split('-')[0]}.0",
                        f"-DPROGRAM={HELPER}", f"-DICON={ICON}", f"-DOUTFILE={installer}", INSTALLER_SCRIPT], check=True)
        written = os.path.join(self.tmp, "arguments")
        # Each kind the updater's escaping treats apart: quoted, escaped, both, empty, a switch's look.
        program_args = ["args", windows_path(written), "plain", "two words", 'say "hi there"', 'a\\"b', "with space\\",
                        "", "/flag", "/S", "--dir=C:\\Program Files\\"]
        listed = os.path.join(self.tmp, "program-arguments")
        with open(listed, "wb") as f:
            f.write(b"".join(a.encode() + b"\0" for a in program_args))

        status, out = self.prefix.run(INSTALLER_START, installer, windows_path(listed))
        self.assertEqual(status, 0, out)
        wait_until(lambda: os.path.exists(written), timeout=60, what="the started program's arguments")
        with open(written, "rb") as f:
            received = [a.decode() for a in f.read().split(b"\0")[:-1]]
        self.assertEqual(received[1:], program_args)
        self.prefix.wait_for_programs()


if __name__ == "__main__":
    unittest.main()
