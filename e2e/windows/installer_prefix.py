"""A Wine prefix of the installer tests' own (<Windows build>/wine-installer), so that what they install
never reaches the unit tests' prefix: its Wine server, a display of its own, the programs it runs,
and what an installation leaves there (files, shortcut, registry values, the user's data)."""
import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from harness import LINE, Display, wait_until  # noqa: E402

WINDOWS_BUILD = os.path.realpath(os.environ.get("QUORVEL_WINDOWS_BUILD", os.path.join(HERE, "..", "..", "build-windows")))
WINE_RUN = os.path.realpath(os.path.join(HERE, "..", "..", "scripts", "wine-run.sh"))
VERSION = os.environ.get("QUORVEL_VERSION", "0.1.7")
INSTALLER = os.path.join(WINDOWS_BUILD, f"Quorvel_{VERSION}_x64-setup.exe")
EXECUTABLE = os.path.join(WINDOWS_BUILD, "quorvel.exe")
HELPER = os.path.join(WINDOWS_BUILD, "tests", "win_process_helper.exe")
INSTALLER_START = os.path.join(WINDOWS_BUILD, "tests", "installer_start.exe")
INSTALLER_SCRIPT = os.path.realpath(os.path.join(HERE, "..", "..", "packaging", "windows", "quorvel.nsi"))
ICON = os.path.join(WINDOWS_BUILD, "generated", "quorvel.ico")  # the program's, which the installer takes

CURRENT_VERSION = r"HKCU\Software\Microsoft\Windows\CurrentVersion"
RUN_KEY = CURRENT_VERSION + r"\Run"
UNINSTALL_KEY = CURRENT_VERSION + r"\Uninstall\com.quorvel.desktop"
REG_VALUE = re.compile(r"^ {4}(\S.*?) {4}(REG_\w+) {4}(.*)$")
SHORTCUT_REGISTERED = ("INFO", "app", "Global shortcut registered: Ctrl+1")
# The user's data as the program leaves it: what neither an update nor an uninstall may touch.
USER_DATA = {"Roaming": {"device.json": '{\n  "deviceId": "3f2c8a4e-1b6d-4c1e-9a7b-2d5e8f0a6c3b"\n}',
                         "auth.json": '{\n  "accessToken": "sealed"\n}'},
             "Local": {".cookies": "[]", "logs/quorvel_older.log": "[an older record]\n"}}


