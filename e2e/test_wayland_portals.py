"""The real program through the desktop portals, as on GNOME and KDE Plasma, under a headless sway with a
native Wayland editor. The portal stand-in (tests/portal_standin.py --relay) plays the desktop's portals
on the session's own bus and, as a real portal does for its compositor, types through the compositor and
reads its clipboard. Ctrl+1 comes as the portal's Activated signal; the paste leaves the result on the
clipboard, since no portal tells which window has the focus.

And a compositor of the wlroots family whose portal binds global shortcuts (Hyprland's does): Ctrl+1
comes from the portal, and the copy, the keys and the paste stay with the compositor's own protocols."""
import json
import os
import time
import unittest

from harness import wait_until
from popup import layout
from service import page_said
from test_wayland import SENTENCE, WaylandBase
from wayland_harness import INPUT

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
STANDIN = os.path.join(TESTS, "portal_standin.py")
BUS_CONFIG = os.path.join(TESTS, "private_bus.conf.in")
CONTROL = ["--dest=org.quorvel.PortalStandIn", "/org/quorvel/PortalStandIn"]
# Debian's own Python has GLib's bindings; another one first on the PATH may not.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3"


class PortalStandInBase(WaylandBase):
    platform = "portals"  # QUORVEL_PLATFORM; None lets the program choose from the session

    def start_program(self):
        """Quorvel on a session bus of the session's own, with the stand-in as its portals and nothing
        else to start: no keyring, so a grant lasts this run."""
        s = self.session
        bus = os.path.join(self.home.runtime, "bus")
        config = os.path.join(self.home.root, "bus.conf")
        with open(BUS_CONFIG, encoding="utf-8") as template, open(config, "w", encoding="utf-8") as f:
            f.write(template.read().replace("@LISTEN@", f"unix:path={bus}")
                    .replace("@SERVICES@", os.path.join(self.home.root, "no-services")))
        s.start(["dbus-daemon", "--nofork", f"--config-file={config}"])
        wait_until(lambda: os.path.exists(bus), timeout=10, what="the session bus")
        s.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={bus}"
        s.start([PYTHON, STANDIN, "--relay", INPUT])
        wait_until(lambda: b"boolean true" in s.run(
            "dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.portal.Desktop"), timeout=10,
            what="the portal stand-in")
        if self.platform:
            s.env["QUORVEL_PLATFORM"] = self.platform
        self.q = s.quorvel()
        self.addCleanup(self.q.stop)
        self.q.wait_for("Global shortcut bound by the desktop portal | trigger=Ctrl+1", timeout=20)

    def control(self, method, *args):
        return self.session.run("dbus-send", "--session", "--print-reply", *CONTROL,
                                f"org.quorvel.PortalStandIn.{method}", *args).decode()

    def portal_report(self, method):
        printed = self.control(method)
        return json.loads(printed[printed.index('"') + 1:printed.rindex('"')])

    def portal_state(self):
        return self.portal_report("State")

    def capture(self):
        """Ctrl+1 as the desktop reports it: pressed, and let go 50 ms later."""
        shown = self.q.stdout().count("Popup shown")
        self.control("Activate", "string:rewrite-selection", "uint32:50")
        wait_until(lambda: self.q.stdout().count("Popup shown") > shown, timeout=10, what="the popup shown")


class WaylandPortalsTest(PortalStandInBase):
    def test_ctrl_1_captures_through_the_portal_and_the_result_stays_on_the_clipboard(self):
        s, q = self.session, self.q
        self.assertIn("Display backend: portals | reason=QUORVEL_PLATFORM=portals", self.messages())
        s.open_editor(os.path.join(self.home.root, "doc.txt"))
        s.type(SENTENCE)
        s.keys("ctrl+a")
        self.capture()
        self.assertIn(f"Clipboard captured | chars={len(SENTENCE.encode())}", self.messages())
        # The editor's copy was seen through the portal, and ended the wait for it.
        calls = [c["call"] for c in self.portal_report("Calls")]
        self.assertLess(calls.index("emit Clipboard.SelectionOwnerChanged"), calls.index("Clipboard.SelectionRead"))
        # The use's session is over: the desktop shows no indicator while Quorvel waits for the user.
        wait_until(lambda: not self.portal_state()["open_sessions"], timeout=5, what="the session closed")
        wait_until(lambda: page_said(q, "frontend.auth_context", "Stored token accepted"), timeout=30,
                   what="the rewrite screen")
        wait_until(lambda: s.focused_view() is None, timeout=5, what="the popup focused")

        expected = self.rewrite_directly(SENTENCE)
        time.sleep(0.3)  # the page takes the text in
        s.keys("ctrl+Return")
        wait_until(lambda: page_said(q, "frontend.main_page", "Default rewrite completed"), timeout=15, what="the rewrite")
        s.click(*layout(s, None).output_centre())
        wait_until(lambda: any("PASTE_TARGET_UNCONFIRMED" in m for m in self.messages()), timeout=10,
                   what="the paste left on the clipboard")
        self.assertEqual(s.clipboard(), expected)
        self.assertNotIn("Paste key chord sent", self.messages())

        # The next capture opens its session with the grant of the first: nobody is asked again.
        s.keys("Escape")
        wait_until(lambda: (s.focused_view() or (None,))[0] == "mousepad", timeout=5, what="the editor focused again")
        s.keys("ctrl+a")
        self.capture()
        state = self.portal_state()
        self.assertEqual(state["prompts"], 1)
        self.assertEqual(len(state["tokens"]), 1)


class WlrootsPortalShortcutTest(PortalStandInBase):
    platform = None

    def press_ctrl_1(self, hold_ms=300):
        self.capture()

    def test_ctrl_1_from_the_portal_round_trips_through_the_compositors_own_protocols(self):
        self.assertTrue(any(m.startswith("Display backend: wayland") for m in self.messages()), self.messages())
        self.round_trip()
        calls = [c["call"] for c in self.portal_report("Calls") if c["sender"]]  # ours, not the stand-in's own
        self.assertIn("GlobalShortcuts.BindShortcuts", calls)
        self.assertFalse([c for c in calls if "RemoteDesktop" in c or "Clipboard" in c], calls)


if __name__ == "__main__":
    unittest.main()
