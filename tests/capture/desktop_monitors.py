# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""Capturing with the real program on one X screen split into two monitors, the primary one
beside the secondary (the session's --monitor options): what is sent is the primary monitor or
the window wherever it lies. Each monitor is painted its own colour with a marker block, so a
grab of the wrong place cannot pass by colour alone. Run once as it is and once with Qt
scaling (QT_SCALE_FACTOR)."""

import io
import os
import re
import signal
import subprocess
import tempfile

from PIL import Image, ImageDraw

import orvidesk
from orvidesk import wait_for

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RECEIVER = os.path.join(TOP, "tools", "receiver")
PYTHON = "/usr/bin/python3"
TITLE = "Velmira Screen Capture"
PROFILE_DIR = os.path.join(os.environ["XDG_CONFIG_HOME"], "Local AppWizard-Generated Applications")

ROOT = (3200, 1080)
SECONDARY = (0, 0, 1280, 1024)  # x, y, width, height; the strip below it is on no monitor
PRIMARY = (1280, 0, 1920, 1080)
STRIP = (120, 120, 120)
SECONDARY_COLOUR, SECONDARY_MARK = (40, 90, 200), (30, 200, 90)
PRIMARY_COLOUR, PRIMARY_MARK = (230, 160, 30), (200, 40, 160)
WINDOW_COLOUR = "#20c0c0"
TOLERANCE = 24  # JPEG at quality 75, away from edges


def painting():
    image = Image.new("RGB", ROOT, STRIP)
    draw = ImageDraw.Draw(image)
    box = lambda x, y, w, h: (x, y, x + w - 1, y + h - 1)
    draw.rectangle(box(*SECONDARY), fill=SECONDARY_COLOUR)
    draw.rectangle(box(*PRIMARY), fill=PRIMARY_COLOUR)
    draw.rectangle(box(100, 100, 200, 200), fill=SECONDARY_MARK)
    draw.rectangle(box(PRIMARY[0] + 1500, 700, 240, 240), fill=PRIMARY_MARK)
    return image


def close(a, b):
    return all(abs(p - q) <= TOLERANCE for p, q in zip(a, b))


def hex_rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


class Receiver:
    """tools/receiver on a free loopback port."""

    def __init__(self, test):
        self.dir = tempfile.mkdtemp(prefix="reports.", dir=os.environ["ORVICAP_SESSION_ROOT"])
        self.proc = subprocess.Popen([PYTHON, RECEIVER, "--port", "0", "--dir", self.dir],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        test.addCleanup(self.stop)
        m = re.match(r"listening on 127\.0\.0\.1:(\d+)", self.proc.stdout.readline())
        if not m:
            raise AssertionError("the receiver did not start")
        self.port = m.group(1)

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(5)
        self.proc.stdout.close()

    def picture(self, number):
        path = os.path.join(self.dir, "%04d" % number, "capture.jpeg")
        wait_for(lambda: os.path.exists(path), 15, message=f"report {number} at the receiver")
        with open(path, "rb") as f:
            return Image.open(io.BytesIO(f.read())).convert("RGB")


class Monitors(orvidesk.DesktopTestCase):
    @classmethod
    def setUpClass(cls):
        cls.painting = painting()
        path = os.path.join(orvidesk.output_dir(), "root.png")
        cls.painting.save(path)
        subprocess.run([os.environ["ORVICAP_PAINTROOT"], path], check=True)

    def setUp(self):
        self.receiver = Receiver(self)
        os.makedirs(PROFILE_DIR, exist_ok=True)
        with open(os.path.join(PROFILE_DIR, "orvicap.conf"), "w") as f:
            f.write(f"[SETTINGS]\nUrl=127.0.0.1/insert_bug.aspx\nPort={self.receiver.port}\n"
                    "Project=3\nEmail=tester@example.com\nUsername=tester\nPassword=secret\n")
        self.sent = 0

    def window(self, geometry, title):
        """Another program's window, all of its content one colour; returns its frame rectangle
        (x, y, width, height) on the root."""
        proc = subprocess.Popen(["xmessage", "-title", title, "-geometry", geometry,
                                 "-bg", WINDOW_COLOUR, "-fg", WINDOW_COLOUR, title],
                                stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (proc.kill(), proc.wait()))

        def frame():
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                                 capture_output=True, text=True).stdout.split()
            if not ids:
                return None
            extents = re.search(r"= (\d+), (\d+), (\d+), (\d+)", subprocess.run(
                ["xprop", "-id", ids[0], "_NET_FRAME_EXTENTS"],
                capture_output=True, text=True).stdout)
            info = subprocess.run(["xwininfo", "-id", ids[0]], capture_output=True,
                                  text=True).stdout
            if not extents:
                return None
            left, right, top, bottom = (int(v) for v in extents.groups())
            x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
            y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
            w = int(re.search(r"Width:\s+(\d+)", info).group(1))
            h = int(re.search(r"Height:\s+(\d+)", info).group(1))
            return x - left, y - top, w + left + right, h + top + bottom, top
        return wait_for(frame, message=f"window {title!r} on screen with its frame")

    def capture_and_send(self, button, size):
        """The program's capture through button, sent; returns the picture that arrived."""
        app = self.start_app()
        dlg = app.window(TITLE)
        dlg.button("Start").wait(lambda w: w.focused)
        canvas = dlg.find(name="Picture")
        dlg.button(button).press()
        canvas.wait(lambda c: c.description == f"{size[0]} \u00d7 {size[1]}", timeout=15,
                    message=f"a {size[0]} x {size[1]} capture")
        wait_for(lambda: dlg.showing and dlg.active, message="the dialog back")
        dlg.button("Send...").wait_enabled().press()
        app.window("Send Bug").button("Send Bug").press()
        self.sent += 1
        picture = self.receiver.picture(self.sent)
        picture.save(os.path.join(orvidesk.output_dir(), f"{self._testMethodName}.png"))
        app.message_box(timeout=15).button("OK").press()
        return picture

    def test_entire_screen_sends_the_primary_monitor(self):
        picture = self.capture_and_send("Entire Screen", PRIMARY[2:])
        self.assertEqual(picture.size, PRIMARY[2:])
        expected = self.painting.crop((PRIMARY[0], PRIMARY[1], PRIMARY[0] + PRIMARY[2],
                                       PRIMARY[1] + PRIMARY[3]))
        wrong = []
        for y in range(10, picture.size[1] - 10, 20):
            for x in range(10, picture.size[0] - 10, 20):
                want = expected.getpixel((x, y))
                # Only where the painting is flat around the point: JPEG blurs edges.
                if any(expected.getpixel((x + dx, y + dy)) != want
                       for dx in (-8, 8) for dy in (-8, 8)):
                    continue
                if not close(picture.getpixel((x, y)), want):
                    wrong.append((x, y))
        self.assertEqual(wrong[:10], [], f"{len(wrong)} points differ from the primary monitor")
        self.assertTrue(close(picture.getpixel((1600, 800)), PRIMARY_MARK), "its marker block")

    def check_window(self, picture, frame):
        x, y, w, h, top = frame
        self.assertEqual(picture.size, (w, h))
        colour = hex_rgb(WINDOW_COLOUR)
        # Its content edge to edge, and its title bar above it.
        for px in (12, w // 2, w - 12):
            for py in (top + 12, top + (h - top) // 2, h - 12):
                self.assertTrue(close(picture.getpixel((px, py)), colour),
                                f"the window's content at {px},{py}: {picture.getpixel((px, py))}")
        self.assertFalse(close(picture.getpixel((w // 2, top // 2)), colour), "the title bar")

    def start_on_window(self, geometry):
        frame = self.window(geometry, "the window behind")
        return frame, self.capture_and_send("Start", frame[2:4])

    def test_start_on_a_window_on_the_secondary_monitor(self):
        frame, picture = self.start_on_window("700x500+200+300")
        self.assertLess(frame[0] + frame[2], SECONDARY[2])
        self.check_window(picture, frame)

    def test_start_on_a_window_on_the_primary_monitor(self):
        frame, picture = self.start_on_window("700x500+2300+200")
        self.assertGreaterEqual(frame[0], PRIMARY[0])
        self.check_window(picture, frame)

    def test_start_on_a_window_across_both_monitors(self):
        frame, picture = self.start_on_window("700x500+900+300")
        self.assertLess(frame[0], PRIMARY[0])
        self.assertGreater(frame[0] + frame[2], PRIMARY[0])
        self.check_window(picture, frame)


if __name__ == "__main__":
    orvidesk.main()
