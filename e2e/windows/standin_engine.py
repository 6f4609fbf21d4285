"""The update tests' side of the stand-in engine (tests/windows/standin): a prefix of their own with the
stand-in installed as the runtime, and the driver connection through which a test plays the page
(tests/windows/standin/driver.h: a line of JSON a command over loopback, the engine connecting to the
port QUORVEL_STANDIN_PORT names)."""
import ctypes
import fcntl
import json
import os
import socket
import struct
import subprocess

from installer_prefix import WINDOWS_BUILD, Prefix, wait_until

SOURCE = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# scripts/wine-standin.sh makes <folder>/wine-standin from <folder>/standin: given a folder of ours that
# sees the build's stand-in, it makes our prefix, apart from the one the popup's tests use.
RUNTIME_FOLDER = os.path.join(WINDOWS_BUILD, "installer-runtime")


def runtime_prefix():
    """A prefix of the update tests' own, with the stand-in installed as the WebView2 runtime."""
    os.makedirs(RUNTIME_FOLDER, exist_ok=True)
    link = os.path.join(RUNTIME_FOLDER, "standin")
    if not os.path.islink(link):
        os.symlink(os.path.join("..", "standin"), link)
    prefix = Prefix(os.path.join("installer-runtime", "wine-standin"))
    # Before the script's wineboot, which would start an installed program from the login entry.
    prefix.forget_installation()
    subprocess.run(["bash", os.path.join(SOURCE, "scripts", "wine-standin.sh"), RUNTIME_FOLDER], env=prefix.env,
                   check=True, stdout=subprocess.DEVNULL, timeout=180)
    return prefix


def own_loopback():
    """Moves this process, and what it starts, to a network of its own with only a loopback, so that the
    service can take the port the Windows build is made for (a test on the machine may hold it): as
    root, or where a user may make a namespace. False where neither works."""
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newnet, clone_newuser = 0x40000000, 0x10000000
    uid, gid = os.getuid(), os.getgid()
    if libc.unshare(clone_newnet) != 0:
        if libc.unshare(clone_newuser | clone_newnet) != 0:
            return False
        for name, text in (("setgroups", "deny"), ("uid_map", f"{uid} {uid} 1"), ("gid_map", f"{gid} {gid} 1")):
            with open(f"/proc/self/{name}", "w") as f:
                f.write(text)
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH22x", b"lo", 0)
        flags = struct.unpack("16sH22x", fcntl.ioctl(s, siocgifflags, request))[1]
        fcntl.ioctl(s, siocsifflags, struct.pack("16sH22x", b"lo", flags | iff_up))
    return True


class Engine:
    """The driver's listening end; each process whose engine starts connects to it once."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.file = None
        self.commands = 0
        self.calls = 0

    def close(self):
        if self.file:
            self.file.close()
        self.server.close()

    def accept(self, timeout=60):
        """The next engine's connection; its hello ({"hello": "standin", "pid": ...})."""
        if self.file:
            self.file.close()
        self.server.settimeout(timeout)
        connection, _ = self.server.accept()
        connection.settimeout(20)
        # The file holds the connection from here on; closing it closes both.
        self.file = connection.makefile("rwb")
        connection.close()
        return json.loads(self.file.readline())

    def command(self, cmd, **args):
        self.commands += 1
        self.file.write((json.dumps(dict(args, id=self.commands, cmd=cmd)) + "\n").encode())
        self.file.flush()
        reply = json.loads(self.file.readline())
        if not reply["ok"]:
            raise AssertionError(f"the engine refused {cmd}: {reply['error']}")
        return reply["result"]

    def page_loaded(self, timeout=60):
        def loaded():
            try:
                documents = self.command("documents")
            except AssertionError:  # no web view yet
                return None
            return documents and documents[0]["stage"] == "completed"
        wait_until(loaded, timeout=timeout, interval=0.1, what="the page loaded")

    def posted(self):
        return [json.loads(m["json"]) for m in self.command("posted")]

    def post(self, op, args):
        """A call as the page's script makes it, with its document's secret; its id."""
        self.calls += 1
        self.command("post", secret=True, text=json.dumps({"id": self.calls, "op": op, "args": args}))
        return self.calls

    def answer(self, call, timeout=60):
        """The host's answer to a call: {"id", "ok", "value" or "error"}."""
        def found():
            return next((m for m in self.posted() if m.get("id") == call), None)
        return wait_until(found, timeout=timeout, interval=0.1, what=f"the answer to call {call}")
