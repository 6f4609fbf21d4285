"""A display, a window manager and the real executable, for end-to-end tests.

Every test gets its own Xvfb server and openbox, its own home, XDG folders and runtime directory, so
tests never see each other's instance lock, shortcut grab or log files.
"""
import base64
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

BUILD = os.environ.get("QUORVEL_BUILD", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
EXECUTABLE = os.environ.get("QUORVEL_EXECUTABLE", os.path.join(BUILD, "quorvel"))
# The same program with the probe page, which calls every facility once and measures the bridge.
PROBE_EXECUTABLE = os.environ.get("QUORVEL_PROBE_EXECUTABLE", os.path.join(BUILD, "quorvel-probe"))
# Preloaded into a program to have it, and every program it starts, report the descriptors it inherited.
FD_REPORT_LIBRARY = os.environ.get("QUORVEL_FD_REPORT_LIBRARY", os.path.join(BUILD, "libfd_report.so"))
LINE = re.compile(r"^\[(\d{4,}-\d\d-\d\d \d{1,2}:\d\d:\d\d\.\d{1,9} [+-]\d\d:\d\d:\d\d)\] \[(ERROR|WARN|INFO)\] \[([^\]]+)\] (.*)$")


def wait_until(predicate, timeout=10.0, interval=0.02, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


XKB = "/usr/share/X11/xkb"
XKB_GROUP = re.compile(r"symbols\[Group(\d)\]\s*=\s*\[\s*([^,\s\]]+)")


def keyboard_folder(root, symbols):
    """A copy of the system's XKB folder (links) whose default layout is the symbols expression, e.g.
    "us(basic)+ru:2" for English and Russian in two groups. Xvfb compiles its keymap from it at start:
    the Xvfb we run on ignores setxkbmap (and any new symbols for keys that have some), so a test chooses
    the keymap here and switches between its groups as users do."""
    folder = os.path.join(root, "xkb")
    os.makedirs(os.path.join(folder, "symbols"))
    for name in os.listdir(XKB):
        if name != "symbols":
            os.symlink(os.path.join(XKB, name), os.path.join(folder, name))
    for name in os.listdir(os.path.join(XKB, "symbols")):
        if name != "us":
            os.symlink(os.path.join(XKB, "symbols", name), os.path.join(folder, "symbols", name))
    # The rules name "us" for the default layout: our "us" is the chosen symbols, followed by the real
    # file's sections so that "us(basic)" still resolves.
    with open(os.path.join(XKB, "symbols", "us"), encoding="utf-8") as f:
        real = re.sub(r"^default ", "", f.read(), flags=re.M)
    with open(os.path.join(folder, "symbols", "us"), "w", encoding="utf-8") as f:
        f.write(f'default partial alphanumeric_keys xkb_symbols "chosen" {{\n    include "{symbols}"\n}};\n\n{real}')
    return folder


class Display:
    """Xvfb plus openbox on a free display number; keymap: the XKB symbols of the keyboard (see
    keyboard_folder), the system's default when None."""

    def __init__(self, window_manager=True, keymap=None):
        read_fd, write_fd = os.pipe()
        self.xkb_root = tempfile.mkdtemp(prefix="quorvel-xkb-") if keymap else None
        xkb = ["-xkbdir", keyboard_folder(self.xkb_root, keymap)] if keymap else []
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp", *xkb],
            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        # The programs a test starts (terminals, editors) get a home of their own and a plain shell:
        # the machine's start-up files may run anything, and once one waited a minute on a lock.
        self.clients_home = tempfile.mkdtemp(prefix="quorvel-clients-")
        self.env = dict(os.environ, DISPLAY=self.name, HOME=self.clients_home, SHELL="/bin/sh",
                        XDG_CONFIG_HOME=os.path.join(self.clients_home, "config"),
                        XDG_CACHE_HOME=os.path.join(self.clients_home, "cache"),
                        XDG_DATA_HOME=os.path.join(self.clients_home, "data"))
        for name in ("WAYLAND_DISPLAY", "ENV", "BASH_ENV"):
            self.env.pop(name, None)
        self.wm = None
        self.clients = []
        if window_manager:
            self.wm_log = tempfile.TemporaryFile()
            self.wm = self._start_wm()
            wait_until(self._wm_up, timeout=60, what="openbox")  # slow to come up on a loaded machine

    def _start_wm(self):
        return subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=self.wm_log, stderr=self.wm_log)

    def _wm_up(self):
        if self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").find("window id") >= 0:
            return True
        if self.wm.poll() is not None:
            # Seen now and then on a busy machine: it gave up at start. Say why, and start it again.
            self.wm_log.seek(0)
            print(f"openbox ended with {self.wm.returncode}: {self.wm_log.read().decode(errors='replace')[-500:]}")
            self.wm = self._start_wm()
        return False

    def x(self, *args, check=False):
        result = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=10)
        if check and result.returncode != 0:
            raise AssertionError(f"{args} failed: {result.stderr}")
        return result.stdout

    def active_window(self):
        out = self.x("xdotool", "getactivewindow").strip()
        return int(out) if out.isdigit() else 0

    def focused_window(self):
        """The top-level window holding the input focus (the focus may sit on a child of it)."""
        out = self.x("xdotool", "getwindowfocus", "-f").strip()
        return int(out) if out.isdigit() else 0

    def is_mapped(self, window):
        return "IsViewable" in self.x("xwininfo", "-id", str(window))

    def open_other_window(self, title="other"):
        """A plain X client window that can take the focus."""
        proc = subprocess.Popen(["xterm", "-title", title, "-geometry", "40x5+20+20"],
                                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.clients.append(proc)
        window = wait_until(lambda: self._first_window(["--pid", str(proc.pid), "--onlyvisible"]), what="other window")
        return proc, window

    def open_editor(self, path, activate=True):
        """A GTK text editor on path, as the application the user selects text in."""
        env = dict(self.env, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
        proc = subprocess.Popen(["mousepad", "--disable-server", path], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.clients.append(proc)
        window = wait_until(lambda: self._first_window(["--pid", str(proc.pid), "--onlyvisible"]), what="editor")
        if activate:
            self.activate(window)
        return window

    def lock_group(self, group):
        """Switches the keyboard to another layout as a user does: an XKB group lock (0 is the first)."""
        xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        display = ctypes.c_void_p(xlib.XOpenDisplay(self.name.encode()))
        if not display:
            raise AssertionError("cannot open the display to switch layouts")
        try:
            if not xlib.XkbLockGroup(display, 0x100, group):  # 0x100: the core keyboard
                raise AssertionError("the X server refused the layout switch")
            xlib.XSync(display, 0)
        finally:
            xlib.XCloseDisplay(display)

    def groups_with(self, keysym):
        """The groups (from 0) in which some key types keysym unshifted, as the server's keymap says."""
        keymap = self.x("xkbcomp", "-w0", self.name, "-")
        return {int(g) - 1 for g, first in XKB_GROUP.findall(keymap) if first == keysym}

    def keys(self, *chords):
        self.x("xdotool", "key", "--clearmodifiers", "--delay", "30", *chords, check=True)

    def type(self, text):
        self.x("xdotool", "type", "--delay", "10", text, check=True)

    def clipboard(self):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env, capture_output=True,
                              timeout=5).stdout.decode("utf-8", "replace")

    def set_clipboard(self, data, mime="UTF8_STRING"):
        """Owns the clipboard with data until someone else takes it."""
        proc = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", mime, "-i"], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proc.stdin.write(data if isinstance(data, bytes) else data.encode())
        proc.stdin.close()
        self.clients.append(proc)
        time.sleep(0.2)

    def activate(self, window):
        self.x("xdotool", "windowactivate", "--sync", str(window), check=True)

    def screenshot(self, path, window=None):
        """The whole screen, or only the area of one window as it is seen on the screen."""
        if window is None:
            self.x("import", "-window", "root", path, check=True)
            return
        x, y, w, h = self.geometry(window)
        self.x("import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", path, check=True)

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        out = self.x("xdotool", "getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def pixels(self, x, y, width, height):
        """The screen's colours in a rectangle, as rows of (r, g, b)."""
        raw = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                              "-depth", "8", "rgb:-"], env=self.env, capture_output=True, timeout=10).stdout
        if len(raw) != width * height * 3:
            raise AssertionError(f"screen capture gave {len(raw)} bytes for {width}x{height}")
        return [[tuple(raw[(r * width + c) * 3:(r * width + c) * 3 + 3]) for c in range(width)] for r in range(height)]

    def click(self, x, y):
        self.x("xdotool", "mousemove", str(x), str(y), "sleep", "0.05", "click", "1", check=True)

    def move_pointer(self, x, y):
        self.x("xdotool", "mousemove", str(x), str(y), "sleep", "0.05", check=True)

    def _first_window(self, query):
        out = self.x("xdotool", "search", "--all", *query, "--name", ".*").split()
        return int(out[0]) if out else 0

    def close(self):
        for proc in (*self.clients, self.wm, self.xvfb):
            if proc:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
        if self.xkb_root:
            shutil.rmtree(self.xkb_root, ignore_errors=True)
        shutil.rmtree(self.clients_home, ignore_errors=True)


def token_pair(lifetime_s=3600):
    """A token pair the page takes for a valid session without asking the service: an access token whose
    payload expires lifetime_s from now (negative: already expired)."""
    def part(value):
        return base64.urlsafe_b64encode(json.dumps(value).encode()).rstrip(b"=").decode()
    access = ".".join([part({"alg": "none", "typ": "JWT"}), part({"sub": "e2e", "exp": int(time.time()) + lifetime_s}), "e2e"])
    return {"accessToken": access, "refreshToken": "e2e-refresh-" + part({"n": os.getpid()})}


class Home:
    """A user's folders: home, XDG data and config, and a private runtime directory. A signed-in home starts
    with a valid token pair in auth.json (plain values, which the store still reads), so the page opens on
    the signed-in screen instead of the sign-in screen."""

    def __init__(self, root, signed_in=False):
        self.root = root
        self.runtime = os.path.join(root, "run")
        self.data = os.path.join(root, "data")
        self.config = os.path.join(root, "config")
        for path in (self.runtime, self.data, self.config):
            os.makedirs(path, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        self.log_dir = os.path.join(self.data, "com.quorvel.desktop", "logs")
        if signed_in:
            self.write_tokens(token_pair())

    def write_tokens(self, tokens):
        folder = os.path.join(self.config, "com.quorvel.desktop")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "auth.json"), "w", encoding="utf-8") as f:
            json.dump(tokens, f)

    def env(self, display):
        return dict(display.env, HOME=self.root, XDG_RUNTIME_DIR=self.runtime, XDG_DATA_HOME=self.data,
                    XDG_CONFIG_HOME=self.config, TMPDIR=self.root)


