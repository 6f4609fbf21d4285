#!/usr/bin/env python3
"""A stand-in for the desktop portals, for Quorvel's tests only: it is never part of the program.

It owns org.freedesktop.portal.Desktop on a private session bus and serves, at
/org/freedesktop/portal/desktop, what Quorvel asks of the portals: org.freedesktop.portal.RemoteDesktop
(sessions, devices, the keyboard), org.freedesktop.portal.Clipboard inside those sessions (the request,
the owner-change signal, the read), org.freedesktop.portal.GlobalShortcuts (sessions, binding,
activation) and org.freedesktop.host.portal.Registry, with the Request and Session objects they make.
Each behaviour follows the portals' public documentation and says which part of it.

What a real desktop decides through its user (the answers to its dialogs) and what other applications do
(a copy on Ctrl+C, a press of the bound shortcut) a test sets or does through org.quorvel.PortalStandIn,
which also reports what was asked (Calls, State). With --relay INPUT the stand-in is the portal of a
running Wayland session instead, as a real portal is its compositor's: the keys go to the compositor
through the end-to-end tests' input fixture (INPUT), and the clipboard is the session's, watched and read
with wl-paste. The pointer, touch, screen-cast and the clipboard's
write side (SetSelection, SelectionWrite, SelectionWriteDone, SelectionTransfer) are left out: Quorvel
does not use them.
"""
import argparse
import json
import os
import secrets
import subprocess
import sys
import threading

from gi.repository import Gio, GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
CONTROL_NAME = "org.quorvel.PortalStandIn"
CONTROL_PATH = "/org/quorvel/PortalStandIn"

REMOTE = "org.freedesktop.portal.RemoteDesktop"
CLIPBOARD = "org.freedesktop.portal.Clipboard"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REGISTRY = "org.freedesktop.host.portal.Registry"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"

# RemoteDesktop: AvailableDeviceTypes, "1: KEYBOARD, 2: POINTER, 4: TOUCHSCREEN".
KEYBOARD, POINTER, TOUCHSCREEN = 1, 2, 4
# The keys of the application the stand-in plays: evdev codes and key symbols.
KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_C = 29, 97, 46
XK_CONTROL_L, XK_CONTROL_R, XK_C, XK_c = 0xFFE3, 0xFFE4, 0x43, 0x63
TEXT_MIMES = ["text/plain;charset=utf-8", "text/plain", "UTF8_STRING"]

def method(name, ins=(), outs=()):
    args = [f'<arg type="{t}" direction="in"/>' for t in ins] + [f'<arg type="{t}" direction="out"/>' for t in outs]
    return f'<method name="{name}">{"".join(args)}</method>'


def signal(name, args):
    typed = "".join(f'<arg type="{t}"/>' for t in args)
    return f'<signal name="{name}">{typed}</signal>'


def interface(name, *members):
    """Every portal interface has "at least one version property"."""
    return (f'<node><interface name="{name}">{"".join(members)}'
            '<property name="version" type="u" access="read"/></interface></node>')


ON_SESSION = ("o", "a{sv}")
INTERFACES = {
    REMOTE: interface(REMOTE, method("CreateSession", ["a{sv}"], ["o"]), method("SelectDevices", ON_SESSION, ["o"]),
                      method("Start", ["o", "s", "a{sv}"], ["o"]),
                      method("NotifyKeyboardKeycode", [*ON_SESSION, "i", "u"]),
                      method("NotifyKeyboardKeysym", [*ON_SESSION, "i", "u"]),
                      '<property name="AvailableDeviceTypes" type="u" access="read"/>'),
    CLIPBOARD: interface(CLIPBOARD, method("RequestClipboard", ON_SESSION), method("SelectionRead", ["o", "s"], ["h"]),
                         signal("SelectionOwnerChanged", ON_SESSION)),
    SHORTCUTS: interface(SHORTCUTS, method("CreateSession", ["a{sv}"], ["o"]),
                         method("BindShortcuts", ["o", "a(sa{sv})", "s", "a{sv}"], ["o"]),
                         method("ListShortcuts", ON_SESSION, ["o"]),
                         signal("Activated", ["o", "s", "t", "a{sv}"]), signal("Deactivated", ["o", "s", "t", "a{sv}"])),
    REGISTRY: interface(REGISTRY, method("Register", ["s", "a{sv}"])),
}
REQUEST_XML = f'<node><interface name="{REQUEST}">{method("Close")}{signal("Response", ["u", "a{sv}"])}</interface></node>'
SESSION_XML = interface(SESSION, method("Close"), signal("Closed", ["a{sv}"]))
CONTROL_XML = (f'<node><interface name="{CONTROL_NAME}">'
               f'{method("Configure", ["a{sv}"])}{method("Reset")}{method("Copy", ["s"])}{method("Activate", ["s", "u"])}'
               f'{method("CloseSessions")}{method("RevokeGrants")}{method("Calls", outs=["s"])}{method("State", outs=["s"])}'
               '</interface></node>')

