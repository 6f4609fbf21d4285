"""Sign-in in the real program against the development service: the first start shows the sign-in
screen in sign-in mode, an approval on the verification page signs in, the tokens are kept sealed
and never logged, a restart stays signed in, and an expired stored token signs out. The look of the
sign-in screen is read from the real web view through the probe page."""
import base64
import json
import os
import time

from harness import (BUILD, LookAssertions, PROBE_EXECUTABLE, DesktopTest, probe_styles, processes_of, read_auth, stores_of, wait_until,
                     write_store)
from service import Service, host_said, page_said

SCREENSHOTS = os.path.join(BUILD, "screenshots")

ACTIVE = "Auth mode updated | active=true"
INACTIVE = "Auth mode updated | active=false"


def auth_mode_records(q):
    return [m for _, t, m in q.records() if t == "command.set_auth_mode" and m.startswith("Auth mode updated")]


def decodings(value):
    """The value and whatever base64 it holds after any prefix: an encoding alone is no protection."""
    found = [value.encode()]
    for part in value.split(":"):
        for decode in (base64.b64decode, base64.urlsafe_b64decode):
            try:
                found.append(decode(part + "=" * (-len(part) % 4)))
            except ValueError:
                pass
    return found


def secret_pieces(pair):
    """The token values, and the payload and signature of the access token on their own, so that a
    value written in part or cut by a record is caught as well."""
    header, payload, signature = pair["accessToken"].split(".")
    return [pair["accessToken"], pair["refreshToken"], payload, signature]


class SignInTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.service = Service()
        self.addCleanup(self.service.stop)

    def wait_signin_screen(self, q):
        """The sign-in screen with a code from the service, and the host in sign-in mode."""
        wait_until(lambda: page_said(q, "frontend.login_page", "Starting login device flow"), timeout=30,
                   what="the sign-in screen")
        wait_until(lambda: host_said(q, "command.set_auth_mode", ACTIVE), timeout=30, what="sign-in mode")
        flow = wait_until(self.service.pending_flow, timeout=30, what="a code from the service")
        popup = q.popup()
        wait_until(lambda: self.display.is_mapped(popup), what="the popup shown")
        return flow, popup

    def focus_elsewhere(self):
        _, other = self.display.open_other_window()
        self.display.activate(other)
        wait_until(lambda: self.display.active_window() == other, what="the other window focused")
        return other

    def test_first_start_signs_in_keeps_the_tokens_sealed_and_a_restart_stays_signed_in(self):
        home = self.home()
        q = self.start(home)
        flow, popup = self.wait_signin_screen(q)
        self.assertTrue(page_said(q, "frontend.auth_context", "No valid token found; switched to auth mode"))

        # In sign-in mode the popup stays while the user is in the browser. The hide after a focus
        # loss comes 150 ms later when it comes; the same wait below sees it come once signed in.
        other = self.focus_elsewhere()
        time.sleep(1.5)
        self.assertTrue(self.display.is_mapped(popup), "the popup hid on focus loss in sign-in mode")

        self.service.approve_on_verification_page(flow["userCode"])
        wait_until(lambda: page_said(q, "frontend.auth_context", "User authenticated"), timeout=30,
                   what="the signed-in screen")
        wait_until(lambda: host_said(q, "command.set_auth_mode", INACTIVE), what="sign-in mode off")
        self.assertEqual(auth_mode_records(q), [ACTIVE, INACTIVE])

        # Out of sign-in mode, a focus loss hides the popup again.
        self.display.activate(popup)
        wait_until(lambda: self.display.active_window() == popup, what="the popup focused")
        self.display.activate(other)
        wait_until(lambda: not self.display.is_mapped(popup), what="the popup hidden on focus loss")

        # Both keys are stored, and neither value can be read in the file.
        pair = next(t for t in reversed(self.service.control("GET", "/tokens")["tokens"])
                    if t["deviceId"] == flow["deviceId"])
        stored = read_auth(home)
        self.assertEqual(set(stored), {"accessToken", "refreshToken"})
        with open(os.path.join(stores_of(home), "auth.json"), encoding="utf-8") as f:
            text = f.read()
        for piece in secret_pieces(pair):
            self.assertNotIn(piece, text, "a token value is readable in auth.json")
            for value in stored.values():
                for decoded in decodings(value):
                    self.assertNotIn(piece.encode(), decoded, "a token value is only encoded in auth.json")

        q.stop()
        with open(os.path.join(home.log_dir, "quorvel.log"), encoding="utf-8") as f:
            log = f.read()
        for where, text in (("quorvel.log", log), ("standard output", q.stdout()), ("standard error", q.stderr())):
            for piece in secret_pieces(pair):
                self.assertNotIn(piece, text, f"a token value appears in {where}")

        # A restart takes the stored session: no sign-in mode, no sign-in screen, no new flow.
        wait_until(lambda: not processes_of(home), timeout=30, what="the first instance gone")
        again = self.start(home, name="again")
        wait_until(lambda: page_said(again, "frontend.auth_context", "Stored token accepted"), timeout=30,
                   what="the stored session taken")
        wait_until(lambda: host_said(again, "command.set_auth_mode", INACTIVE), what="sign-in mode off")
        self.assertEqual(auth_mode_records(again), [INACTIVE])
        self.assertFalse(page_said(again, "frontend.login_page", "Starting login device flow"))
        self.assertIsNone(self.service.pending_flow(), "the restart asked for a code")
        self.assertEqual(set(read_auth(home)), {"accessToken", "refreshToken"})

    def test_a_stored_expired_token_is_removed_and_the_sign_in_screen_shown(self):
        home = self.home()
        # As an earlier version wrote it: plain values, which the host reads as they are.
        expired = self.service.control("POST", "/token", {"ttlSeconds": -60})
        write_store(home, "auth.json", {"accessToken": expired["accessToken"], "refreshToken": expired["refreshToken"]})
        q = self.start(home)
        self.wait_signin_screen(q)
        self.assertTrue(page_said(q, "frontend.auth_context", "No valid token found; switched to auth mode"))
        self.assertFalse(page_said(q, "frontend.auth_context", "Stored token accepted"))
        wait_until(lambda: not ({"accessToken", "refreshToken"} & set(read_auth(home))), what="both keys removed")


