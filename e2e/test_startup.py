"""Start-up, the single-instance rule, the shortcut fallback, the focus policy and the fatal path,
with the real executable under Xvfb and openbox."""
import os
import subprocess
import time
import unittest

from harness import LINE, DesktopTest, wait_until

# The backend's choice, when start-up connects to the display, then the setup step's three records.
BACKEND_RECORD = ("INFO", "app", "Display backend: x11 | reason=no Wayland session")
SETUP_RECORDS = [
    ("INFO", "app", "App startup | mode=production"),
    ("INFO", "app", "Log directory: {log_dir}"),
    ("INFO", "app", "Global shortcut registered: Ctrl+1"),
]


class StartupTest(DesktopTest):
    def expected_setup(self, home):
        return [(level, target, message.format(log_dir=home.log_dir)) for level, target, message in SETUP_RECORDS]

    def test_normal_start_writes_the_three_setup_records_to_stdout_and_the_file(self):
        home = self.home()
        q = self.start(home)
        q.wait_started()
        self.assertEqual(q.records(), [BACKEND_RECORD, *self.expected_setup(home)])
        with open(os.path.join(home.log_dir, "quorvel.log"), encoding="utf-8") as f:
            file_lines = f.read().splitlines()
        self.assertEqual(file_lines, q.stdout().splitlines())
        self.assertTrue(all(LINE.match(line) for line in file_lines), file_lines)
        self.assertEqual(q.stderr(), "")
        self.assertFalse(self.display.is_mapped(q.popup()), "the popup starts hidden")

    def test_second_launch_hands_over_and_the_first_instance_shows_its_popup(self):
        home = self.home()
        first = self.start(home)
        first.wait_started()
        second = subprocess.run([first.proc.args[0]], env=home.env(self.display), cwd=home.root,
                                capture_output=True, timeout=1)
        self.assertEqual(second.returncode, 0)
        self.assertEqual((second.stdout, second.stderr), (b"", b""))
        first.wait_for("Second instance blocked; existing window focused")
        self.assertEqual(first.records()[-1], ("INFO", "single_instance", "Second instance blocked; existing window focused"))
        popup = first.popup()
        wait_until(lambda: self.display.is_mapped(popup), what="popup mapped")
        wait_until(lambda: self.display.active_window() == popup, what="popup focused")

        # The window's attributes: 400 x 490, centred on the 1280 x 800 screen, RGBA, undecorated, on top.
        info = self.display.x("xwininfo", "-id", str(popup))
        for expected in ("Width: 400", "Height: 490", "Depth: 32", "Absolute upper-left X:  440",
                         "Absolute upper-left Y:  155"):
            self.assertIn(expected, info)
        props = self.display.x("xprop", "-id", str(popup), "_NET_WM_STATE", "_MOTIF_WM_HINTS", "WM_NAME")
        self.assertIn("_NET_WM_STATE_ABOVE", props)
        self.assertNotIn("SKIP_TASKBAR", props)
        self.assertRegex(props, r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0")  # decorations: none
        self.assertRegex(props, r'WM_NAME\(\w+\) = "Quorvel"')

    def test_shortcut_held_by_another_client_pins_the_popup(self):
        holder = self.start(self.home("holder"), "holder")
        holder.wait_started()
        q = self.start(self.home())
        q.wait_for("Running without global shortcut; window shown as fallback")
        records = q.records()
        self.assertEqual(records[0], BACKEND_RECORD)
        records = records[1:]
        self.assertEqual(records[:2], self.expected_setup(q.home)[:2])
        self.assertEqual(records[2][:2], ("ERROR", "app"))
        self.assertTrue(records[2][2].startswith("Failed to register global shortcut Ctrl+1: "), records[2])
        self.assertEqual(records[3], ("WARN", "app", "Running without global shortcut; window shown as fallback"))
        popup = q.popup()
        wait_until(lambda: self.display.is_mapped(popup), what="popup mapped")

        _, other = self.display.open_other_window()
        self.display.activate(other)
        q.wait_for("Focus lost ignored because global shortcut is unavailable")
        time.sleep(0.5)  # well past the focus re-check
        self.assertTrue(self.display.is_mapped(popup))
        self.assertNotIn("Hiding window", [r[2] for r in q.records()])

    def test_close_request_hides_the_popup_and_the_process_keeps_running(self):
        home = self.home()
        q = self.start(home)
        q.wait_started()
        subprocess.run([q.proc.args[0]], env=home.env(self.display), cwd=home.root, timeout=5, check=True)
        popup = q.popup()
        wait_until(lambda: self.display.is_mapped(popup), what="popup mapped")
        self.display.x("wmctrl", "-i", "-c", hex(popup), check=True)
        wait_until(lambda: not self.display.is_mapped(popup), what="popup hidden")
        q.wait_for("Hiding window")
        time.sleep(0.3)
        self.assertTrue(q.running())
        self.assertIn(("INFO", "command.hide_window", "Hiding window"), q.records())

    def test_focus_loss_hides_the_popup_and_the_other_window_keeps_the_focus(self):
        home = self.home(signed_in=True)  # signed out, the popup stays for the sign-in
        q = self.start(home)
        q.wait_started()
        _, other = self.display.open_other_window()
        subprocess.run([q.proc.args[0]], env=home.env(self.display), cwd=home.root, timeout=5, check=True)
        popup = q.popup()
        wait_until(lambda: self.display.active_window() == popup, what="popup focused")

        self.display.activate(other)
        wait_until(lambda: not self.display.is_mapped(popup), timeout=3, what="popup hidden")
        # The host's last record; the page may still be starting on a busy machine, and write after it.
        host_records = [r for r in q.records() if not r[1].startswith("webview")]
        self.assertEqual(host_records[-1], ("INFO", "command.hide_window", "Hiding window"))
        time.sleep(0.3)
        self.assertEqual(self.display.active_window(), other)

    def test_termination_request_ends_the_process_in_order(self):
        q = self.start()
        q.wait_started()
        q.proc.terminate()
        self.assertEqual(q.proc.wait(10), 0)

    def test_unwritable_log_directory_ends_start_up_through_the_fatal_path(self):
        home = self.home()
        os.makedirs(os.path.dirname(home.log_dir))
        with open(home.log_dir, "w") as f:  # a file where the folder belongs: fails even for root
            f.write("not a folder")
        result = subprocess.run([self.processes and self.processes[0].proc.args[0] or _executable()],
                                env=home.env(self.display), cwd=home.root, capture_output=True, text=True, timeout=20)
        self.assertEqual(result.returncode, 1)
        self.assertRegex(result.stderr, r"^Fatal runtime error: .+\n$")
        self.assertEqual(result.stdout, "")


def _executable():
    from harness import EXECUTABLE
    return EXECUTABLE


if __name__ == "__main__":
    unittest.main()
