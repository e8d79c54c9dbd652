# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""Capturing with the real program: what is copied, when, and what the picture area shows."""

import re
import subprocess
import threading
import time

import orvidesk

TITLE = "Velmira Screen Capture"
RED = (255, 0, 0)
WHITE = (255, 255, 255)


def start_xmessage(geometry, title):
    """Another program's window; returns (process, X window id) once it is mapped."""
    proc = subprocess.Popen(["xmessage", "-title", title, "-geometry", geometry, title],
                            stderr=subprocess.DEVNULL)

    def window_id():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                             capture_output=True, text=True).stdout.split()
        return out[0] if out else None

    return proc, orvidesk.wait_for(window_id, message=f"window {title!r} on screen")


def frame_extents(wid):
    """(left, right, top, bottom) of the window manager's frame."""
    def read():
        out = subprocess.run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"],
                             capture_output=True, text=True).stdout
        m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else None
    return orvidesk.wait_for(read, message="the frame extents")


def canvas_shot(canvas):
    """The picture area's client rectangle (inside its 1-pixel sunken frame) from the screen."""
    x, y, w, h = canvas.extents
    return orvidesk.grab_screen().convert("RGB").crop((x + 1, y + 1, x + w - 1, y + h - 1))


def count(image, colour):
    return sum(1 for p in image.getdata() if p == colour)


def display_size(image_size, client_size):
    (w, h), (cw, ch) = image_size, client_size
    if w < cw and h < ch:
        return w, h
    if h / ch > w / cw:
        return int(ch * w / h), ch
    return cw, int(cw * h / w)


class Capture(orvidesk.DesktopTestCase):
    def setUp(self):
        self.windows = []

    def tearDown(self):
        for proc in self.windows:
            proc.kill()
            proc.wait()
        super().tearDown()

    def window_behind(self, geometry="800x600+60+40", title="the window behind"):
        proc, wid = start_xmessage(geometry, title)
        self.windows.append(proc)
        return proc, wid

    def main_dialog(self):
        app = self.start_app()
        dlg = app.window(TITLE)
        dlg.button("Start").wait(lambda w: w.focused)
        return app, dlg, dlg.find(name="Picture")

    def capture(self, dlg, canvas, button, expected):
        dlg.button(button).click()
        canvas.wait(lambda c: c.description == expected, timeout=15,
                    message=f"the picture area to show a {expected} capture")
        orvidesk.wait_for(lambda: dlg.showing and "active" in dlg.states,
                          message="the dialog back")

    def test_entire_screen(self):
        self.window_behind()
        app, dlg, canvas = self.main_dialog()
        self.assertFalse(dlg.button("Send...").enabled)
        self.assertEqual(canvas.description, "")
        before = dlg.extents
        # A window that goes 0.85 s after the click must be gone from the copy.
        leaving, _ = self.window_behind("400x300+1450+720", "leaving")
        timer = threading.Timer(0.85, leaving.kill)

        dlg.button("Entire Screen").click()
        timer.start()
        canvas.wait(lambda c: c.description == "1920 \u00d7 1080", timeout=15,
                    message="a 1920 x 1080 capture")
        timer.join()
        orvidesk.wait_for(lambda: dlg.showing, message="the dialog back")
        self.assertTrue(dlg.button("Send...").wait_enabled().enabled)
        orvidesk.wait_for(lambda: dlg.extents == before, message="the dialog where it was")

        shot = canvas_shot(canvas)
        shot.save(f"{orvidesk.output_dir()}/entire-screen-canvas.png")
        dw, dh = display_size((1920, 1080), shot.size)
        at = lambda x, y: shot.getpixel((x * dw // 1920, y * dh // 1080))
        self.assertEqual(at(460, 340), WHITE, "the window behind, in the picture")
        self.assertNotEqual(at(1650, 870), WHITE, "the window closed before the copy")

    def test_start_copies_window_behind_with_its_frame(self):
        _, wid = self.window_behind()
        left, right, top, bottom = frame_extents(wid)
        size = (800 + left + right, 600 + top + bottom)
        app, dlg, canvas = self.main_dialog()
        before = dlg.extents

        self.capture(dlg, canvas, "Start", f"{size[0]} \u00d7 {size[1]}")
        self.assertTrue(dlg.button("Send...").wait_enabled().enabled)
        orvidesk.wait_for(lambda: dlg.extents == before, message="the dialog where it was")

        shot = canvas_shot(canvas)
        shot.save(f"{orvidesk.output_dir()}/start-canvas.png")
        dw, dh = display_size(size, shot.size)
        title_bar = shot.getpixel((dw // 2, top * dh // size[1] // 2))
        content = shot.getpixel((dw // 2, dh // 2))
        self.assertEqual(content, WHITE)
        self.assertNotEqual(title_bar, WHITE)
        # Nothing of the picture beyond its display size.
        self.assertNotEqual(shot.getpixel((min(dw + 3, shot.size[0] - 1), dh // 2)), WHITE)

    def test_start_takes_no_frame_from_another_program_on_trust(self):
        # Any program may set its window's frame extents to anything: a frame larger than the
        # desktop is no window manager's, and the window is taken without it.
        _, wid = self.window_behind()
        app, dlg, canvas = self.main_dialog()
        for extents in ("1000000, 1000000, 1000000, 1000000", "2147483648, 0, 0, 0",
                        "20000, 20000, 20000, 20000"):
            with self.subTest(extents=extents):
                subprocess.run(["xprop", "-id", wid, "-f", "_NET_FRAME_EXTENTS", "32c",
                                "-set", "_NET_FRAME_EXTENTS", extents], check=True)
                self.capture(dlg, canvas, "Start", "800 \u00d7 600")
                self.assertEqual(canvas_shot(canvas).getpixel((20, 20)), WHITE)
                # Alive, and the next capture a new one.
                self.capture(dlg, canvas, "Entire Screen", "1920 \u00d7 1080")
                self.assertTrue(app.running, "orvicap still runs")

    def test_second_capture_shows_no_strokes(self):
        self.window_behind()
        app, dlg, canvas = self.main_dialog()
        self.capture(dlg, canvas, "Entire Screen", "1920 \u00d7 1080")
        self.assertEqual(count(canvas_shot(canvas), RED), 0)

        x, y, w, h = canvas.extents
        orvidesk.drag((x + 40, y + 40), (x + w - 60, y + h // 2), steps=20)
        # Out of the picture area and past the dialog's edge: drawn up to the area's edge only.
        orvidesk.drag((x + 100, y + h - 60), (x + w + 150, y + h - 60), steps=20)
        shot = canvas_shot(canvas)
        self.assertGreater(count(shot, RED), 200)
        self.assertEqual(shot.getpixel((w - 3, h - 61)), RED)

        self.capture(dlg, canvas, "Entire Screen", "1920 \u00d7 1080")
        time.sleep(0.3)
        self.assertEqual(count(canvas_shot(canvas), RED), 0)
        self.assertTrue(dlg.button("Send...").enabled)


if __name__ == "__main__":
    orvidesk.main()
