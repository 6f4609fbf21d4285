"""A headless Wayland desktop for end-to-end tests: sway with its headless backend, a native Wayland
editor, the user's keyboard and mouse (fixtures/wayland_input.cpp) and the real executable.

sway refuses to run as root, and the tests run as root in CI: then the session, its clients and Quorvel
run as an unprivileged user of their own (made once), each session with its own home, XDG folders and
runtime directory. As root the test also takes a network namespace of its own, so that the development
service it starts on the port the program is built for clashes with no other run on the machine.
"""
import ctypes
import os
import pwd
import shutil
import subprocess
import tempfile
import time

from harness import BUILD, EXECUTABLE, Home, Quorvel, wait_until

INPUT = os.environ.get("QUORVEL_WAYLAND_INPUT", os.path.join(BUILD, "quorvel-wayland-input"))
SLOW_COPY_EDITOR = os.environ.get("QUORVEL_SLOW_COPY_EDITOR", os.path.join(BUILD, "quorvel-slow-copy-editor"))
USER = "quorvel-e2e"
OUTPUT = (1280, 800)
# The popup's size; a layer surface without anchors is centred on the output.
POPUP = (400, 490)
CLONE_NEWNET = 0x40000000


def as_root():
    return os.geteuid() == 0


def own_network():
    """This process and what it starts from now on get a loopback of their own (root only); False where
    that cannot be had, and the shared one serves."""
    if not as_root():
        return False
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        return False
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    return True


