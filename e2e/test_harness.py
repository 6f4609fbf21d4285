"""The harness itself: what the programs a test starts inherit from the machine it runs on."""
import os
import shutil
import subprocess
import tempfile
import unittest
from unittest import mock

from harness import Display, wait_until


class ClientEnvironmentTest(unittest.TestCase):
    def test_a_terminal_runs_its_command_without_the_machines_start_up_files(self):
        # A machine home whose start-up files leave a mark (on the machine that failed, they waited a
        # minute on a lock instead).
        machine_home = tempfile.mkdtemp(prefix="quorvel-machine-home-")
        self.addCleanup(shutil.rmtree, machine_home, ignore_errors=True)
        marker = os.path.join(machine_home, "start-up files ran")
        for name in (".bashrc", ".profile", ".bash_profile", ".shrc"):
            with open(os.path.join(machine_home, name), "w", encoding="utf-8") as f:
                f.write(f'touch "{marker}"\n')
        with mock.patch.dict(os.environ, {"HOME": machine_home, "SHELL": "/bin/bash",
                                          "ENV": os.path.join(machine_home, ".shrc")}):
            display = Display()
        self.addCleanup(display.close)

        done = os.path.join(machine_home, "command ran")
        terminal = subprocess.Popen(["lxterminal", "-e", f'touch "{done}"'], env=display.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        display.clients.append(terminal)
        wait_until(lambda: os.path.exists(done), timeout=30, what="the terminal's command")
        self.assertFalse(os.path.exists(marker), "the terminal read the machine's start-up files")
        self.assertNotEqual(display.env["HOME"], machine_home)
        self.assertEqual(display.env["SHELL"], "/bin/sh")


if __name__ == "__main__":
    unittest.main()
