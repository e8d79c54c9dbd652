# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The "Area" capture and the delay with the real program on one X screen split into two
monitors of different sizes (the session's --monitor options): a rectangle dragged with real
input over the frozen desktop, inside one monitor, across both, moved by the arrow keys while
the button is held, or given up; what arrives at the receiver is exactly that rectangle of the
root's painting. Run once as it is and once with Qt scaling (QT_SCALE_FACTOR)."""

import os
import re
import subprocess
import time

from PIL import Image, ImageDraw

import orvidesk
from orvidesk import wait_for
from desktop_monitors import PROFILE_DIR, Receiver, TITLE

ROOT = (3200, 1080)
CELL = 8


def painting():
    """Cells of 8 pixels, each its own colour, so that a picture one pixel off is told apart."""
    image = Image.new("RGB", ROOT)
    draw = ImageDraw.Draw(image)
    for cy in range(ROOT[1] // CELL + 1):
        for cx in range(ROOT[0] // CELL + 1):
            colour = ((cx * 67) % 256, (cx * 41 + cy * 53) % 256, (cy * 89) % 256)
            draw.rectangle((cx * CELL, cy * CELL, cx * CELL + CELL - 1, cy * CELL + CELL - 1),
                           fill=colour)
    return image


def mean_error(picture, expected):
    """The mean difference of brightness: JPEG keeps it better than colour, which it halves."""
    a, b = picture.convert("L").tobytes(), expected.convert("L").tobytes()
    return sum(abs(p - q) for p, q in zip(a, b)) / len(a)


def paint_the_root():
    """The painting on the root, once for the run."""
    global PAINTING
    if PAINTING is None:
        PAINTING = painting()
        path = os.path.join(orvidesk.output_dir(), "root.png")
        PAINTING.save(path)
        subprocess.run([os.environ["ORVICAP_PAINTROOT"], path], check=True)
    return PAINTING


PAINTING = None


class Area(orvidesk.DesktopTestCase):
    @classmethod
    def setUpClass(cls):
        cls.painting = paint_the_root()

    def setUp(self):
        self.receiver = Receiver(self)
        os.makedirs(PROFILE_DIR, exist_ok=True)
        with open(os.path.join(PROFILE_DIR, "orvicap.conf"), "w") as f:
            f.write(f"[SETTINGS]\nUrl=127.0.0.1/insert_bug.aspx\nPort={self.receiver.port}\n"
                    "Project=3\nEmail=tester@example.com\nUsername=tester\nPassword=secret\n")
        self.sent = 0
        self.app = self.start_app()
        self.dlg = self.app.window(TITLE)
        self.dlg.button("Start").wait(lambda w: w.focused)
        self.canvas = self.dlg.find(name="Picture")

    def selector_shown(self):
        """Waits for the frozen desktop to be on every monitor."""
        def shown():
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                  "^Select an area$"], capture_output=True, text=True).stdout
            return len(ids.split()) == 2
        wait_for(shown, timeout=15, message="the area selector on both monitors")
        time.sleep(0.3)

    def choose(self, gesture):
        """Presses "Area", waits for the selector, runs gesture (real input on the root)."""
        self.dlg.button("Area").press()
        self.selector_shown()
        gesture()

    def wait_picture(self, size):
        try:
            self.canvas.wait(lambda c: c.description == f"{size[0]} \u00d7 {size[1]}",
                             timeout=15)
        except orvidesk.Timeout:
            self.fail(f"a {size[0]} x {size[1]} capture, not {self.canvas.description!r}")
        wait_for(lambda: self.dlg.showing and self.dlg.active, message="the dialog back")

    def send(self):
        self.dlg.button("Send...").wait_enabled().press()
        self.app.window("Send Bug").button("Send Bug").press()
        self.sent += 1
        picture = self.receiver.picture(self.sent)
        picture.save(os.path.join(orvidesk.output_dir(), f"{self._testMethodName}.png"))
        self.app.message_box(timeout=15).button("OK").press()
        return picture

    def assert_rectangle(self, picture, x, y, w, h):
        self.assertEqual(picture.size, (w, h))
        expected = self.painting.crop((x, y, x + w, y + h))
        exact = mean_error(picture, expected)
        # JPEG leaves a little everywhere; a picture one pixel off differs along every cell edge.
        self.assertLess(exact, 5, "the picture is that rectangle of the desktop")
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            shifted = self.painting.crop((x + dx, y + dy, x + dx + w, y + dy + h))
            self.assertLess(exact * 2, mean_error(picture, shifted),
                            f"closer to the rectangle than to it moved by {dx},{dy}")

    def drag_area(self, x, y, w, h):
        self.choose(lambda: orvidesk.drag((x, y), (x + w, y + h), steps=8))
        self.wait_picture((w, h))
        self.assert_rectangle(self.send(), x, y, w, h)

    def test_inside_the_primary_monitor(self):
        self.drag_area(1500, 120, 400, 300)

    def test_inside_the_secondary_monitor_dragged_up_and_left(self):
        self.choose(lambda: orvidesk.drag((900, 700), (250, 333), steps=8))
        self.wait_picture((650, 367))
        self.assert_rectangle(self.send(), 250, 333, 650, 367)

    def test_across_both_monitors(self):
        self.drag_area(1000, 200, 700, 500)

    def test_arrow_keys_move_the_rectangle_while_the_button_is_held(self):
        def gesture():
            orvidesk.xdotool("mousemove", 300, 300, "sleep", 0.05, "mousedown", 1,
                             "sleep", 0.05, "mousemove", 400, 380, "sleep", 0.05,
                             "mousemove", 500, 450, "sleep", 0.1)
            # Right twice, then Shift+Down: ten pixels.
            orvidesk.key("Right", "Right", "shift+Down")
            time.sleep(0.2)
            orvidesk.xdotool("mouseup", 1)
        self.choose(gesture)
        self.wait_picture((200, 150))
        self.assert_rectangle(self.send(), 302, 310, 200, 150)

    def test_enter_takes_the_rectangle_before_the_release(self):
        def gesture():
            orvidesk.xdotool("mousemove", 1400, 500, "sleep", 0.05, "mousedown", 1,
                             "sleep", 0.05, "mousemove", 1500, 560, "sleep", 0.05,
                             "mousemove", 1600, 620, "sleep", 0.1)
            orvidesk.key("Return")
            time.sleep(0.3)
            orvidesk.xdotool("mouseup", 1)
        self.choose(gesture)
        self.wait_picture((200, 120))
        self.assert_rectangle(self.send(), 1400, 500, 200, 120)

    def test_escape_and_a_right_click_give_up_and_keep_the_picture(self):
        self.drag_area(2000, 300, 320, 240)
        # Escape with nothing dragged yet; a right click in the middle of a drag.
        for give_up in (lambda: orvidesk.key("Escape"),
                        lambda: orvidesk.xdotool("mousemove", 100, 100, "sleep", 0.05,
                                                 "mousedown", 1, "sleep", 0.05,
                                                 "mousemove", 300, 300, "sleep", 0.05,
                                                 "click", 3, "sleep", 0.2, "mouseup", 1)):
            self.choose(give_up)
            wait_for(lambda: self.dlg.showing and self.dlg.active, timeout=10,
                     message="the dialog back")
            self.assertEqual(self.canvas.description, "320 \u00d7 240")
            shown = [w.name for w in self.app.windows() if w.showing]
            self.assertEqual(shown, [TITLE], "no message over the dialog")
        # No message, and the picture that was there is the one that goes.
        self.assert_rectangle(self.send(), 2000, 300, 320, 240)

    def label_box(self, screen, rect):
        """The size label beside rect on the screen: the box where the screen is not the frozen
        desktop (dimmed outside rect) and its share of pixels that are the label's (the dark
        fill or its light digits), and how many are digits; None without one."""
        x0, y0, x1, y1 = rect
        left, top = max(0, x1 - 260), max(0, y1 - 110)
        right, bottom = min(ROOT[0], x1 + 260), min(ROOT[1], y1 + 110)
        shot = screen.convert("L").crop((left, top, right, bottom)).load()
        under = self.painting.convert("L").crop((left, top, right, bottom)).load()
        found, fill, digits = [], 0, 0
        for y in range(bottom - top):
            for x in range(right - left):
                X, Y = x + left, y + top
                inside = x0 <= X < x1 and y0 <= Y < y1
                # Only the monitors show the selector; the border runs along the rectangle's edges.
                if (X < 1280 and Y >= 1024) or any(abs(X - e) <= 2 for e in (x0, x1)) or any(abs(Y - e) <= 2 for e in (y0, y1)):
                    continue
                u = under[x, y] if inside else under[x, y] * 135 / 255
                s = shot[x, y]
                if abs(s - u) <= 4:
                    continue
                found.append((X, Y))
                if s <= u * 55 / 255 + 12:
                    fill += 1
                elif s >= 140:
                    digits += 1
        if not found:
            return None
        xs, ys = [p[0] for p in found], [p[1] for p in found]
        box = (min(xs), min(ys), max(xs) + 1, max(ys) + 1)
        area = (box[2] - box[0]) * (box[3] - box[1])
        return box, (fill + digits) / area, digits

    def test_the_size_label_reads_in_the_middle_at_a_corner_and_at_an_edge(self):
        """While the button is held the label is painted whole: where it sits beside the far
        corner, and where it moves inside the rectangle at the desktop's corner and at the
        bottom edge of the shorter monitor."""
        cases = (("middle", (1500, 300), (1800, 500)),
                 ("corner", (2900, 800), (3199, 1079)),
                 ("edge", (600, 800), (900, 1023)))
        for name, start, end in cases:
            with self.subTest(name):
                def gesture():
                    x0, y0 = start
                    path = [(x0 + (end[0] - x0) * i // 8, y0 + (end[1] - y0) * i // 8)
                            for i in range(9)]
                    args = ["mousemove", *path[0], "sleep", 0.05, "mousedown", 1]
                    for x, y in path[1:]:
                        args += ["sleep", 0.02, "mousemove", x, y]
                    orvidesk.xdotool(*args)
                self.choose(gesture)
                rect = (*start, *end)

                def readable():
                    found = self.label_box(orvidesk.grab_screen(), rect)
                    if found and found[1] >= 0.9 and found[2] >= 15:
                        box = found[0]
                        if box[2] - box[0] >= 40 and box[3] - box[1] >= 12:
                            return found
                    return None
                try:
                    box, _, _ = wait_for(readable, timeout=5, message=f"the label ({name})")
                except orvidesk.Timeout:
                    orvidesk.screenshot(f"label-{name}")
                    self.fail(f"no whole label beside the rectangle ({name}): "
                              f"{self.label_box(orvidesk.grab_screen(), rect)}")
                finally:
                    orvidesk.key("Escape")
                    orvidesk.xdotool("mouseup", 1)
                    wait_for(lambda: self.dlg.showing and self.dlg.active, timeout=10,
                             message="the dialog back")
                # Below and right of the corner; moved up (and left) where the monitor ends.
                if name == "middle":
                    self.assertTrue(end[0] + 5 <= box[0] <= end[0] + 14 and
                                    end[1] + 5 <= box[1] <= end[1] + 14, box)
                else:
                    self.assertTrue(start[1] < box[1] and box[3] <= end[1] - 5, box)
                if name == "corner":
                    self.assertTrue(start[0] < box[0] and box[2] <= end[0] - 5, box)

    def test_delay_counts_down_then_captures_without_the_countdown(self):
        delay = self.dlg.find(name="Delay")
        delay.focus()
        delay.wait(lambda d: d.focused, message="the delay focused")
        orvidesk.key("Up")
        delay.wait(lambda d: d.text == "Delay 3 s", timeout=5, message="the delay set to 3 s")
        pressed = time.monotonic()
        self.dlg.button("Entire Screen").press()

        def countdown():
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                  "^Capture countdown$"], capture_output=True, text=True).stdout
            return out.split()[0] if out.split() else None
        window = wait_for(countdown, timeout=5, message="the countdown on the screen")
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
        geometry = [int(line.split(":")[1]) for line in info.splitlines()
                    if line.strip().startswith(("Absolute upper-left X", "Absolute upper-left Y",
                                                "Width", "Height"))]
        orvidesk.screenshot("countdown")
        self.wait_picture((1920, 1080))
        elapsed = time.monotonic() - pressed
        self.assertGreaterEqual(elapsed, 4.0, "three seconds of delay, then the pause")
        picture = self.send()
        # Where the countdown was, the desktop.
        x, y, w, h = geometry
        self.assertGreaterEqual(x, 1280, "the countdown on the primary monitor")
        self.assert_rectangle(picture.crop((x - 1280, y, x - 1280 + w, y + h)), x, y, w, h)

    def test_countdown_tells_its_seconds_and_escape_or_a_click_on_it_gives_up(self):
        self.choose(lambda: orvidesk.drag((2000, 300), (2320, 540), steps=8))
        self.wait_picture((320, 240))
        delay = self.dlg.find(name="Delay")
        delay.focus()
        delay.wait(lambda d: d.focused, message="the delay focused")
        orvidesk.key("Up", "Up", "Up")
        delay.wait(lambda d: d.text == "Delay 10 s", timeout=5, message="the delay set to 10 s")
        def click_the_countdown():
            # Where X has it, in device pixels whatever Qt's scale.
            window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                     "^Capture countdown$"], capture_output=True,
                                    text=True).stdout.split()[0]
            orvidesk.xdotool("mousemove", "--window", window, 20, 20, "click", 1)

        # Escape comes wherever the focus is; the click lands on the countdown itself.
        for button, give_up, left in (("Area", click_the_countdown, (320, 240)),
                                      ("Entire Screen", lambda: orvidesk.key("Escape"), None)):
            with self.subTest(button=button):
                self.dlg.button(button).press()
                countdown = self.app.window(re.compile(r"^Capture in \d+ s$"), timeout=5)
                self.assertEqual(countdown.name, "Capture in 10 s")
                countdown.wait(lambda c: c.name == "Capture in 9 s", timeout=5,
                               message="the countdown's name following its seconds")
                give_up()
                wait_for(lambda: self.dlg.showing and self.dlg.active, timeout=5,
                         message="the dialog back before the delay is over")
                shown = [w.name for w in self.app.windows() if w.showing]
                self.assertEqual(shown, [TITLE], "no countdown, selector or message left")
                # Entire Screen let its picture go before it began; Area keeps the one there.
                self.assertEqual(self.canvas.description,
                                 "" if left is None else "%d \u00d7 %d" % left)
        self.assertEqual(self.sent, 0)


