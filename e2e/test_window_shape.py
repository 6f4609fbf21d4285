"""Without a compositing manager the transparent popup would show black around its card: there the
window is cut down to the card, so that the desktop shows around it and takes the clicks there. With
a compositor the window keeps its whole shape, since it is transparent."""
import subprocess

from harness import DesktopTest, wait_until
from service import Service, host_said

ROOT = (0x3a, 0x7d, 0x44)
CARD = (0x1c, 0x1c, 0x24)
WIDTH, HEIGHT = 400, 490
CARD_LEFT, CARD_RIGHT = 20, 380  # 360 px centred
RADIUS = 20


class WindowShapeTest(DesktopTest):
    def setUp(self):
        super().setUp()
        self.display.x("xsetroot", "-solid", "#%02x%02x%02x" % ROOT, check=True)
        self.service = Service()
        self.addCleanup(self.service.stop)

    def show_sign_in(self):
        """A first start: the sign-in screen, which stays shown."""
        q = self.start(self.home())
        wait_until(lambda: host_said(q, "command.set_auth_mode", "Auth mode updated | active=true"), timeout=30,
                   what="sign-in mode")
        popup = q.popup()
        wait_until(lambda: self.display.is_mapped(popup), what="the popup shown")
        return popup

    def origin(self, popup):
        info = self.display.x("xwininfo", "-id", str(popup))
        values = dict(line.strip().split(":", 1) for line in info.splitlines() if line.strip().startswith("Absolute"))
        return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])

    def pixels(self, popup):
        """The screen where the popup is, as a function of (x, y) inside it."""
        x, y = self.origin(popup)
        raw = subprocess.run(["import", "-window", "root", "-crop", f"{WIDTH}x{HEIGHT}+{x}+{y}", "-depth", "8", "rgb:-"],
                             env=self.display.env, capture_output=True, timeout=10, check=True).stdout
        self.assertEqual(len(raw), WIDTH * HEIGHT * 3)
        return lambda px, py: tuple(raw[(py * WIDTH + px) * 3:(py * WIDTH + px) * 3 + 3])

    def card_rows(self, at):
        """The card's top and bottom rows: it is centred, so they are found from the middle outwards."""
        middle = HEIGHT // 2
        top = middle
        while top > 0 and at(WIDTH // 2, top - 1) != ROOT:
            top -= 1
        bottom = middle
        while bottom < HEIGHT - 1 and at(WIDTH // 2, bottom + 1) != ROOT:
            bottom += 1
        return top, bottom

    def points(self, at):
        """What should show the desktop and what the card, by name, with the colour seen there."""
        top, bottom = self.card_rows(at)
        middle = (top + bottom) // 2
        desktop = {
            "window top-left": (0, 0), "window top-right": (WIDTH - 1, 0),
            "window bottom-left": (0, HEIGHT - 1), "window bottom-right": (WIDTH - 1, HEIGHT - 1),
            "left of the card": (CARD_LEFT - 3, middle), "right of the card": (CARD_RIGHT + 2, middle),
            "above the card": (WIDTH // 2, top - 2), "below the card": (WIDTH // 2, bottom + 2),
            # Inside the card's box, outside its rounded corners.
            "card top-left corner": (CARD_LEFT + 2, top + 2), "card top-right corner": (CARD_RIGHT - 3, top + 2),
            "card bottom-left corner": (CARD_LEFT + 2, bottom - 2),
            "card bottom-right corner": (CARD_RIGHT - 3, bottom - 2),
        }
        card = {  # in the card's padding, where nothing else is drawn
            "card left side": (CARD_LEFT + 10, middle), "card right side": (CARD_RIGHT - 11, middle),
            "card near its top-left corner": (CARD_LEFT + RADIUS, top + 10),
        }
        return ({name: at(*p) for name, p in desktop.items()}, {name: at(*p) for name, p in card.items()},
                (top, bottom))

    def assert_cut_to_the_card(self, popup):
        def settled():
            desktop, card, _ = self.points(self.pixels(popup))
            return all(c == ROOT for c in desktop.values()) and all(c == CARD for c in card.values())

        try:
            wait_until(settled, timeout=15, interval=0.2, what="the popup cut down to its card")
        except AssertionError:
            pass  # the assertions below say which point is wrong
        desktop, card, (top, bottom) = self.points(self.pixels(popup))
        self.assertGreater(bottom - top, 2 * RADIUS, "no card found in the middle of the popup")
        for name, colour in desktop.items():
            self.assertEqual(colour, ROOT, f"{name} shows the desktop")
        for name, colour in card.items():
            self.assertEqual(colour, CARD, f"{name} shows the card")

    def shape(self, popup):
        return self.display.x("xwininfo", "-shape", "-id", str(popup))

    def test_without_a_compositor_only_the_card_shows(self):
        popup = self.show_sign_in()
        self.assert_cut_to_the_card(popup)
        self.assertNotIn("No window shape defined", self.shape(popup))

    def test_a_compositor_coming_and_going_lifts_and_restores_the_shape(self):
        popup = self.show_sign_in()
        self.assert_cut_to_the_card(popup)

        compositor = subprocess.Popen(["xcompmgr"], env=self.display.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.display.clients.append(compositor)
        wait_until(lambda: "No window shape defined" in self.shape(popup), what="the shape lifted")

        compositor.terminate()
        compositor.wait(5)
        self.assert_cut_to_the_card(popup)
        self.assertNotIn("No window shape defined", self.shape(popup))
