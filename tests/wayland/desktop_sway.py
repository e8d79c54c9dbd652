# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The real program on headless sway (two outputs side by side), capturing through the
desktop portal: what "Entire Screen" and "Start" copy, a stroke drawn with the seat's
pointer, the report end to end, and no screenshot file left behind."""

import glob
import os
import subprocess
import sys

import orvidesk
import waydesk
from orvidesk import wait_for

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tests", "send"))
from desktop_send import (MAIN, Receiver, decode_jpeg, red_along, scale_factors,  # noqa: E402
                          write_profile)

GREEN = (0x20, 0xc0, 0x40)
KNOWN_AT, KNOWN_SIZE = (60, 40), (796, 573)  # its frame's corner; the content
TITLE_BAR = (0x28, 0x55, 0x77)  # sway's focused title bar
SIZE = "{} \u00d7 {}"


def portal_files():
    """Screenshots a portal may leave: the wlr one's fixed file, GNOME's and KDE's."""
    home = os.environ["HOME"]
    return [p for p in ["/tmp/out.png", *glob.glob(os.path.join(home, "Screenshot*.png")),
                        *glob.glob(os.path.join(home, "Pictures", "Screenshot*.png"))]
            if os.path.lexists(p)]


class SwayCapture(waydesk.WaylandTestCase):
    def start_main_dialog(self):
        app = self.start_app()
        dlg = app.window(MAIN)
        dlg.button("Start").wait(lambda w: w.focused)
        wait_for(lambda: (waydesk.focused() or {}).get("pid") == app.pid,
                 message="the main dialog focused in sway")
        return app, dlg, dlg.find(name="Picture")

    def capture(self, app, dlg, canvas, button, size):
        dlg.button(button).press()
        canvas.wait(lambda c: c.description == SIZE.format(*size), timeout=20,
                    message=f"the picture area to show a {size} capture")
        wait_for(lambda: dlg.showing and waydesk.window_of(app.pid) is not None,
                 message="the dialog back")
        wait_for(lambda: (waydesk.focused() or {}).get("pid") == app.pid,
                 message="the dialog focused again")
        self.assertTrue(dlg.button("Send...").wait_enabled().enabled)

    def test_entire_screen_is_the_primary_output_sent_end_to_end(self):
        receiver = Receiver(self)
        write_profile({"Url": "127.0.0.1/insert_bug.aspx", "Port": receiver.port,
                       "Project": "7", "Email": "way@example.com", "Username": "way",
                       "Password": "pw"})
        known = waydesk.ColourWindow(self, "known", GREEN, KNOWN_AT, KNOWN_SIZE)
        app, dlg, canvas = self.start_main_dialog()
        own = waydesk.frame(waydesk.window_of(app.pid))

        self.capture(app, dlg, canvas, "Entire Screen", (1920, 1080))
        self.assertEqual(portal_files(), [])

        # A stroke with the seat's own pointer, inside the picture's client area.
        _, _, cw, ch = canvas.extents
        cw, ch = cw - 2, ch - 2
        stroke = [(40, 50), (cw // 2, ch // 2 + 40), (cw - 60, 80)]
        path = []
        for (x0, y0), (x1, y1) in zip(stroke, stroke[1:]):
            path += [(x0 + (x1 - x0) * i / 12, y0 + (y1 - y0) * i / 12) for i in range(12)]
        path.append(stroke[-1])
        pointer = waydesk.Pointer(self)
        pointer.drag_path([waydesk.screen_point(app, canvas, 1 + x, 1 + y) for x, y in path])

        self.assertIn("Report 1 filed.", waydesk.send_report(app, dlg, "on sway"))

        _, _, _, jpeg = receiver.report(1)
        image = decode_jpeg(jpeg)
        image.save(os.path.join(orvidesk.output_dir(), "sway-received.png"))
        px = image.load()
        kx, ky, kw, kh = known.frame
        self.assertTrue(waydesk.near(px[kx + kw // 2, ky + kh // 2], GREEN), "the known window")
        self.assertTrue(waydesk.near(px[kx + kw // 2, ky + 10], TITLE_BAR, 40),
                        "its title bar")
        self.assertTrue(waydesk.near(px[1900, 1060], waydesk.BACKGROUND), "the background")
        # Only the primary output: its right edge is the primary's background.
        self.assertTrue(waydesk.near(px[1915, 540], waydesk.BACKGROUND), "not the other output")
        ox, oy, ow, oh = own
        self.assertTrue(waydesk.near(px[ox + ow - 20, oy + oh - 20], waydesk.BACKGROUND),
                        "not our own window")
        sx, sy = scale_factors((cw, ch))
        self.assertEqual(red_along(px, image.size, [(x * sx, y * sy) for x, y in stroke]), [])
        self.assertEqual(portal_files(), [])

    def test_start_copies_the_focused_window_with_its_frame(self):
        known = waydesk.ColourWindow(self, "known", GREEN, KNOWN_AT, KNOWN_SIZE)
        app, dlg, canvas = self.start_main_dialog()
        # The window behind is the one sway focuses once ours has gone.
        x, y, w, h = known.frame

        self.capture(app, dlg, canvas, "Start", (w, h))
        cw, ch = canvas.extents[2] - 2, canvas.extents[3] - 2
        shot = waydesk.grab((*waydesk.screen_point(app, canvas, 1, 1), cw, ch), "start")
        sx, sy = scale_factors((cw, ch), (w, h))
        at = lambda ix, iy: shot.getpixel((int(ix / sx), int(iy / sy)))  # noqa: E731
        self.assertTrue(waydesk.near(at(w // 2, 10), TITLE_BAR, 40), "the title bar at the top")
        self.assertTrue(waydesk.near(at(w // 2, h // 2), GREEN), "the window's content")
        self.assertFalse(waydesk.near(at(w // 2, h - 1), waydesk.BACKGROUND),
                         "nothing of the desktop below it")
        self.assertEqual(portal_files(), [])

    def test_details_name_the_focused_windows_app_id_and_package(self):
        receiver = Receiver(self)
        write_profile({"Url": "127.0.0.1/insert_bug.aspx", "Port": receiver.port,
                       "Project": "7", "Email": "way@example.com", "Username": "way",
                       "Password": "pw"})
        # A native Wayland window of a known program from a known package.
        zenity = subprocess.Popen(["zenity", "--info", "--title", "details-zenity", "--text", "hi"],
                                  env={**os.environ, "GDK_BACKEND": "wayland"},
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(zenity.wait)
        self.addCleanup(zenity.kill)
        wait_for(lambda: (waydesk.focused() or {}).get("pid") == zenity.pid,
                 message="zenity focused in sway")
        done = subprocess.run([os.environ["ORVICAP_BINARY"], "--send", "--window", "--details",
                               "--summary", "details"], capture_output=True, text=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        version = subprocess.run(["dpkg-query", "--show", "--showformat=${Version}", "zenity"],
                                 capture_output=True, text=True, check=True).stdout
        lines = receiver.report(1)[1]["comment"].split("\r\n")
        self.assertIn('Window: "details-zenity", app id zenity', lines)
        self.assertIn(f"Program: /usr/bin/zenity, package zenity {version}", lines)
        self.assertTrue(any(line.startswith("Desktop: ") and ", Wayland, sway " in line
                            for line in lines), lines)


if __name__ == "__main__":
    waydesk.main()
