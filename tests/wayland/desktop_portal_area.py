# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""An area of the desktop where the desktop portal takes the picture (GNOME, KDE): from a
script, that part of the portal's picture; on GNOME also "Area" in the window, given up and
dragged with the pointer of mutter's remote desktop interface."""

import io
import os
import subprocess
import sys
import time

from PIL import Image

import orvidesk
import waydesk
from orvidesk import wait_for

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tests", "send"))
from desktop_send import MAIN, Receiver, write_profile  # noqa: E402

GNOME = os.environ.get("XDG_CURRENT_DESKTOP") == "GNOME"
KNOWN_SIZE = (640, 400)
# Away from GNOME's top bar, whose clock may change between two pictures.
AREA = (200, 150, 900, 600)


def mean_error(picture, expected):
    a, b = picture.convert("L").tobytes(), expected.convert("L").tobytes()
    return sum(abs(p - q) for p, q in zip(a, b)) / len(a)


class RemoteDesktop:
    """mutter's remote desktop session: a virtual pointer, kept as long as this connection to
    the bus lasts."""

    def __init__(self):
        from gi.repository import Gio, GLib
        self.GLib = GLib
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = self._call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                           "CreateSession", None)
        self.session = reply.unpack()[0]
        self._session("Start", None)

    def _call(self, path, iface, method, args):
        return self.bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, iface, method, args,
                                  None, 0, 5000, None)

    def _session(self, method, args):
        return self._call(self.session, "org.gnome.Mutter.RemoteDesktop.Session", method, args)

    def move(self, dx, dy):
        self._session("NotifyPointerMotionRelative", self.GLib.Variant("(dd)", (dx, dy)))
        time.sleep(0.03)

    def button(self, down, code=0x110):
        self._session("NotifyPointerButton", self.GLib.Variant("(ib)", (code, down)))
        time.sleep(0.05)

    def button_of(self, code):
        """A click of another button (0x111: the right one)."""
        self.button(True, code)
        self.button(False, code)

    def close(self):
        try:
            self._session("Stop", None)
        except Exception:
            pass


class PortalArea(waydesk.WaylandTestCase):
    def setUp(self):
        if GNOME:
            from desktop_gnome import leave_overview, permit_screenshots
            leave_overview()
            permit_screenshots("yes")
        else:
            os.makedirs(os.path.join(os.environ["HOME"], "Pictures"), exist_ok=True)
        self.known = subprocess.Popen([waydesk.COLOUR_WINDOW, "known", "#20c040",
                                       *map(str, KNOWN_SIZE)])
        self.addCleanup(lambda: (self.known.kill(), self.known.wait()))
        time.sleep(1)
        self.receiver = Receiver(self)
        write_profile({"Url": "127.0.0.1/insert_bug.aspx", "Port": self.receiver.port,
                       "Project": "7", "Email": "area@example.com", "Username": "area",
                       "Password": "pw"})
        self.sent = 0

    def send(self, *args):
        r = subprocess.run([os.environ["ORVICAP_BINARY"], "--send", "--summary", "area", *args],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return self.received()

    def received(self):
        self.sent += 1
        jpeg = self.receiver.report(self.sent)[3]
        picture = Image.open(io.BytesIO(jpeg)).convert("RGB")
        picture.save(os.path.join(orvidesk.output_dir(),
                                  f"{self._testMethodName}.{self.sent}.png"))
        return picture

    def assert_part_of(self, picture, desktop, area):
        x, y, w, h = area
        self.assertEqual(picture.size, (w, h))
        self.assertLess(mean_error(picture, desktop.crop((x, y, x + w, y + h))), 4,
                        "that part of the desktop")

    def test_an_area_from_a_script_is_that_part_of_the_desktop(self):
        desktop = self.send("--screen")
        self.assertEqual(desktop.size, (1920, 1080))
        self.assert_part_of(self.send("--area", ",".join(map(str, AREA))), desktop, AREA)
        r = subprocess.run([os.environ["ORVICAP_BINARY"], "--send", "--summary", "area",
                            "--area", "1900,0,21,10"], capture_output=True, text=True,
                           timeout=60)
        self.assertEqual((r.returncode, r.stderr),
                         (5, "orvicap: The area 1900,0,21,10 does not lie within the desktop, "
                             "which is 1920 x 1080 pixels.\n"))

    @orvidesk.unittest.skipUnless(GNOME, "input through mutter's remote desktop interface")
    def test_area_in_the_window_given_up_then_dragged(self):
        desktop = self.send("--screen")
        app = self.start_app()
        dlg = app.window(MAIN)
        canvas = dlg.find(name="Picture")
        remote = RemoteDesktop()
        self.addCleanup(remote.close)

        def selector():
            return [w for w in app.windows() if w.name == "Select an area" and w.showing]

        # Given up with a right click: still no picture. The pointer moves first, as a hand's
        # would: mutter tells a window that appears under a still pointer nothing of it.
        dlg.button("Area").press()
        wait_for(selector, timeout=15, message="the area selector")
        time.sleep(0.5)
        remote.move(-20, -20)
        remote.button_of(0x111)
        wait_for(lambda: not selector() and dlg.showing, timeout=10, message="the dialog back")
        self.assertEqual(canvas.description or "", "")
        self.assertEqual([w.name for w in app.windows() if w.showing], [MAIN], "no message")

        dlg.button("Area").press()
        wait_for(selector, timeout=15, message="the area selector")
        time.sleep(0.5)
        # The pointer to the corner, then to the area's: relative moves stop at the edges.
        remote.move(-4000, -4000)
        x, y, w, h = AREA
        remote.move(x, y)
        remote.button(True)
        for i in range(10):
            remote.move(w / 10, h / 10)
        remote.button(False)
        try:
            canvas.wait(lambda c: c.description == f"{w} \u00d7 {h}", timeout=20)
        except orvidesk.Timeout:
            self.fail(f"a {w} x {h} capture, not {canvas.description!r}; selector {selector()}")
        wait_for(lambda: dlg.showing, message="the dialog back")
        self.assertIn("filed", waydesk.send_report(app, dlg, "area on the desktop"))
        self.assert_part_of(self.received(), desktop, AREA)


if __name__ == "__main__":
    waydesk.main()
