"""The real quorvel.exe under Wine, over the stand-in engine (tests/windows/standin), for end-to-end tests.

Each test gets its own display (harness.Display), its own Wine server on the stand-in's prefix (the
build's wine-standin, where scripts/wine-standin.sh installed the engine), the development service,
and the engine's driver connection. The Windows build reaches the service at the origin it was built
for, https://127.0.0.1:8443, which a test on the same machine may hold: where the system allows it,
the test takes a loopback of its own first (a network namespace), so that the port is its own.
"""
import ctypes
import fcntl
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from harness import BUILD, DevService, Display, Quorvel, wait_until  # noqa: E402

WINDOWS_BUILD = os.environ.get("QUORVEL_WINDOWS_BUILD", os.path.join(HERE, "..", "..", "build-windows"))
PREFIX = os.path.join(WINDOWS_BUILD, "wine-standin")
WINE_RUN = os.path.join(HERE, "..", "..", "scripts", "wine-run.sh")
EXECUTABLE = os.path.join(WINDOWS_BUILD, "quorvel.exe")
EDITOR = os.path.join(WINDOWS_BUILD, "tests", "editor_fixture.exe")
# The origin the Windows build was made for; the development service takes its port on loopback.
SERVICE = os.environ.get("QUORVEL_SERVICE_URL", "https://127.0.0.1:8443")
SERVICE_PORT = urllib.parse.urlsplit(SERVICE).port
WINE_ENV = {"WINEPREFIX": PREFIX, "WINEARCH": "win64", "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}


def private_loopback():
    """Moves this process, and all it starts, to a network of its own with only a loopback: as root, or
    as anyone where the system lets a user make a namespace of their own. False where neither works."""
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newnet, clone_newuser = 0x40000000, 0x10000000
    uid, gid = os.getuid(), os.getgid()
    if libc.unshare(clone_newnet) != 0:
        if libc.unshare(clone_newuser | clone_newnet) != 0:
            return False
        # The same ids inside, so that the files and Wine's server folder stay this user's.
        for name, text in (("setgroups", "deny"), ("uid_map", f"{uid} {uid} 1"), ("gid_map", f"{gid} {gid} 1")):
            with open(f"/proc/self/{name}", "w") as f:
                f.write(text)
    # The new network's loopback starts down.
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH22x", b"lo", 0)
        flags = struct.unpack("16sH22x", fcntl.ioctl(s, siocgifflags, request))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sH22x", b"lo", flags | iff_up))
    return True


def windows_path(path):
    """Wine's name for a path of this system: drive Z: is its root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Engine:
    """The test's end of the stand-in engine's driver (tests/windows/standin/driver.h): the engine in the
    program connects to the port this listens on, named in QUORVEL_STANDIN_PORT."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.file = None
        self.calls = 0
        self.page_calls = 0

    def accept(self, timeout=60):
        self.server.settimeout(timeout)
        connection, _ = self.server.accept()
        connection.settimeout(20)
        self.file = connection.makefile("rwb")
        return json.loads(self.file.readline())

    def call(self, cmd, **args):
        self.calls += 1
        self.file.write((json.dumps(dict(args, id=self.calls, cmd=cmd)) + "\n").encode())
        self.file.flush()
        reply = json.loads(self.file.readline())
        if not reply["ok"]:
            raise AssertionError(f"the engine refused {cmd} {args}: {reply['error']}")
        return reply["result"]

    def until(self, cmd, accept, timeout=15, what=None, **args):
        last = {}

        def check():
            last["result"] = self.call(cmd, **args)
            return accept(last["result"])
        try:
            wait_until(check, timeout=timeout, interval=0.05, what=what or cmd)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; last answer {json.dumps(last.get('result'))[:2000]}") from None
        return last["result"]

    def view(self):
        return self.call("state")["view"]

    def page_loaded(self, timeout=15):
        """The first document, once it has loaded. The engine knows of no document before the host has
        made its web view, and says so."""
        wait_until(self.view, timeout=timeout, interval=0.05, what="the web view")
        return self.until("documents", lambda d: d and d[0]["stage"] == "completed", timeout=timeout,
                          what="the page loaded")[0]

    def answers(self):
        """The host's answers to the page's calls, by call id."""
        found = {}
        for message in self.call("posted"):
            value = json.loads(message["json"])
            if "id" in value:
                found[value["id"]] = value
        return found

    def page_call(self, op, args=None, timeout=15):
        """A call as the page's script makes it, with its document's secret; the host's answer."""
        self.page_calls += 1
        n = self.page_calls
        self.call("post", secret=True, text=json.dumps({"id": n, "op": op, "args": args or {}}))
        return self.until("posted", lambda _: n in self.answers(), timeout=timeout, what=f"the answer to {op}") \
            and self.answers()[n]

    def events(self, name):
        """The payloads of the events of this name the host posted to the page."""
        payloads = []
        for message in self.call("posted"):
            value = json.loads(message["json"])
            if value.get("event") == name:
                payloads.append(value["payload"])
        return payloads


class Editor:
    """The Win32 editor fixture (tests/windows/editor_fixture.cpp): its text, all selected, and its state."""

    def __init__(self, session, text):
        self.state_file = os.path.join(session.tmp, "editor.json")
        self.proc = session.wine(EDITOR, windows_path(self.state_file), text)
        session.clients.append(self.proc)

    def state(self):
        try:
            with open(self.state_file, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def wait(self, predicate, what, timeout=15):
        return wait_until(lambda: (s := self.state()) is not None and predicate(s) and s, timeout=timeout, what=what)


class Program(Quorvel):
    """A Windows program of the session with its standard output and error in files: quorvel.exe's
    output is its log, read as on Linux."""

    def __init__(self, session, name, *command, env=None):  # pylint: disable=super-init-not-called
        self.stdout_path = os.path.join(session.tmp, name + ".out")
        self.stderr_path = os.path.join(session.tmp, name + ".err")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = session.wine(*command, env=env, stdout=out, stderr=err)


class WineSession:
    """A display, a Wine server of the test's own on the stand-in's prefix, the development service and
    quorvel.exe; close() ends them all."""

    def __init__(self, tmp):
        for path in (EXECUTABLE, EDITOR, os.path.join(PREFIX, "system.reg")):
            if not os.path.exists(path):
                raise AssertionError(f"{path} is missing: build the Windows tests and install the stand-in first")
        if not os.path.exists(os.path.join(BUILD, "dev-service", "src", "main.js")):
            raise AssertionError(f"no development service in {BUILD}: the Linux build (make build) makes it")
        self.tmp = tmp
        self.clients = []
        self.display = Display()
        self.env = dict(self.display.env, **WINE_ENV)
        self.kill_server()  # a server of another display or network must not serve this test
        self.clear_user_data()
        self.service = self.start_service()
        self.engine = Engine()
        self.quorvel = None

    def start_service(self):
        # The Windows build's development CA and the certificate made with it, which names 127.0.0.1
        # as a DNS name too, as the Windows build's libcurl (Schannel) needs (scripts/dev-ca.sh).
        args = ["--tls-dir", os.path.join(WINDOWS_BUILD, "dev-ca")]
        return wait_until(lambda: self._try_service(args), timeout=90, interval=1,
                          what=f"port {SERVICE_PORT} to be free for the service")

    @staticmethod
    def _try_service(args):
        try:
            return DevService(port=SERVICE_PORT, extra_args=args)
        except AssertionError:
            return None

    def token_pair(self, device_id):
        """A pair the service accepts for this device, from its control interface, as a sign-in leaves it."""
        request = urllib.request.Request(self.service.origin + "/__control/token", method="POST",
                                         data=json.dumps({"deviceId": device_id}).encode(),
                                         headers={"Content-Type": "application/json"})
        trust = ssl.create_default_context(cafile=os.path.join(WINDOWS_BUILD, "dev-ca", "ca.pem"))
        with urllib.request.urlopen(request, context=trust, timeout=10) as answer:
            return json.loads(answer.read())

    def wine(self, program, *args, env=None, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT):
        # The display's environment, not a home of the test's: Wine finds its server through the
        # temporary folder, and every program of the session must reach the same one.
        return subprocess.Popen([WINE_RUN, PREFIX, program, *args], env=dict(self.env, **(env or {})),
                                stdout=stdout, stderr=stderr, cwd=self.tmp)

    def start_quorvel(self, name="quorvel"):
        """quorvel.exe with the engine's driver port."""
        q = Program(self, name, EXECUTABLE, env={"QUORVEL_STANDIN_PORT": str(self.engine.port)})
        self.clients.append(q.proc)
        if self.quorvel is None:
            self.quorvel = q
        return q

    def user_folder(self, *parts):
        users = os.path.join(PREFIX, "drive_c", "users")
        name = next(n for n in sorted(os.listdir(users)) if n != "Public")
        return os.path.join(users, name, *parts)

    def clear_user_data(self):
        for kind in ("Roaming", "Local"):
            folder = self.user_folder("AppData", kind, "com.quorvel.desktop")
            subprocess.run(["rm", "-rf", folder], check=False)

    def kill_server(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=False)
        subprocess.run(["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=False, timeout=30)

    def close(self):
        self.kill_server()
        for proc in self.clients:
            if proc.poll() is None:
                proc.kill()
        self.service.stop()
        self.display.close()