# Computed values of the sign-in screen's classes, as the web view gives them. Colours are checked as
# numbers (the web view may round the alpha); lengths in CSS pixels (1 rem = 16 px).
STYLES = {
    ".glass-card.login-card": ["background-color", "border-top-width", "border-top-color", "border-top-left-radius",
                               "border-bottom-right-radius", "padding-top", "padding-left", "overflow-y", "min-height",
                               "box-shadow"],
    ".header-row h1": ["text-transform", "font-size", "font-weight"],
    ".close-btn": [],
    ".login-title": ["font-size", "font-weight", "color"],
    ".login-hint": ["font-size", "color"],
    ".user-code-btn": ["display", "flex-direction", "align-items", "padding-top", "padding-left", "background-color",
                       "border-top-width", "border-top-color", "border-top-left-radius", "cursor", "font-family",
                       "font-size", "font-weight", "text-transform", "letter-spacing", "color"],
    ".copy-hint": ["text-transform", "font-size", "font-weight", "letter-spacing", "color"],
    ".login-open-btn": ["font-size", "padding-top"],
    ".login-status-row": ["display", "align-items"],
    ".login-status-dot": ["border-top-left-radius", "background-color", "flex-shrink", "animation-name",
                          "animation-duration", "animation-timing-function", "animation-iteration-count"],
    ".login-status-text": ["flex-grow", "font-size", "color"],
    ".login-timer": ["font-size", "color", "font-variant-numeric"],
}

