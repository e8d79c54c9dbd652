# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The real program on headless GNOME (one output), capturing through the desktop portal:
"Entire Screen" sent end to end with no screenshot file left in the user's folders, the
permission refused, and "Start", which has the desktop's own chooser ask the user."""

import glob
import os
import re
import subprocess
import sys

import orvidesk
import waydesk
from orvidesk import wait_for

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tests", "send"))
from desktop_send import MAIN, Receiver, decode_jpeg, write_profile  # noqa: E402

GREEN = (0x20, 0xc0, 0x40)
KNOWN_SIZE = (640, 400)
NO_CAPTURE = "The screen could not be captured: "
QT_WINDOW = (0xef, 0xef, 0xef)  # the background of Qt's dialogs


def gdbus(*args):
    subprocess.run(["gdbus", "call", "--session", *args], check=True,
                   stdout=subprocess.DEVNULL)


def permit_screenshots(answer):
    """What the user answered GNOME's "Allow Applications to Take Screenshots?", in the
    permission store: the test's doing, never the program's."""
    gdbus("-d", "org.freedesktop.impl.portal.PermissionStore",
          "-o", "/org/freedesktop/impl/portal/PermissionStore",
          "-m", "org.freedesktop.impl.portal.PermissionStore.SetPermission",
          "screenshot", "true", "screenshot", "", f"['{answer}']")


def leave_overview():
    """The shell starts in its overview."""
    gdbus("-d", "org.gnome.Shell", "-o", "/org/gnome/Shell",
          "-m", "org.freedesktop.DBus.Properties.Set", "org.gnome.Shell", "OverviewActive",
          "<false>")


def portal_files():
    home = os.environ["HOME"]
    return (glob.glob(os.path.join(home, "Screenshot*.png"))
            + glob.glob(os.path.join(home, "Pictures", "Screenshot*.png")))


def chooser_button(pattern):
    """A button of the portal's own chooser dialog, once it is on the dialog's page shown
    (those of the other pages have no size)."""
    def find():
        for a in orvidesk._applications():
            if a.name == "xdg-desktop-portal-gnome":
                for button in orvidesk.Widget(a).find_all("push button", re.compile(pattern)):
                    if button.extents[2] > 0:
                        return button
        return None
    return wait_for(find, 15, message=f"the chooser's button {pattern!r}")


class GnomeCapture(waydesk.WaylandTestCase):
    def setUp(self):
        leave_overview()
        self.known = subprocess.Popen([waydesk.COLOUR_WINDOW, "known", "#20c040",
                                       *map(str, KNOWN_SIZE)])
        self.addCleanup(lambda: (self.known.kill(), self.known.wait()))
        self.app = self.start_app()
        self.dlg = self.app.window(MAIN)
        # mutter may keep the focus where it was for a second program: buttons are
        # pressed through the accessibility tree, which needs none.
        self.dlg.button("Start")
        self.canvas = self.dlg.find(name="Picture")

    def test_entire_screen_sent_end_to_end(self):
        permit_screenshots("yes")
        receiver = Receiver(self)
        write_profile({"Url": "127.0.0.1/insert_bug.aspx", "Port": receiver.port,
                       "Project": "7", "Email": "gnome@example.com", "Username": "gnome",
                       "Password": "pw"})
        self.dlg.button("Entire Screen").press()
        self.canvas.wait(lambda c: c.description == "1920 \u00d7 1080", timeout=20,
                         message="a capture of the whole output")
        wait_for(lambda: self.dlg.showing, message="the dialog back")
        self.assertEqual(portal_files(), [])

        self.assertIn("Report 1 filed.", waydesk.send_report(self.app, self.dlg, "on GNOME"))

        image = decode_jpeg(receiver.report(1)[3])
        image.save(os.path.join(orvidesk.output_dir(), "gnome-received.png"))
        counts = {"green": 0, "ours": 0}
        for pixel in image.getdata():
            if waydesk.near(pixel, GREEN):
                counts["green"] += 1
            elif waydesk.near(pixel, QT_WINDOW, 6):
                counts["ours"] += 1
        w, h = KNOWN_SIZE
        self.assertGreater(counts["green"], w * h * 0.9, "the known window's content")
        self.assertLess(counts["ours"], 840 * 518 // 4, "not our own dialog")
        self.assertTrue(waydesk.near(image.getpixel((1900, 1060)), waydesk.BACKGROUND),
                        "the background")
        self.assertEqual(portal_files(), [])

    def test_refused_permission(self):
        permit_screenshots("no")
        self.dlg.button("Entire Screen").press()
        self.assertEqual(waydesk.answer_message_box(self.app),
                         NO_CAPTURE + "the desktop refused the screenshot.")
        wait_for(lambda: self.dlg.showing, message="the dialog back")
        self.assertEqual(self.canvas.description, "")
        self.assertFalse(self.dlg.button("Send...").enabled)

    def test_start_lets_the_desktops_chooser_ask(self):
        permit_screenshots("yes")
        self.dlg.button("Start").press()
        chooser_button("Cancel").press()
        self.assertEqual(waydesk.answer_message_box(self.app),
                         NO_CAPTURE + "the screenshot was cancelled.")
        wait_for(lambda: self.dlg.showing, message="the dialog back")
        self.assertEqual(self.canvas.description, "")

        # Taken, the chooser's picture is the capture, whatever the user chose in it.
        self.dlg.button("Start").press()
        chooser_button("Take.*Screenshot").press()
        # GNOME then shows the picture and asks whether to hand it over.
        chooser_button("Share").press()
        self.canvas.wait(lambda c: c.description == "1920 \u00d7 1080", timeout=20,
                         message="the chosen picture (the whole screen, the chooser's default)")
        self.assertTrue(self.dlg.button("Send...").wait_enabled().enabled)
        self.assertEqual(portal_files(), [])


if __name__ == "__main__":
    waydesk.main()