def stores_of(home):
    folder = os.path.join(home.config, "com.quorvel.desktop")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return folder


def read_auth(home):
    path = os.path.join(stores_of(home), "auth.json")
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def write_store(home, name, entries):
    path = os.path.join(stores_of(home), name)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        json.dump(entries, f)


def probe_styles(q, complete=True):
    """{selector: computed values, with @width, @height and @text} that the probe page reported; None until
    it said it is done, unless complete is False (then what it reported so far)."""
    found = {}
    done = False
    for _, target, message in q.records():
        if not target.startswith("webview") or not message.startswith("[probe] "):
            continue
        line = message[len("[probe] "):]
        if line == "styles done":
            done = True
        elif line.startswith("style "):
            selector, _, rest = line[len("style "):].partition(" {")
            if selector and rest:
                found[selector] = json.loads("{" + rest)
    return found if done or not complete else None


COLOR = re.compile(r"rgba?\(\s*([\d.]+)[ ,]+([\d.]+)[ ,]+([\d.]+)(?:\s*[,/]\s*([\d.]+))?\s*\)")


def rgba(text):
    m = COLOR.fullmatch(text.strip())
    if not m:
        raise AssertionError(f"not a colour: {text!r}")
    r, g, b, a = m.groups()
    return int(float(r)), int(float(g)), int(float(b)), float(a) if a is not None else 1.0


