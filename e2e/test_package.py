"""The package as a user gets it: make package builds the .deb, which is unpacked into a throw-away root
and checked file by file, and the installed executable starts through its desktop entry's Exec line."""
import configparser
import os
import re
import shlex
import shutil
import subprocess
import xml.etree.ElementTree as ET

from harness import BUILD, DesktopTest

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Beside the main build, as make package puts it, so that the compiler cache's relative paths match.
PACKAGE_BUILD = os.path.abspath(BUILD).rstrip("/") + "-package"
ID = "com.quorvel.Quorvel"
# Not the development service's: the package must carry the service it was built for.
SERVICE_URL = "https://service.quorvel.invalid"
# A release key of nobody's (the one the release configure tests use), fixed so that a second run
# rebuilds nothing.
RELEASE_KEY = ("dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDEyMzQ1Njc4OUFCQ0RFRgpSV1R2emF1SlowVWpBUUVC"
               "QVFFQkFRRUJBUUVCQVFFQkFRRUJBUUVCQVFFQkFRRUJBUUVCQVFFQgo=")
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
FILE, EXECUTABLE_MODE, DIRECTORY = "-rw-r--r--", "-rwxr-xr-x", "drwxr-xr-x"
EXPECTED_FILES = {
    "./usr/bin/quorvel": EXECUTABLE_MODE,
    f"./usr/share/applications/{ID}.desktop": FILE,
    f"./usr/share/icons/hicolor/scalable/apps/{ID}.svg": FILE,
    f"./etc/xdg/autostart/{ID}.desktop": FILE,
    "./usr/share/doc/quorvel/release-notes.txt": FILE,
    **{f"./usr/share/icons/hicolor/{n}x{n}/apps/{ID}.png": FILE for n in ICON_SIZES},
}


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    return parser["Desktop Entry"]


def pixels(png):
    """(width, height, RGBA bytes) of a PNG, decoded by netpbm."""
    pam = subprocess.run(["pngtopam", "-alphapam", png], check=True, capture_output=True).stdout
    header, body = pam.split(b"ENDHDR\n", 1)
    fields = dict(line.split(b" ", 1) for line in header.splitlines()[1:])
    assert fields[b"DEPTH"] == b"4" and fields[b"MAXVAL"] == b"255", fields
    return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), body


