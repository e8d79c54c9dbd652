# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
""""Area" on headless sway with two outputs, each showing a painting of its own (swaybg): a
rectangle dragged with the seat's pointer over the frozen desktop inside one output, across
both, moved by the arrow keys while the button is held, or given up with Escape; once with both
outputs at scale 1, once with the second one at scale 2 (and so a smaller one). What arrives is
exactly that rectangle of the desktop's picture of all outputs, which grim makes as the portal
does."""

import io
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw

import orvidesk
import waydesk
from orvidesk import wait_for

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tests", "send"))
from desktop_send import MAIN, Receiver, write_profile  # noqa: E402

OUTPUT_SIZE = (1920, 1080)
CELL = 8


def painting(seed):
    """Cells of 8 pixels, each its own colour, so that a picture one pixel off is told apart."""
    image = Image.new("RGB", OUTPUT_SIZE)
    draw = ImageDraw.Draw(image)
    for cy in range(OUTPUT_SIZE[1] // CELL + 1):
        for cx in range(OUTPUT_SIZE[0] // CELL + 1):
            colour = ((cx * 67 + seed) % 256, (cx * 41 + cy * 53) % 256, (cy * 89 + seed) % 256)
            draw.rectangle((cx * CELL, cy * CELL, cx * CELL + CELL - 1, cy * CELL + CELL - 1),
                           fill=colour)
    return image


def mean_error(picture, expected):
    """The mean difference of brightness: JPEG keeps it better than colour, which it halves."""
    a, b = picture.convert("L").tobytes(), expected.convert("L").tobytes()
    return sum(abs(p - q) for p, q in zip(a, b)) / len(a)


def wtype(*args):
    subprocess.run(["wtype", *args], check=True)


class SwayArea(waydesk.WaylandTestCase):
    SECOND_SCALE = 1

    @classmethod
    def setUpClass(cls):
        # In the session's own TMPDIR: sway checks the file with access(), which ignores the
        # capability that lets the session read a build tree under a private home (/root).
        for seed, name in ((0, "HEADLESS-1"), (128, "HEADLESS-2")):
            path = os.path.join(tempfile.gettempdir(), f"{name}.png")
            painting(seed).save(path)
            waydesk.command(f"output {name} bg {path} center")
        waydesk.command(f"output HEADLESS-2 scale {cls.SECOND_SCALE}")
        # The desktop's picture is drawn at the highest scale of any output.
        cls.factor = max(1, cls.SECOND_SCALE)
        cls.second_width = OUTPUT_SIZE[0] // cls.SECOND_SCALE
        time.sleep(1)

    def setUp(self):
        self.receiver = Receiver(self)
        write_profile({"Url": "127.0.0.1/insert_bug.aspx", "Port": self.receiver.port,
                       "Project": "7", "Email": "way@example.com", "Username": "way",
                       "Password": "pw"})
        self.app = self.start_app()
        self.dlg = self.app.window(MAIN)
        self.dlg.button("Start").wait(lambda w: w.focused)
        self.canvas = self.dlg.find(name="Picture")
        # The rectangles keep above the dialog, which is in the desktop until it hides: it is
        # put low on the first output, whatever its height.
        waydesk.command(f"[pid={self.app.pid}] move position 500 300")
        wait_for(lambda: waydesk.frame(waydesk.window_of(self.app.pid))[1] >= 300,
                 message="the dialog below the rectangles")
        self.sent = 0
        self.first = waydesk.Pointer(self)

    def second_pointer(self):
        """The same seat's pointer, moved over the second output."""
        return waydesk.Pointer(self, "HEADLESS-2")

    def selector_shown(self):
        def shown():
            return len([n for n in waydesk.nodes() if n.get("name") == "Select an area"
                        and n.get("visible") and n.get("fullscreen_mode")]) == 2
        wait_for(shown, timeout=15, message="the area selector full screen on both outputs")
        time.sleep(0.5)

    def reference(self):
        """The desktop as the portal's picture shows it, before "Area" hides the dialog."""
        return waydesk.grab(name=f"{self._testMethodName}.desktop")

    def choose(self, gesture):
        reference = self.reference()
        self.dlg.button("Area").press()
        self.selector_shown()
        gesture()
        return reference

    def wait_picture(self, size):
        try:
            self.canvas.wait(lambda c: c.description == f"{size[0]} \u00d7 {size[1]}",
                             timeout=20)
        except orvidesk.Timeout:
            self.fail(f"a {size[0]} x {size[1]} capture, not {self.canvas.description!r}")
        wait_for(lambda: self.dlg.showing and waydesk.window_of(self.app.pid) is not None,
                 message="the dialog back")

    def sent_picture(self):
        self.assertIn("filed", waydesk.send_report(self.app, self.dlg, "area on sway"))
        self.sent += 1
        _, _, _, jpeg = self.receiver.report(self.sent)
        picture = Image.open(io.BytesIO(jpeg)).convert("RGB")
        picture.save(os.path.join(orvidesk.output_dir(), f"{self._testMethodName}.png"))
        return picture

    def assert_rectangle(self, reference, device):
        x, y, w, h = device
        self.wait_picture((w, h))
        picture = self.sent_picture()
        self.assertEqual(picture.size, (w, h))
        exact = mean_error(picture, reference.crop((x, y, x + w, y + h)))
        self.assertLess(exact, 6, "the picture is that rectangle of the desktop")
        step = self.factor  # one pixel of the outputs' paintings
        for dx, dy in ((step, 0), (-step, 0), (0, step), (0, -step)):
            moved = reference.crop((x + dx, y + dy, x + dx + w, y + dy + h))
            self.assertLess(exact * 1.5, mean_error(picture, moved),
                            f"closer to the rectangle than to it moved by {dx},{dy}")

    def device(self, x, y, w, h):
        f = self.factor
        return (x * f, y * f, w * f, h * f)

    def test_inside_the_first_output(self):
        reference = self.choose(lambda: self.first.drag_path(
            [(40 + 40 * i, 40 + 20 * i) for i in range(11)]))
        self.assert_rectangle(reference, self.device(40, 40, 400, 200))

    def test_across_both_outputs_taken_with_enter(self):
        second = self.second_pointer()
        s = self.SECOND_SCALE

        def gesture():
            self.first._event(1700, 60, 0)
            self.first._event(1700, 60, 1)
            for x in range(1720, 1920, 40):
                self.first._event(x, 150, 1)
            # The button stays down; the other output's pointer moves the same cursor.
            for lx in (1940, 2000, 2060, 2100):
                second._event((lx - 1920) * s, 240 * s, 0)
            time.sleep(0.2)
            wtype("-k", "Return")
            time.sleep(0.3)
            self.first._event(1700, 60, 0)
        reference = self.choose(gesture)
        self.assert_rectangle(reference, self.device(1700, 60, 400, 180))

    def test_arrow_keys_move_the_rectangle_while_the_button_is_held(self):
        def gesture():
            self.first._event(100, 50, 0)
            self.first._event(100, 50, 1)
            for i in range(1, 11):
                self.first._event(100 + 20 * i, 50 + 10 * i, 1)
            time.sleep(0.2)
            wtype("-k", "Right", "-k", "Right", "-M", "shift", "-k", "Down", "-m", "shift")
            time.sleep(0.3)
            self.first._event(300, 150, 0)
        reference = self.choose(gesture)
        f = self.factor
        self.assert_rectangle(reference, (100 * f + 2, 50 * f + 10, 200 * f, 100 * f))

    def test_escape_gives_up(self):
        self.choose(lambda: wtype("-k", "Escape"))
        wait_for(lambda: self.dlg.showing and waydesk.window_of(self.app.pid) is not None,
                 timeout=10, message="the dialog back")
        self.assertEqual(self.canvas.description or "", "")
        self.assertFalse(self.dlg.button("Send...").enabled, "still no picture")
        self.assertEqual([w.name for w in self.app.windows() if w.showing], [MAIN])

    def test_delay_counts_down_out_of_the_picture(self):
        delay = self.dlg.find(name="Delay")
        delay.acc.queryValue().currentValue = 3
        delay.wait(lambda d: d.text == "Delay 3 s", timeout=5, message="the delay set to 3 s")
        # The first output's painting, as the desktop's picture holds it: the dialog is in the
        # desktop until it hides, and sway places the countdown over it.
        f = self.factor
        reference = painting(0).resize((OUTPUT_SIZE[0] * f, OUTPUT_SIZE[1] * f), Image.NEAREST)
        pressed = time.monotonic()
        self.dlg.button("Entire Screen").press()
        countdown = wait_for(lambda: next((n for n in waydesk.nodes()
                                           if n.get("name") == "Capture countdown"
                                           and n.get("visible")), None),
                             timeout=5, message="the countdown on the screen")
        x, y, w, h = waydesk.frame(countdown)
        self.wait_picture((1920 * self.factor, 1080 * self.factor))
        self.assertGreaterEqual(time.monotonic() - pressed, 4.0,
                                "three seconds of delay, then the pause")
        picture = self.sent_picture()
        box = (x * f, y * f, (x + w) * f, (y + h) * f)
        self.assertLess(mean_error(picture.crop(box), reference.crop(box)), 6,
                        "the desktop where the countdown was")


class SwayAreaScaled(SwayArea):
    SECOND_SCALE = 2


if __name__ == "__main__":
    waydesk.main()
