"""Ctrl+1 and paste-back in terminals, where Ctrl+C interrupts the running program: a job running in the
terminal survives the capture, the page holds the selected line, and the rewritten line arrives at the
job's prompt. xterm publishes its selection and pastes with Shift+Insert; lxterminal copies and pastes
with Ctrl+Shift+C and Ctrl+Shift+V."""
import json
import os
import subprocess
import time
import unittest

from harness import wait_until
from service import page_said
from test_rewrite import RewriteBase

LINE = "i has a apple. it are good"

# The job: the line on the first twenty rows (a triple click anywhere there selects one copy), then a
# prompt that appends every line it reads to a file. Ctrl+C would end it.
JOB = """echo $$ > "$1/job.pid"
for i in $(seq 20); do echo "{line}"; done
while IFS= read -r typed; do printf '%s\\n' "$typed" >> "$1/typed.txt"; done
echo ended > "$1/ended"
""".format(line=LINE)


class TerminalTest(RewriteBase):
    def keymap(self):
        # English and Russian: the Russian case switches to it once the terminal runs.
        return "us(basic)+ru:2" if self._testMethodName.endswith("_russian_layout") else None

    def open_terminal(self, command):
        script = os.path.join(self.tmp, "job.sh")
        with open(script, "w", encoding="utf-8") as f:
            f.write(JOB)
        job = f"bash --norc --noprofile {script} {self.tmp}"
        proc = subprocess.Popen([part.replace("JOB", job) for part in command],
                                env=self.display.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.display.clients.append(proc)
        wait_until(lambda: os.path.exists(os.path.join(self.tmp, "job.pid")), timeout=30, what="the job running")
        with open(os.path.join(self.tmp, "job.pid"), encoding="utf-8") as f:
            self.job = int(f.read())
        window = wait_until(lambda: self.display.active_window(), what="the terminal focused")
        time.sleep(0.5)  # the rows drawn
        return window

    def job_alive(self):
        try:
            os.kill(self.job, 0)
        except ProcessLookupError:
            return False
        return not os.path.exists(os.path.join(self.tmp, "ended"))

    def round_trip(self, command, group=None):
        d = self.display
        home = self.home()
        self.tokens = self.service.token_pair()
        home.write_tokens(self.tokens)
        self.q = self.start(home)
        self.q.wait_started()
        self.editor = self.open_terminal(command)
        expected = self.rewrite_directly({"text": LINE, "mode": "DEFAULT", "preset": "GRAMMAR"})

        x, y, width, height = d.geometry(self.editor)
        d.x("xdotool", "mousemove", str(x + width // 4), str(y + height // 3), "click", "--repeat", "3",
            "--delay", "80", "1", check=True)
        time.sleep(0.3)
        d.set_clipboard("sentinel")
        if group is not None:
            d.lock_group(group)
            self.assertNotIn(group, d.groups_with("c"))

        d.keys("ctrl+1")
        self.q.wait_for("Popup shown")
        self.popup = self.q.popup()
        wait_until(lambda: d.active_window() == self.popup, what="the popup focused")
        wait_until(lambda: page_said(self.q, "frontend.auth_context", "Stored token accepted"), timeout=30,
                   what="the rewrite screen")
        time.sleep(0.3)
        self.assertTrue(self.job_alive(), "the capture interrupted the job")
        # A triple click selects the line with its line break; the page trims it.
        self.assertIn(f"Clipboard captured | chars={len(LINE) + 1}", [m for _, _, m in self.q.records()])

        d.keys("ctrl+Return")  # Fix Grammar
        self.wait_page("Default rewrite completed")
        self.assertEqual(json.loads(self.service.requests("/api/rewrite")[-1]["body"])["text"], LINE)

        self.paste_by_click()
        typed = os.path.join(self.tmp, "typed.txt")
        time.sleep(0.5)  # the paste reaches the terminal
        d.keys("Return")
        wait_until(lambda: os.path.exists(typed), timeout=10, what="the pasted line read by the job")
        with open(typed, encoding="utf-8") as f:
            self.assertEqual(f.read(), expected + "\n")
        self.assertTrue(self.job_alive(), "the paste interrupted the job")
        self.assertFalse([m for level, _, m in self.q.records() if level == "WARN"])

    def test_xterm_pastes_with_shift_insert_after_its_published_selection(self):
        self.round_trip(["xterm", "-geometry", "80x24+40+40", "-e", "sh", "-c", "JOB"])

    def test_lxterminal_copies_and_pastes_with_control_shift(self):
        self.round_trip(["lxterminal", "--geometry=80x24", "-e", "JOB"])

    def test_a_terminal_of_an_unknown_class_is_known_by_its_pseudo_terminal(self):
        # lxterminal under a window class no list holds, as a terminal newer than the list would be.
        self.round_trip(["lxterminal", "--class=Quvterm", "--name=quvterm", "--geometry=80x24", "-e", "JOB"])

    def test_lxterminal_on_the_russian_layout(self):
        self.round_trip(["lxterminal", "--geometry=80x24", "-e", "JOB"], group=1)


if __name__ == "__main__":
    unittest.main()