DEFAULTS = {
    # What the user answers in the remote-desktop dialog: "allow", "cancel" (response 1) or "other" (2).
    "answer": "allow",
    "share_clipboard": True,
    # What the user does with the shortcut dialog: "allow", "cancel" (1), or "none" (bound nothing).
    "bind": "allow",
    "trigger": "Ctrl+1",
    # What Activated's options carry for the program to take the focus with, if anything.
    "activation_token": "",
    "dialog_delay_ms": 0,
    # The focused application: what it copies on Ctrl+C (none: nothing), and how long that takes.
    "copy_text": None,
    "copy_delay_ms": 0,
    # The interfaces offered and their versions; 0 leaves one out.
    "remote_version": 2,
    "clipboard_version": 1,
    "shortcuts_version": 1,
    "registry_version": 1,
}


class PortalError(Exception):
    def __init__(self, name, text):
        super().__init__(text)
        self.name = name


def not_allowed(text):
    return PortalError("org.freedesktop.portal.Error.NotAllowed", text)


def invalid(text):
    return PortalError("org.freedesktop.portal.Error.InvalidArgument", text)


def sender_element(sender):
    """Request and Session handles: "SENDER is the caller's unique name, with the initial ':' removed
    and all '.' replaced by '_'"."""
    return sender[1:].replace(".", "_")


def valid_token(token):
    """handle_token and session_handle_token "Must be a valid object path element"."""
    return bool(token) and all(c.isalnum() or c == "_" for c in token)


def plain(variant):
    return variant.unpack() if isinstance(variant, GLib.Variant) else variant


class Session:
    def __init__(self, path, owner, kind):
        self.path, self.owner, self.kind = path, owner, kind
        self.state = "created"
        self.types = KEYBOARD | POINTER | TOUCHSCREEN
        self.persist_mode = 0
        self.restored = None  # the grant a restore token brought back
        self.clipboard_requested = False
        self.clipboard_enabled = False
        self.devices = 0
        self.shortcuts = {}  # as the application described them
        self.bound = set()   # those the user gave a trigger
        self.registration = None


# The fixture's names of the keys Quorvel sends by their evdev codes.
EVDEV_NAMES = {29: "Control_L", 97: "Control_R", 42: "Shift_L", 46: "c", 47: "v", 110: "Insert"}