class SignInLookTest(LookAssertions, DesktopTest):
    """The probe page is the real page plus a self-test that, asked for styles, only reports them."""

    def setUp(self):
        super().setUp()
        self.service = Service()
        self.addCleanup(self.service.stop)

    def test_the_sign_in_screen_looks_as_designed(self):
        home = self.home()
        write_store(home, "probe.json", {"styles": STYLES})
        q = self.start(home, executable=PROBE_EXECUTABLE)
        lines = wait_until(lambda: probe_styles(q), timeout=60, what="the probe's styles")
        popup = q.popup()
        wait_until(lambda: self.display.is_mapped(popup), what="the popup shown")
        time.sleep(0.5)  # the report comes as the elements exist; let the frame with them be painted
        os.makedirs(SCREENSHOTS, exist_ok=True)
        self.display.screenshot(os.path.join(SCREENSHOTS, "signin.png"))

        missing = [s for s in STYLES if s not in lines]
        self.assertEqual(missing, [], "elements of the sign-in screen not found")

        card = lines[".glass-card.login-card"]
        self.assertAlmostEqual(card["@width"], 360, delta=0.01)
        self.assertColour(card["background-color"], "#1c1c24ff", "card background")
        self.assertPx(card["border-top-width"], 1, "card border")
        self.assertColour(card["border-top-color"], "#ffffff1a", "card border colour")
        self.assertPx(card["border-top-left-radius"], 20, "card corners")
        self.assertPx(card["border-bottom-right-radius"], 20, "card corners")
        self.assertPx(card["padding-top"], 24, "card padding")
        self.assertPx(card["padding-left"], 28, "card padding")
        self.assertEqual(card["overflow-y"], "hidden")
        self.assertPx(card["min-height"], 0, "login card minimum height")
        self.assertIn("0px 8px 40px", card["box-shadow"])

        title = lines[".header-row h1"]
        self.assertEqual(title["@text"].strip(), "Quorvel")
        self.assertEqual(title["text-transform"], "uppercase")
        self.assertPx(title["font-size"], 17.6, "heading size")
        self.assertEqual(title["font-weight"], "600")
        close = lines[".close-btn"]
        self.assertEqual(close["@text"].strip(), "✕")
        self.assertEqual((close["@width"], close["@height"]), (24, 24))

        self.assertEqual(lines[".login-title"]["@text"], "Login Required")
        self.assertPx(lines[".login-title"]["font-size"], 15.2, "title size")
        self.assertEqual(lines[".login-title"]["font-weight"], "600")
        self.assertColour(lines[".login-title"]["color"], "#ffffffe0", "title colour")
        self.assertEqual(lines[".login-hint"]["@text"], "Open the page below and enter the code to sign in with Google.")
        self.assertPx(lines[".login-hint"]["font-size"], 12.8, "hint size")
        self.assertColour(lines[".login-hint"]["color"], "#ffffff7a", "hint colour")

        code = lines[".user-code-btn"]
        flow = self.service.pending_flow()
        self.assertIsNotNone(flow, "the screen shows a code the service does not know")
        self.assertEqual(code["@text"].replace("click to copy", "").strip(), flow["userCode"])
        self.assertEqual((code["display"], code["flex-direction"], code["align-items"]), ("flex", "column", "center"))
        self.assertPx(code["padding-top"], 12, "code button padding")
        self.assertPx(code["padding-left"], 16, "code button padding")
        self.assertColour(code["background-color"], "#ffffff14", "code button background")
        self.assertPx(code["border-top-width"], 1, "code button border")
        self.assertColour(code["border-top-color"], "#ffffff38", "code button border colour")
        self.assertPx(code["border-top-left-radius"], 12, "code button corners")
        self.assertEqual(code["cursor"], "pointer")
        self.assertRegex(code["font-family"], r'^"?SF Mono"?, "?Fira Code"?, Consolas, monospace$')
        self.assertPx(code["font-size"], 26.4, "code size")
        self.assertEqual(code["font-weight"], "700")
        self.assertEqual(code["text-transform"], "uppercase")
        self.assertPx(code["letter-spacing"], 0.14 * 26.4, "code letter spacing")
        self.assertColour(code["color"], "#fffffff2", "code colour")
        hint = lines[".copy-hint"]
        self.assertEqual(hint["@text"], "click to copy")
        self.assertEqual(hint["text-transform"], "none")
        self.assertPx(hint["font-size"], 10.4, "copy hint size")
        self.assertEqual(hint["font-weight"], "400")
        self.assertPx(hint["letter-spacing"], 0.04 * 10.4, "copy hint letter spacing")
        self.assertColour(hint["color"], "#ffffff52", "copy hint colour")

        button = lines[".login-open-btn"]
        self.assertEqual(button["@text"], "Open Login Page")
        self.assertAlmostEqual(button["@width"], 360 - 2 * 28 - 2, delta=0.01, msg="full width inside the card")
        self.assertPx(button["font-size"], 13.6, "open button size")
        self.assertPx(button["padding-top"], 9.6, "open button padding")

        self.assertEqual((lines[".login-status-row"]["display"], lines[".login-status-row"]["align-items"]), ("flex", "center"))
        dot = lines[".login-status-dot"]
        self.assertEqual((dot["@width"], dot["@height"]), (7, 7))
        self.assertIn(dot["border-top-left-radius"], ("50%", "3.5px"))
        self.assertColour(dot["background-color"], "#78dc78d9", "status dot colour")
        self.assertEqual(dot["flex-shrink"], "0")
        self.assertEqual((dot["animation-name"], dot["animation-duration"], dot["animation-timing-function"],
                          dot["animation-iteration-count"]), ("pulse-dot", "2s", "ease-in-out", "infinite"))
        status = lines[".login-status-text"]
        self.assertEqual(status["@text"], "Waiting for approval…")
        self.assertEqual(status["flex-grow"], "1")
        self.assertPx(status["font-size"], 12, "status size")
        self.assertColour(status["color"], "#ffffff73", "status colour")
        timer = lines[".login-timer"]
        self.assertRegex(timer["@text"], r"^[1-9]\d*s$")
        self.assertPx(timer["font-size"], 11.52, "countdown size")
        self.assertColour(timer["color"], "#ffffff4d", "countdown colour")
        self.assertEqual(timer["font-variant-numeric"], "tabular-nums")