def windows_path(path):
    """Wine's name for a path of this system: drive Z: is its root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Prefix:
    """The installer tests' prefix, made once, with a server and a display for one test."""

    def __init__(self, name="wine-installer"):
        self.path = os.path.join(WINDOWS_BUILD, name)
        self.display = Display(window_manager=False)
        self.env = dict(self.display.env, WINEPREFIX=self.path, WINEARCH="win64", WINEDEBUG="-all")
        self.procs = []
        # A server left from another test serves another display: this test's starts afresh.
        self.server("-k")
        # Once: wineboot also starts what the login entries name, as a log-in does.
        if not os.path.exists(os.path.join(self.path, "system.reg")):
            self.run("wineboot", timeout=180)
        users = os.path.join(self.path, "drive_c", "users")
        self.user = next(n for n in sorted(os.listdir(users)) if n != "Public")
        self.windows_home = "C:\\users\\" + self.user

    def server(self, *args):
        subprocess.run(["wineserver", *args], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=False, timeout=60)

    def close(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
        self.server("-k")
        self.display.close()

    def run(self, *command, timeout=60):
        """Runs a program to its end; its exit status and output."""
        # Into a file, not a pipe: the programs Wine starts on the way (its services) hold a pipe open.
        with tempfile.TemporaryFile() as out:
            done = subprocess.run([WINE_RUN, self.path, *command], env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=timeout)
            out.seek(0)
            return done.returncode, out.read().decode(errors="replace")

    def start(self, *command, output=None, env=None):
        """Starts a program and leaves it running; its standard output goes to the file `output`."""
        with open(output or os.devnull, "wb") as out:
            proc = subprocess.Popen([WINE_RUN, self.path, *command], env=dict(self.env, **(env or {})), stdout=out,
                                    stderr=subprocess.STDOUT)
        self.procs.append(proc)
        return proc

    def wait_for_programs(self, timeout=60):
        """Until every program of the prefix has ended (an uninstaller runs on as a copy of itself), and
        with them the server, a few seconds later."""
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=timeout, check=False)

    # ---- what is there ----

    def unix_path(self, windows):
        """This system's path of a C: path of the prefix."""
        assert windows[:3].upper() == "C:\\", windows
        return os.path.join(self.path, "drive_c", *windows[3:].split("\\"))

    def user_folder(self, *parts):
        return os.path.join(self.path, "drive_c", "users", self.user, *parts)

    @property
    def install_folder(self):
        return self.user_folder("AppData", "Local", "Programs", "Quorvel")

    @property
    def installed_program(self):
        return self.windows_home + r"\AppData\Local\Programs\Quorvel\quorvel.exe"

    @property
    def shortcut(self):
        return self.user_folder("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", "Quorvel.lnk")

    def data_folders(self):
        return [self.user_folder("AppData", kind, "com.quorvel.desktop") for kind in ("Roaming", "Local")]

    def registry(self, key):
        """The values of a registry key, {name: (type, data)}; None when there is no such key."""
        status, out = self.run("reg", "query", key)
        if status != 0:
            return None
        values = {}
        for line in out.splitlines():
            m = REG_VALUE.match(line)
            if m:
                values[m.group(1)] = (m.group(2), m.group(3))
        return values

    def forget_installation(self):
        """As if nothing had ever been installed: no folder, shortcut, login entry, uninstall entry or data."""
        for folder in [self.install_folder, *self.data_folders()]:
            shutil.rmtree(folder, ignore_errors=True)
        if os.path.exists(self.shortcut):
            os.remove(self.shortcut)
        self.run("reg", "delete", RUN_KEY, "/v", "Quorvel", "/f")
        self.run("reg", "delete", UNINSTALL_KEY, "/f")


def records(text):
    """(level, target, message) of every log line in a program's output."""
    return [m.group(2, 3, 4) for m in map(LINE.match, text.splitlines()) if m]


def file_text(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class InstallerTestCase(unittest.TestCase):
    """The steps of the installer's tests, each in a prefix where nothing is installed yet."""

    def make_prefix(self):
        prefix = Prefix()
        prefix.forget_installation()
        return prefix

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quorvel-installer-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.prefix = self.make_prefix()
        self.addCleanup(self.prefix.close)

    def install(self, *switches, installer=INSTALLER):
        status, out = self.prefix.run(installer, *switches, timeout=120)
        self.assertEqual(status, 0, f"the installer {switches} failed: {out}")

    def write_user_data(self):
        for folder, kind in zip(self.prefix.data_folders(), ("Roaming", "Local")):
            for name, text in USER_DATA[kind].items():
                os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
                with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                    f.write(text)

    def assert_user_data_kept(self):
        for folder, kind in zip(self.prefix.data_folders(), ("Roaming", "Local")):
            for name, text in USER_DATA[kind].items():
                self.assertEqual(file_text(os.path.join(folder, name)), text, f"{name} changed")

    def uninstall_quietly(self, *extra):
        """The uninstall entry's quiet command, as Settings runs it, until the uninstaller's copy is done."""
        command = self.prefix.registry(UNINSTALL_KEY)["QuietUninstallString"][1]
        program = command.split('"')[1]
        self.assertEqual(command, f'"{program}" /S')
        status, out = self.prefix.run(program, "/S", *extra)
        self.assertEqual(status, 0, out)
        self.prefix.wait_for_programs()

    def start_installed(self, name="quorvel", env=None):
        """The program as the login entry starts it; its output goes to a file."""
        output = os.path.join(self.tmp, name + ".out")
        proc = self.prefix.start(self.prefix.installed_program, output=output, env=env)
        return proc, output

    def log_records(self):
        logs = sorted(glob.glob(os.path.join(self.prefix.data_folders()[1], "logs", "*")))
        return records("".join(file_text(p) for p in logs))