def session_user():
    """(uid, gid) the session runs as: a user of its own when we are root, else ourselves."""
    if not as_root():
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(USER)
    except KeyError:
        subprocess.run(["useradd", "--create-home", "--shell", "/usr/sbin/nologin", USER], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        entry = pwd.getpwnam(USER)
    return entry.pw_uid, entry.pw_gid


def chown_tree(path, uid, gid):
    for folder, dirs, files in os.walk(path):
        os.chown(folder, uid, gid)
        for name in dirs + files:
            os.lchown(os.path.join(folder, name), uid, gid)


def read_ppm(data):
    """Rows of (r, g, b) of a binary PPM."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at:at + width * height * 3]
    return [[tuple(pixels[(r * width + c) * 3:(r * width + c) * 3 + 3]) for c in range(width)] for r in range(height)]


class WaylandSession:
    """sway on a headless output of OUTPUT, for one home; Ctrl+1 is bound to `quorvel --capture` as the
    README tells users. keyboard: the XKB layouts of the user's keyboard ("us", "us,ru")."""

    def __init__(self, home, layouts="us"):
        self.home = home
        self.uid, self.gid = session_user()
        chown_tree(home.root, self.uid, self.gid)
        os.chmod(home.root, 0o755)
        self.config = os.path.join(home.root, "sway.conf")
        with open(self.config, "w", encoding="utf-8") as f:
            f.write(f"output HEADLESS-1 resolution {OUTPUT[0]}x{OUTPUT[1]}\n"
                    "xwayland disable\n"
                    "focus_follows_mouse no\n"
                    f"bindsym ctrl+1 exec {EXECUTABLE} --capture\n")
        # Quorvel, the editor and the binding's launches all see the home's folders.
        self.env = {"HOME": home.root, "XDG_RUNTIME_DIR": home.runtime, "XDG_DATA_HOME": home.data,
                    "XDG_CONFIG_HOME": home.config, "XDG_CACHE_HOME": os.path.join(home.root, "cache"),
                    "TMPDIR": home.root, "PATH": "/usr/bin:/bin:/usr/sbin:/sbin", "LANG": "C.UTF-8",
                    "SHELL": "/bin/sh", "NO_AT_BRIDGE": "1", "GSETTINGS_BACKEND": "memory"}
        self.log = open(os.path.join(home.root, "sway.log"), "wb")
        self.clients = []
        self.sway = subprocess.Popen(
            self.run_as(["sway", "-c", self.config]), stdout=self.log, stderr=self.log,
            env=dict(self.env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman"))
        socket = wait_until(self._socket, timeout=20, what="sway's Wayland socket")
        self.env["WAYLAND_DISPLAY"] = socket
        self.env["SWAYSOCK"] = wait_until(lambda: self._runtime_file("sway-ipc."), timeout=10, what="sway's IPC socket")
        self.input = None

    def run_as(self, command):
        if not as_root():
            return command
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--init-groups", "--", *command]

    def _runtime_file(self, prefix):
        if self.sway.poll() is not None:
            raise AssertionError(f"sway ended with {self.sway.returncode}")
        for name in sorted(os.listdir(self.home.runtime)):
            if name.startswith(prefix) and not name.endswith(".lock"):
                return os.path.join(self.home.runtime, name)
        return None

    def _socket(self):
        path = self._runtime_file("wayland-")
        return os.path.basename(path) if path else None

    def start(self, command, env=None, **kwargs):
        proc = subprocess.Popen(self.run_as(command), env=dict(self.env, **(env or {})), **kwargs)
        self.clients.append(proc)
        return proc

    def run(self, *command, check=True, **kwargs):
        result = subprocess.run(self.run_as(list(command)), env=self.env, capture_output=True, timeout=10, **kwargs)
        if check and result.returncode != 0:
            raise AssertionError(f"{command} failed: {result.stderr!r}")
        return result.stdout

    # The user's keyboard and mouse.
    def keyboard(self, layouts="us"):
        """The keyboard (and pointer) of the session, made on first use with these layouts."""
        if self.input is None:
            self.input = self.start([INPUT, layouts], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            if self.input.stdout.readline().strip() != "ready":
                raise AssertionError("the input fixture did not start")
        return self

    def send(self, command):
        self.keyboard()
        self.input.stdin.write(command + "\n")
        self.input.stdin.flush()
        answer = self.input.stdout.readline().strip()
        if answer != "ok":
            raise AssertionError(f"{command!r}: {answer or 'no answer'}")

    def keys(self, *chords):
        self.send("key " + " ".join(chords))

    def type(self, text):
        self.send("type " + text)

    def click(self, x, y):
        self.move_pointer(x, y)
        self.send("click")

    def move_pointer(self, x, y):
        self.send(f"move {x} {y} {OUTPUT[0]} {OUTPUT[1]}")

    # What the session shows.
    def tree(self):
        import json
        return json.loads(self.run("swaymsg", "-t", "get_tree", "-r"))

    def focused_view(self):
        """(app_id, title) of the view with the keyboard focus, None while a layer surface has it."""
        stack = [self.tree()]
        while stack:
            node = stack.pop()
            if node.get("focused") and node.get("type") == "con":
                return node.get("app_id"), node.get("name")
            stack.extend(node.get("nodes", []) + node.get("floating_nodes", []))
        return None

    def geometry(self, popup=None):
        """The popup's place on the output (x, y, width, height)."""
        return (OUTPUT[0] - POPUP[0]) // 2, (OUTPUT[1] - POPUP[1]) // 2, *POPUP

    def pixels(self, x, y, width, height):
        return read_ppm(self.run("grim", "-t", "ppm", "-g", f"{x},{y} {width}x{height}", "-"))

    def screenshot(self, path):
        data = self.run("grim", "-")
        with open(path, "wb") as f:
            f.write(data)

    def clipboard(self):
        return self.run("wl-paste", "--no-newline", check=False).decode("utf-8", "replace")

    def open_editor(self, path):
        """mousepad on path, native on Wayland, focused."""
        self.start(["mousepad", "--disable-server", path], env={"GDK_BACKEND": "wayland"},
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: (self.focused_view() or (None,))[0] == "mousepad", timeout=20, what="the editor focused")

    def open_slow_copy_editor(self, text, delay_ms=300):
        """The editor whose copy lands delay_ms after Ctrl+C (fixtures/slow_copy_editor.cpp), focused."""
        self.start([SLOW_COPY_EDITOR, str(delay_ms), text], env={"GDK_BACKEND": "wayland"},
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: (self.focused_view() or (None, None))[1] == "slow copy editor", timeout=20,
                   what="the slow-copy editor focused")

    def quorvel(self, name="quorvel", args=()):
        """The program as the session's user, with standard output and error in the home."""
        return Quorvel(self, self.home, name, executable=self.run_as([EXECUTABLE, *args]))

    def close(self):
        """Every client, then sway: asked to end together, killed when they do not within 5 s."""
        for group in (self.clients, [self.sway]):
            running = [proc for proc in group if proc.poll() is None]
            for proc in running:
                proc.terminate()
            deadline = time.monotonic() + 5
            for proc in running:
                try:
                    proc.wait(max(deadline - time.monotonic(), 0))
                except subprocess.TimeoutExpired:
                    proc.kill()
        self.log.close()


class WaylandHome(Home):
    """A Home whose environment is the Wayland session's (Quorvel's class asks the home for it)."""

    def env(self, session):
        return dict(session.env)


def new_home(root, signed_in=False):
    return WaylandHome(tempfile.mkdtemp(prefix="quorvel-wl-", dir=root), signed_in)


def remove(path):
    shutil.rmtree(path, ignore_errors=True)


def settle(seconds=0.3):
    time.sleep(seconds)
