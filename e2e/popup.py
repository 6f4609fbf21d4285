"""Finding the rewrite screen's parts in the popup as it is seen on the screen, to click them as a user
does. The page offers no coordinates, so its parts are found by their colours: the card on the
transparent window, the output area's dark fill below it, and the view toggle just above that."""
from harness import wait_until

CARD = (28, 28, 36)          # the card's fill
OUTPUT = (20, 20, 26)        # the output area's darker fill over the card
CARD_PADDING_X = 28          # 1.75 rem
GAP = 16                     # 1 rem between the card's rows


def near(pixel, colour, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def runs(values, test):
    """(start, end) of each run of indexes whose value passes test, end exclusive."""
    found, start = [], None
    for i, value in enumerate(values):
        if test(value) and start is None:
            start = i
        elif not test(value) and start is not None:
            found.append((start, i))
            start = None
    if start is not None:
        found.append((start, len(values)))
    return found


class PopupLayout:
    """Where the card, the output area and the view toggle are, in screen coordinates."""

    def __init__(self, display, popup):
        self.display = display
        self.popup = popup
        self.x, self.y, self.width, self.height = display.geometry(popup)

    def read(self):
        # The pointer over a button or the output area changes its colours.
        self.display.move_pointer(self.x + 2, self.y + 2)
        rows = self.display.pixels(self.x, self.y, self.width, self.height)
        middle = rows[self.height // 2]
        card = runs(middle, lambda p: near(p, CARD, 3))
        if not card:
            return None
        self.card_left = card[0][0] - 1  # its 1 px border comes first
        column = self.card_left + 1 + CARD_PADDING_X + 5  # inside the output area, left of its text
        dark = runs([row[column] for row in rows], lambda p: near(p, OUTPUT, 5))
        if not dark:
            return None
        top, bottom = max(dark, key=lambda r: r[1] - r[0])
        if bottom - top < 60:
            return None
        self.rows = rows
        self.output = (top, bottom)
        return self

    def output_centre(self):
        top, bottom = self.output
        return self.x + self.width // 2, self.y + (top + bottom) // 2

    def output_pixels(self):
        top, bottom = self.output
        left = self.card_left + 1 + CARD_PADDING_X + 2
        return [p for row in self.rows[top:bottom] for p in row[left:left + self.width - 2 * left]]

    def view_toggle(self):
        """Screen points of the "Result" and "Compare" buttons, or None when there is no toggle."""
        top = self.output[0] - 2
        column = self.card_left + 1 + CARD_PADDING_X + 4
        above = [row[column] for row in self.rows[max(0, top - GAP - 40):top]]
        button = [r for r in runs(above, lambda p: not near(p, CARD, 4)) if r[1] - r[0] >= 10]
        if not button:
            return None
        start, end = button[-1]
        row_y = max(0, top - GAP - 40) + (start + end) // 2
        row = self.rows[row_y]
        left = self.card_left + 1 + CARD_PADDING_X
        result = runs(row[left:left + 150], lambda p: not near(p, CARD, 4))
        result_right = left + result[0][1] if result else left + 60
        return ((self.x + left + 12, self.y + row_y), (self.x + result_right + 3 + 30, self.y + row_y))

    def shows_comparison(self):
        """Green (added) and red (removed) marks in the output area."""
        pixels = self.output_pixels()
        green = sum(1 for r, g, b in pixels if g > r + 40 and g > b + 20)
        red = sum(1 for r, g, b in pixels if r > g + 40 and r > b + 30)
        return green > 20 and red > 20


def layout(display, popup, timeout=10):
    """The layout once the output area can be seen."""
    return wait_until(lambda: PopupLayout(display, popup).read(), timeout=timeout, interval=0.2,
                      what="the rewrite screen's output area on the screen")