class AreaFromAScript(orvidesk.DesktopTestCase):
    """orvicap --send --area, across both monitors, after --delay; and the areas it refuses."""

    @classmethod
    def setUpClass(cls):
        cls.painting = paint_the_root()

    def setUp(self):
        self.receiver = Receiver(self)
        os.makedirs(PROFILE_DIR, exist_ok=True)
        with open(os.path.join(PROFILE_DIR, "orvicap.conf"), "w") as f:
            f.write(f"[SETTINGS]\nUrl=127.0.0.1/insert_bug.aspx\nPort={self.receiver.port}\n"
                    "Project=3\nEmail=tester@example.com\nUsername=tester\nPassword=secret\n")

    def send(self, *args):
        return subprocess.run([os.environ["ORVICAP_BINARY"], "--send", "--summary", "area",
                               *args], capture_output=True, text=True, timeout=60)

    def test_an_area_across_both_monitors_after_a_delay(self):
        started = time.monotonic()
        r = self.send("--area", "1100,150,500,400", "--delay", "2")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertGreaterEqual(time.monotonic() - started, 2.0)
        Area.assert_rectangle(self, self.receiver.picture(1), 1100, 150, 500, 400)

    def test_an_area_beyond_the_desktop_is_refused(self):
        for area in ("3000,0,201,100", "0,1000,100,81"):
            with self.subTest(area=area):
                r = self.send("--area", area)
                self.assertEqual(r.returncode, 5, r.stderr)
                self.assertEqual(r.stderr, f"orvicap: The area {area} does not lie within the "
                                 "desktop, which is 3200 x 1080 pixels.\n")


if __name__ == "__main__":
    orvidesk.main()