class Relay:
    """The compositor's side of a real session: its keyboard, through the input fixture, and its
    clipboard through wl-paste."""

    def __init__(self, fixture, on_owner_change):
        self.keys = subprocess.Popen([fixture, "us"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.keys.stdout.readline().strip() != "ready":
            sys.exit("the input fixture did not start")
        # One line for each new selection (and one for what is there when it starts, before any session).
        self.watch = subprocess.Popen(["wl-paste", "--watch", "echo", "changed"], stdout=subprocess.PIPE, text=True)

        def watch():
            for _ in self.watch.stdout:
                GLib.idle_add(lambda: on_owner_change() and False)
        threading.Thread(target=watch, daemon=True).start()

    def key(self, name, state):
        self.keys.stdin.write(f"{'down' if state else 'up'} {name}\n")
        self.keys.stdin.flush()
        answer = self.keys.stdout.readline().strip()
        if answer != "ok":
            raise invalid(f"the compositor took no key {name}: {answer}")

    def read(self, mime_type):
        """A pipe the session's clipboard owner writes into, as the portal's SelectionRead gives."""
        read_end, write_end = os.pipe()
        subprocess.Popen(["wl-paste", "--no-newline", "--type", mime_type], stdout=write_end, stderr=subprocess.DEVNULL)
        os.close(write_end)
        return read_end


class StandIn:
    def __init__(self, bus, relay=None):
        self.bus = bus
        self.relay = Relay(relay, lambda: self.owner_changed(None)) if relay else None
        self.portal_ids = {}
        self.reset()
        self.control_id = bus.register_object(CONTROL_PATH, Gio.DBusNodeInfo.new_for_xml(CONTROL_XML).interfaces[0],
                                              self.on_control, None, None)

    # ---- the test's side ----

    def reset(self):
        for session in list(getattr(self, "sessions", {}).values()):
            self.end_session(session, signal=False)
        for request in list(getattr(self, "requests", {}).values()):
            self.bus.unregister_object(request["id"])
        self.config = dict(DEFAULTS)
        self.sessions, self.requests = {}, {}
        self.calls, self.tokens = [], {}
        self.prompts, self.registered, self.clipboard, self.held = 0, [], None, set()
        self.offer_interfaces()

    def offer_interfaces(self):
        for registration in self.portal_ids.values():
            self.bus.unregister_object(registration)
        self.portal_ids = {}
        versions = {REMOTE: "remote_version", CLIPBOARD: "clipboard_version", SHORTCUTS: "shortcuts_version",
                    REGISTRY: "registry_version"}
        for interface, key in versions.items():
            if self.config[key]:
                info = Gio.DBusNodeInfo.new_for_xml(INTERFACES[interface]).interfaces[0]
                self.portal_ids[interface] = self.bus.register_object(
                    PORTAL_PATH, info, self.on_portal_call, self.on_portal_property, None)

    def on_control(self, connection, sender, path, interface, method, params, invocation):
        args = params.unpack()
        if method == "Configure":
            self.config.update(args[0])
            self.offer_interfaces()
        elif method == "Reset":
            self.reset()
        elif method == "Copy":
            self.app_copies(args[0])
        elif method == "Activate":
            self.press_shortcut(*args)
        elif method == "CloseSessions":
            for session in list(self.sessions.values()):
                self.end_session(session, signal=True)
        elif method == "RevokeGrants":
            self.tokens.clear()
        elif method == "Calls":
            return invocation.return_value(GLib.Variant("(s)", (json.dumps(self.calls),)))
        elif method == "State":
            state = {
                # The remote-desktop sessions open now; a shortcut session lasts as long as its program.
                "open_sessions": [s.path for s in self.sessions.values() if s.kind == "remote"],
                "open_requests": len(self.requests),
                "prompts": self.prompts,
                "tokens": sorted(self.tokens),
                "registered": self.registered,
                "shortcuts": {p: s.shortcuts for p, s in self.sessions.items() if s.kind == "shortcuts"},
                "clipboard": self.clipboard,
            }
            return invocation.return_value(GLib.Variant("(s)", (json.dumps(state),)))
        invocation.return_value(None)

    # ---- the portal's side ----

    def on_portal_property(self, connection, sender, path, interface, name):
        # Every portal interface has "at least one version property".
        if name == "version":
            key = {REMOTE: "remote_version", CLIPBOARD: "clipboard_version", SHORTCUTS: "shortcuts_version",
                   REGISTRY: "registry_version"}[interface]
            return GLib.Variant("u", self.config[key])
        if name == "AvailableDeviceTypes":
            return GLib.Variant("u", KEYBOARD | POINTER)
        return None

    def on_portal_call(self, connection, sender, path, interface, method, params, invocation):
        args = [plain(a) for a in params.unpack()] if params is not None else []
        self.calls.append({"sender": sender, "call": f"{interface.rsplit('.', 1)[1]}.{method}", "args": args})
        try:
            handler = getattr(self, f"{interface.rsplit('.', 1)[1]}_{method}")
            reply = handler(sender, invocation, *args)
            if reply is not None:
                invocation.return_value(reply)
        except PortalError as error:
            invocation.return_dbus_error(error.name, str(error))

    def session_of(self, sender, path, kind):
        """"All sessions are bound to the application that created them": another sender is refused."""
        session = self.sessions.get(path)
        if session is None or session.kind != kind:
            raise invalid(f"no such session {path}")
        if session.owner != sender:
            raise not_allowed("the session belongs to another application")
        return session

    def new_request(self, sender, options):
        """Request objects live at /org/freedesktop/portal/desktop/request/SENDER/TOKEN, TOKEN being the
        caller's handle_token, so that it can subscribe to Response before it calls."""
        token = options.get("handle_token", f"t{secrets.token_hex(4)}")
        if not valid_token(token):
            raise invalid("handle_token is not a valid object path element")
        path = f"{PORTAL_PATH}/request/{sender_element(sender)}/{token}"
        if path in self.requests:
            raise invalid("a request with this handle_token is under way")

        def on_request(connection, caller, _path, _interface, method, _params, invocation):
            # Request.Close: "The application can abort the interaction"; no Response follows.
            if caller == sender and method == "Close":
                self.calls.append({"sender": caller, "call": "Request.Close", "args": [path]})
                self.drop_request(path)
            invocation.return_value(None)

        registration = self.bus.register_object(path, Gio.DBusNodeInfo.new_for_xml(REQUEST_XML).interfaces[0],
                                                on_request, None, None)
        self.requests[path] = {"id": registration, "sender": sender}
        return path

    def drop_request(self, path):
        request = self.requests.pop(path, None)
        if request:
            self.bus.unregister_object(request["id"])

    def respond(self, path, code, results, delay_ms=0):
        """"The portal indicates that a portal request interaction is over by emitting the Response
        signal on the Request object", then the object goes."""
        def emit():
            request = self.requests.get(path)
            if request is None:
                return False  # closed by the application meanwhile
            self.bus.emit_signal(request["sender"], path, REQUEST, "Response",
                                 GLib.Variant("(ua{sv})", (code, results)))
            self.drop_request(path)
            return False
        GLib.timeout_add(delay_ms, emit) if delay_ms else GLib.idle_add(emit)

    def new_session(self, sender, options, kind):
        token = options.get("session_handle_token", f"s{secrets.token_hex(4)}")
        if not valid_token(token):
            raise invalid("session_handle_token is not a valid object path element")
        path = f"{PORTAL_PATH}/session/{sender_element(sender)}/{token}"
        session = Session(path, sender, kind)

        def on_session(connection, caller, _path, _interface, method, _params, invocation):
            if caller != sender:
                return invocation.return_dbus_error("org.freedesktop.portal.Error.NotAllowed", "not your session")
            self.calls.append({"sender": caller, "call": "Session.Close", "args": [path]})
            self.end_session(session, signal=False)
            invocation.return_value(None)

        session.registration = self.bus.register_object(
            path, Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0], on_session,
            lambda *_: GLib.Variant("u", 1), None)
        self.sessions[path] = session
        return session

    def end_session(self, session, signal):
        """Session.Close "Closes the portal session ... and ends all related user interaction"; a session
        the portal ends itself says so with the Closed signal."""
        if self.sessions.pop(session.path, None) is None:
            return
        if signal:
            self.bus.emit_signal(session.owner, session.path, SESSION, "Closed", GLib.Variant("(a{sv})", ({},)))
        self.bus.unregister_object(session.registration)

    # RemoteDesktop.CreateSession: results "session_handle o".
    def RemoteDesktop_CreateSession(self, sender, invocation, options):
        request = self.new_request(sender, options)
        session = self.new_session(sender, options, "remote")
        self.respond(request, 0, {"session_handle": GLib.Variant("o", session.path)})
        return GLib.Variant("(o)", (request,))

    # RemoteDesktop.SelectDevices: types, restore_token, persist_mode. "The restore token is invalidated
    # after using it once"; one that cannot be restored "is ignored and the user will be prompted".
    def RemoteDesktop_SelectDevices(self, sender, invocation, path, options):
        session = self.session_of(sender, path, "remote")
        if session.state != "created":
            raise not_allowed("devices are selected once, before the session starts")
        request = self.new_request(sender, options)
        session.types = options.get("types", KEYBOARD | POINTER | TOUCHSCREEN)
        session.persist_mode = options.get("persist_mode", 0)
        session.restored = self.tokens.pop(options.get("restore_token", ""), None)
        session.state = "selected"
        self.respond(request, 0, {})
        return GLib.Variant("(o)", (request,))

    # Clipboard.RequestClipboard: "This request must be made before the session starts."
    def Clipboard_RequestClipboard(self, sender, invocation, path, options):
        session = self.session_of(sender, path, "remote")
        if session.state == "started":
            raise not_allowed("the clipboard is requested before the session starts")
        session.clipboard_requested = True
        return GLib.Variant("()", ())

    # RemoteDesktop.Start: "This will typically result in the portal presenting a dialog"; results
    # devices, clipboard_enabled and, where persistence was asked, a single-use restore_token.
    def RemoteDesktop_Start(self, sender, invocation, path, parent_window, options):
        session = self.session_of(sender, path, "remote")
        if session.state != "selected":
            raise not_allowed("the session starts once, after its devices are selected")
        request = self.new_request(sender, options)
        if session.restored is None:
            self.prompts += 1
            answer = self.config["answer"]
            if answer != "allow":
                self.end_session(session, signal=False)
                self.respond(request, 1 if answer == "cancel" else 2, {}, self.config["dialog_delay_ms"])
                return GLib.Variant("(o)", (request,))
            grant = {"devices": session.types & (KEYBOARD | POINTER), "clipboard": self.config["share_clipboard"]}
        else:
            grant = session.restored
        session.state = "started"
        session.devices = grant["devices"]
        session.clipboard_enabled = session.clipboard_requested and grant["clipboard"]
        results = {"devices": GLib.Variant("u", session.devices),
                   "clipboard_enabled": GLib.Variant("b", session.clipboard_enabled)}
        if session.persist_mode in (1, 2):
            token = secrets.token_urlsafe(12)
            self.tokens[token] = grant
            results["restore_token"] = GLib.Variant("s", token)
        self.respond(request, 0, results, 0 if session.restored else self.config["dialog_delay_ms"])
        return GLib.Variant("(o)", (request,))

    def keyboard_session(self, sender, path):
        """NotifyKeyboard*: "May only be called if KEYBOARD access was provided after starting the session"."""
        session = self.session_of(sender, path, "remote")
        if session.state != "started" or not session.devices & KEYBOARD:
            raise not_allowed("no keyboard access in this session")
        return session

    def RemoteDesktop_NotifyKeyboardKeycode(self, sender, invocation, path, options, keycode, state):
        self.keyboard_session(sender, path)
        if self.relay:
            self.relay.key(EVDEV_NAMES.get(keycode, f"unknown-{keycode}"), state)
            return GLib.Variant("()", ())
        self.app_sees_key(("code", keycode), state, keycode in (KEY_LEFTCTRL, KEY_RIGHTCTRL), keycode == KEY_C)
        return GLib.Variant("()", ())

    def RemoteDesktop_NotifyKeyboardKeysym(self, sender, invocation, path, options, keysym, state):
        self.keyboard_session(sender, path)
        if self.relay:
            self.relay.key(f"0x{keysym:x}", state)
            return GLib.Variant("()", ())
        self.app_sees_key(("sym", keysym), state, keysym in (XK_CONTROL_L, XK_CONTROL_R), keysym in (XK_c, XK_C))
        return GLib.Variant("()", ())

    # Clipboard.SelectionRead: "Transfer the clipboard content given the specified mime type to the
    # method caller via a file descriptor ... the callee that creates the file descriptor. May only be
    # called if clipboard access was given after starting the session."
    def Clipboard_SelectionRead(self, sender, invocation, path, mime_type):
        session = self.session_of(sender, path, "remote")
        if not session.clipboard_enabled:
            raise not_allowed("no clipboard access in this session")
        if self.relay:
            return self.give_fd(invocation, self.relay.read(mime_type))
        if self.clipboard is None or mime_type not in TEXT_MIMES:
            raise invalid(f"the clipboard holds nothing of type {mime_type}")
        read_end, write_end = os.pipe()
        data = self.clipboard.encode("utf-8")

        def write():
            with os.fdopen(write_end, "wb") as pipe:
                pipe.write(data)
        threading.Thread(target=write, daemon=True).start()
        return self.give_fd(invocation, read_end)

    @staticmethod
    def give_fd(invocation, fd):
        fds = Gio.UnixFDList.new()
        index = fds.append(fd)
        os.close(fd)
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (index,)), fds)

    # GlobalShortcuts.CreateSession: results "session_handle (s)", "erroneously implemented as s".
    def GlobalShortcuts_CreateSession(self, sender, invocation, options):
        request = self.new_request(sender, options)
        session = self.new_session(sender, options, "shortcuts")
        self.respond(request, 0, {"session_handle": GLib.Variant("s", session.path)})
        return GLib.Variant("(o)", (request,))

    # GlobalShortcuts.BindShortcuts: "typically result the portal presenting a dialog"; "An application
    # can only attempt bind shortcuts of a session once"; results "shortcuts": those bound, each with its
    # description and trigger_description.
    def GlobalShortcuts_BindShortcuts(self, sender, invocation, path, shortcuts, parent_window, options):
        session = self.session_of(sender, path, "shortcuts")
        if session.state != "created":
            raise not_allowed("shortcuts of a session are bound once")
        session.state = "bound"
        request = self.new_request(sender, options)
        answer = self.config["bind"]
        if answer == "cancel":
            self.respond(request, 1, {}, self.config["dialog_delay_ms"])
            return GLib.Variant("(o)", (request,))
        bound = []
        for shortcut_id, properties in shortcuts:
            session.shortcuts[shortcut_id] = dict(properties)
            if answer == "allow":
                session.bound.add(shortcut_id)
                bound.append((shortcut_id, {"description": GLib.Variant("s", properties.get("description", "")),
                                            "trigger_description": GLib.Variant("s", self.config["trigger"])}))
        self.respond(request, 0, {"shortcuts": GLib.Variant("a(sa{sv})", bound)}, self.config["dialog_delay_ms"])
        return GLib.Variant("(o)", (request,))

    def GlobalShortcuts_ListShortcuts(self, sender, invocation, path, options):
        session = self.session_of(sender, path, "shortcuts")
        request = self.new_request(sender, options)
        listed = [(i, {"description": GLib.Variant("s", p.get("description", "")),
                       "trigger_description": GLib.Variant("s", self.config["trigger"])})
                  for i, p in session.shortcuts.items()]
        self.respond(request, 0, {"shortcuts": GLib.Variant("a(sa{sv})", listed)})
        return GLib.Variant("(o)", (request,))

    # Registry.Register: "Registering can only done at most once"; "must be done before any portal
    # method call".
    def Registry_Register(self, sender, invocation, app_id, options):
        if any(c["sender"] == sender for c in self.calls[:-1]):
            raise not_allowed("Register comes before any other portal call, once")
        self.registered.append(app_id)
        return GLib.Variant("()", ())

    # ---- what other programs and the user do ----

    def app_sees_key(self, key, state, is_control, is_c):
        """The focused application: Control held and C pressed is its copy, which takes the clipboard."""
        if state:
            self.held.add(key)
        else:
            self.held.discard(key)
        control_down = any(k in self.held for k in (("code", KEY_LEFTCTRL), ("code", KEY_RIGHTCTRL),
                                                    ("sym", XK_CONTROL_L), ("sym", XK_CONTROL_R)))
        if state and is_c and control_down and self.config["copy_text"] is not None:
            text = self.config["copy_text"]
            GLib.timeout_add(self.config["copy_delay_ms"], lambda: self.app_copies(text) and False)

    def app_copies(self, text):
        self.clipboard = text
        return self.owner_changed(text)

    def owner_changed(self, text):
        """SelectionOwnerChanged "Notifies the session that the clipboard selection has changed", with
        mime_types and session_is_owner; "only ... if clipboard access was given"."""
        for session in self.sessions.values():
            if session.kind == "remote" and session.clipboard_enabled:
                self.calls.append({"sender": None, "call": "emit Clipboard.SelectionOwnerChanged", "args": [session.path]})
                self.bus.emit_signal(session.owner, PORTAL_PATH, CLIPBOARD, "SelectionOwnerChanged",
                                     GLib.Variant("(oa{sv})", (session.path, {
                                         "mime_types": GLib.Variant("as", TEXT_MIMES),
                                         "session_is_owner": GLib.Variant("b", False)})))
        return True

    def press_shortcut(self, shortcut_id, hold_ms):
        """Activated "Notifies about a shortcut becoming active"; Deactivated "that a shortcut is not active
        anymore" (never, for a hold of 0). Sent to the session whose shortcut has a trigger: one the user
        left without a key is never pressed."""
        for session in self.sessions.values():
            if session.kind == "shortcuts" and shortcut_id in session.bound:
                stamp = GLib.get_monotonic_time() // 1000
                # Its options may carry an "activation_token" (s), an xdg-activation token for the focus.
                options = {}
                if self.config["activation_token"]:
                    options["activation_token"] = GLib.Variant("s", self.config["activation_token"])
                self.bus.emit_signal(session.owner, PORTAL_PATH, SHORTCUTS, "Activated",
                                     GLib.Variant("(osta{sv})", (session.path, shortcut_id, stamp, options)))
                if hold_ms:
                    def release(session=session):
                        if session.path in self.sessions:
                            self.bus.emit_signal(session.owner, PORTAL_PATH, SHORTCUTS, "Deactivated", GLib.Variant(
                                "(osta{sv})", (session.path, shortcut_id, GLib.get_monotonic_time() // 1000, {})))
                        return False
                    GLib.timeout_add(hold_ms, release)


def own(bus, name):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        sys.exit(f"cannot own {name}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--relay", metavar="INPUT", help="the input fixture that types into the running session")
    args = parser.parse_args()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    StandIn(bus, args.relay)
    own(bus, CONTROL_NAME)
    own(bus, PORTAL_NAME)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