def px(text):
    assert text.endswith("px"), text
    return float(text[:-2])


class LookAssertions:
    """Checks of computed styles as the web view reports them."""

    def assertColour(self, text, hex_rgba, what):
        want = tuple(int(hex_rgba[i:i + 2], 16) for i in (1, 3, 5, 7))
        r, g, b, a = rgba(text)
        self.assertEqual((r, g, b), want[:3], what)
        self.assertAlmostEqual(a, want[3] / 255, delta=0.006, msg=what)

    def assertPx(self, text, value, what):
        self.assertAlmostEqual(px(text), value, delta=0.01, msg=what)


class Quorvel:
    """One process of the executable with its standard output and error captured to files; executable is
    a path, or a command line as a list."""

    def __init__(self, display, home, name="quorvel", executable=None, env=None):
        self.display = display
        self.home = home
        self.stdout_path = os.path.join(home.root, name + ".out")
        self.stderr_path = os.path.join(home.root, name + ".err")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            command = executable if isinstance(executable, list) else [executable or EXECUTABLE]
            self.proc = subprocess.Popen(command, env=dict(home.env(display), **(env or {})),
                                         stdout=out, stderr=err, cwd=home.root)

    def stdout(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def records(self):
        """(level, target, message) of every log line on standard output."""
        return [m.group(2, 3, 4) for m in map(LINE.match, self.stdout().splitlines()) if m]

    def wait_for(self, message, timeout=15.0):
        return wait_until(lambda: any(r[2] == message for r in self.records()), timeout, what=repr(message))

    def wait_started(self):
        self.wait_for("Global shortcut registered: Ctrl+1")

    def popup(self):
        """The popup's X window (the 400 x 490 one of this process)."""
        def find():
            for wid in self.display.x("xdotool", "search", "--all", "--pid", str(self.proc.pid), "--name", "^Quorvel$").split():
                if "Width: 400" in self.display.x("xwininfo", "-id", wid):
                    return int(wid)
            return 0
        return wait_until(find, what="popup window")

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        if self.running():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class DesktopTest(unittest.TestCase):
    """Base: a display and a home per test, cleaned up afterwards."""

    window_manager = True

    def keymap(self):
        """The keyboard's XKB symbols for this test (see keyboard_folder); None for the system's default."""
        return None

    def setUp(self):
        if not shutil.which("Xvfb") or not os.path.exists(EXECUTABLE):
            self.fail("Xvfb or the executable is missing; build first")
        self.tmp = tempfile.mkdtemp(prefix="quorvel-e2e-")
        self.display = Display(self.window_manager, self.keymap())
        self.addCleanup(self.display.close)
        self.processes = []

    def tearDown(self):
        for p in self.processes:
            p.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def home(self, name="home", signed_in=False):
        return Home(os.path.join(self.tmp, name), signed_in)

    def start(self, home=None, name="quorvel", executable=None, env=None):
        q = Quorvel(self.display, home or self.home(), name, executable, env)
        self.processes.append(q)
        return q

    def start_signed_in(self):
        """A signed-in instance, once its shortcut is registered."""
        q = self.start(self.home(signed_in=True))
        q.wait_started()
        return q


class DevService:
    """The development service on a loopback port; the origin is its first line on standard output."""

    def __init__(self, port=0, releases=None, extra_args=()):
        args = ["node", os.path.join(BUILD, "dev-service", "src", "main.js"), "--tls-dir", os.path.join(BUILD, "dev-ca"),
                "--port", str(port), "--quiet", "--dev"]
        if releases:
            args += ["--releases", releases]
        args += list(extra_args)
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.origin = self.proc.stdout.readline().strip()
        if not self.origin.startswith("https://"):
            self.proc.kill()
            raise AssertionError(f"the development service did not start on port {port}: {self.proc.stderr.read()}")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


def processes_of(home, executable=None):
    """Pids of the processes whose HOME is this home's root (a restarted instance and the web view's
    helpers among them); only those of one executable when it is given."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if executable and os.readlink(f"/proc/{pid}/exe") != os.path.realpath(executable):
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"HOME={home.root}".encode() in f.read().split(b"\0"):
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


def kill_processes_of(home):
    """Kills what is left of a home's processes (see processes_of): a restarted instance, the web view's helpers."""
    for pid in processes_of(home):
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def tear_down(home=None, app=None, display=None, service=None):
    """The end of a run outside a test case, in this order, each part where given: the home's processes
    killed, the program stopped, the display closed, the service stopped."""
    if home:
        kill_processes_of(home)
    if app:
        app.stop()
    if display:
        display.close()
    if service:
        service.stop()