class PackageTest(DesktopTest):
    def build_package(self):
        # The main build's warning switch too: the same compiler flags are what makes the cache hit.
        with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
            werror = re.search(r"^QUORVEL_WERROR:BOOL=(\w+)$", f.read(), re.M).group(1)
        env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
        out = run("make", "--no-print-directory", "-C", SOURCE, "package", f"BUILD={os.path.abspath(BUILD)}",
                  f"WERROR={werror}",
                  f"PACKAGE_BUILD={PACKAGE_BUILD}", f"SERVICE_URL={SERVICE_URL}",
                  f"UPDATER_PUBKEY={RELEASE_KEY}", "CA_FILE=", env=env)
        deb = out.strip().splitlines()[-1]
        self.assertRegex(os.path.basename(deb), r"^quorvel_[0-9.]+_[a-z0-9]+\.deb$")
        return deb if os.path.isabs(deb) else os.path.join(SOURCE, deb)

    def test_package_installs_its_files_and_starts_through_the_desktop_entry(self):
        deb = self.build_package()

        fields = {name: run("dpkg-deb", "-f", deb, name).strip() for name in ("Package", "Depends", "Description")}
        self.assertEqual(fields["Package"], "quorvel")
        # From the executable's libraries and from those of the web-view module it carries; the X11 and
        # the Wayland backend are both in every build.
        depends = [d.split()[0] for d in fields["Depends"].split(", ")]
        for library in ("libc6", "libgtk-3-0", "libcurl4", "libsodium23", "libwebkit2gtk-4.1-0", "libxcb-xtest0",
                        "libwayland-client0", "libgtk-layer-shell0"):
            self.assertIn(library, depends)
        self.assertIn("Ctrl+1", fields["Description"])

        # Exactly the installed files, root's, with a package's modes; the autostart entry is configuration.
        listing = {}
        for line in run("dpkg-deb", "-c", deb).splitlines():
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            if mode.startswith("d"):
                self.assertEqual(mode, DIRECTORY, line)
            else:
                listing[path] = mode
        self.assertEqual(listing, EXPECTED_FILES)
        self.assertEqual(run("dpkg-deb", "-I", deb, "conffiles").split(), [f"/etc/xdg/autostart/{ID}.desktop"])

        root = os.path.join(self.tmp, "root")
        run("dpkg-deb", "-x", deb, root)
        executable = os.path.join(root, "usr/bin/quorvel")
        with open(executable, "rb") as f:
            program = f.read()
        # Checked on the bytes, without printing them when a check fails.
        self.assertTrue(SERVICE_URL.encode() in program, "the package's service is built in")
        with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
            dev_key = re.search(r'set\(QUORVEL_UPDATER_PUBKEY "([^"]+)"', f.read()).group(1)
        self.assertFalse(dev_key.encode() in program, "the development updater key stays out of a release")
        with open(os.path.join(BUILD, "dev-ca", "ca.pem"), encoding="ascii") as f:
            dev_ca_line = f.read().splitlines()[5]  # a line of the certificate's own bytes
        self.assertFalse(dev_ca_line.encode() in program, "the development CA stays out of a release")
        self.assertFalse(b".debug_info" in program, "the executable is stripped")

        app = os.path.join(root, f"usr/share/applications/{ID}.desktop")
        autostart = os.path.join(root, f"etc/xdg/autostart/{ID}.desktop")
        for entry in (app, autostart):
            validated = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""), entry)
        app_entry, autostart_entry = desktop_entry(app), desktop_entry(autostart)
        self.assertEqual(app_entry["Icon"], ID)
        self.assertEqual(autostart_entry["Exec"], app_entry["Exec"])
        self.assertEqual(autostart_entry["X-GNOME-Autostart-enabled"], "true")
        self.assertLessEqual(int(autostart_entry["X-GNOME-Autostart-Delay"]), 10)

        # The icon: an SVG, and each PNG at its size, drawn from the logo: the rounded square's corners are
        # transparent, and inside it the 128 px icon stays close to the logo's own pixels.
        icons = os.path.join(root, "usr/share/icons/hicolor")
        svg = ET.parse(os.path.join(icons, f"scalable/apps/{ID}.svg")).getroot()
        self.assertEqual(svg.tag, "{http://www.w3.org/2000/svg}svg")
        for n in ICON_SIZES:
            width, height, rgba = pixels(os.path.join(icons, f"{n}x{n}/apps/{ID}.png"))
            self.assertEqual((width, height), (n, n))
            self.assertEqual(rgba[3], 0, f"{n} px: the corner is transparent")
        _, _, icon = pixels(os.path.join(icons, f"128x128/apps/{ID}.png"))
        _, _, logo = pixels(os.path.join(SOURCE, "ui/assets/Q_logo.png"))
        inside = [i for i in range(0, len(logo), 4) if icon[i + 3] == 255 and logo[i:i + 3] != b"\0\0\0"]
        self.assertGreater(len(inside), 128 * 128 * 9 // 10)
        difference = sum(abs(icon[i + c] - logo[i + c]) for i in inside for c in range(3)) / (3 * len(inside))
        self.assertLess(difference, 4.0, "the icon differs from the logo")

        # Started as the desktop starts it: the Exec line, with the package's bin folder on PATH.
        bin_dir = os.path.join(root, "usr/bin")
        command = shlex.split(app_entry["Exec"])
        command[0] = shutil.which(command[0], path=bin_dir)
        self.assertEqual(command[0], executable)
        self.assertEqual(shutil.which(app_entry["TryExec"], path=bin_dir), executable)
        q = self.start(executable=command, env={"PATH": bin_dir + os.pathsep + os.environ["PATH"]})
        q.wait_started()
        records = q.records()
        self.assertEqual(records.count(("INFO", "app", "Updates come from the package manager")), 1, records)
        self.assertEqual(records[-1], ("INFO", "app", "Global shortcut registered: Ctrl+1"))
