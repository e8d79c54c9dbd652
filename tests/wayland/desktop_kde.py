# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The real program on headless KDE Plasma (KWin, one output), capturing through the desktop
portal: "Entire Screen" and "Start" (the active window from KWin, with its title bar), each
sent end to end, with no screenshot file left in the user's Pictures folder; without a Pictures
folder the user is told why, and where a desktop entry grants the program KWin's own screenshot
interface the capture needs no folder at all."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

import orvidesk
import waydesk
from orvidesk import wait_for

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(TOP, "tests", "send"))
from desktop_send import MAIN, Receiver, write_profile  # noqa: E402

GREEN = (0x20, 0xc0, 0x40)
KNOWN_SIZE = (640, 400)
QT_WINDOW = (0xef, 0xef, 0xef)  # the background of Qt's dialogs
NO_CAPTURE = "The screen could not be captured: "


def without_pictures_folder(test):
    pictures = os.path.join(os.environ["HOME"], "Pictures")
    shutil.rmtree(pictures)
    test.addCleanup(lambda: os.makedirs(pictures, exist_ok=True))
    return pictures


def grant_kwin_screenshots(test, binary):
    """Installs what the program's desktop entry says, for binary, until the test ends.

    KWin reads desktop entries through KSycoca, which looks for changed entries at most every
    1.5 s: a call soon after KWin last looked is answered from what it saw then. A second entry
    grants a copy of this interpreter (at a path of its own: the interpreter's own path has an
    entry of its own already) and is written after the program's, so once KWin grants the
    copy it has seen the program's entry; once it refuses the copy again, it has seen both go."""
    probe = os.path.join(tempfile.mkdtemp(), "kwin-grant-probe")
    shutil.copy(os.path.realpath(sys.executable), probe)
    data = os.environ.get("XDG_DATA_HOME", os.path.join(os.environ["HOME"], ".local", "share"))
    applications = os.path.join(data, "applications")
    os.makedirs(applications, exist_ok=True)
    entries = []
    for name, executable in (("orvicap-under-test", binary), ("kwin-grant-probe", probe)):
        entry = os.path.join(applications, f"{name}.desktop")
        with open(entry, "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName={name}\n"
                    f"Exec={os.path.realpath(executable)}\n"
                    "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")
        entries.append(entry)

    def revoke():
        for entry in entries:
            os.remove(entry)
        wait_for(lambda: not waydesk.kwin_grants_screenshots(probe), timeout=20,
                 message="KWin to take the grant back")
        shutil.rmtree(os.path.dirname(probe))
    test.addCleanup(revoke)
    wait_for(lambda: waydesk.kwin_grants_screenshots(probe), timeout=20,
             message="KWin to grant its screenshots")


def portal_files():
    return glob.glob(os.path.join(os.environ["HOME"], "Pictures", "Screenshot*.png"))


def decode(jpeg):
    from io import BytesIO
    from PIL import Image
    image = Image.open(BytesIO(jpeg))
    image.load()
    return image.convert("RGB")


class KdeCapture(waydesk.WaylandTestCase):
    def setUp(self):
        self.known = subprocess.Popen([waydesk.COLOUR_WINDOW, "known", "#20c040",
                                       *map(str, KNOWN_SIZE)])
        self.addCleanup(lambda: (self.known.kill(), self.known.wait()))
        wait_for(lambda: waydesk.kwin_active_frame(), message="the known window active")
        self.known_frame = waydesk.kwin_active_frame()
        self.receiver = Receiver(self)
        write_profile({"Url": "127.0.0.1/insert_bug.aspx", "Port": self.receiver.port,
                       "Project": "7", "Email": "kde@example.com", "Username": "kde",
                       "Password": "pw"})
        self.app = self.start_app()
        self.dlg = self.app.window(MAIN)
        self.dlg.button("Start")
        wait_for(lambda: waydesk.kwin_active_frame() != self.known_frame,
                 message="the main dialog active")
        self.canvas = self.dlg.find(name="Picture")

    def capture_and_send(self, button, size):
        self.dlg.button(button).press()
        self.canvas.wait(lambda c: c.description == "{} \u00d7 {}".format(*size), timeout=20,
                         message=f"a capture of {size}")
        wait_for(lambda: self.dlg.showing, message="the dialog back")
        self.assertEqual(portal_files(), [])
        self.assertIn("Report 1 filed.", waydesk.send_report(self.app, self.dlg, "on KDE"))
        image = decode(self.receiver.report(1)[3])
        image.save(os.path.join(orvidesk.output_dir(), f"kde-{button}.png"))
        self.assertEqual(image.size, size)
        self.assertEqual(portal_files(), [])
        return image

    def count(self, image, colour, tolerance=24):
        return sum(1 for p in image.getdata() if waydesk.near(p, colour, tolerance))

    def test_entire_screen(self):
        image = self.capture_and_send("Entire Screen", (1920, 1080))
        w, h = KNOWN_SIZE
        self.assertGreater(self.count(image, GREEN), w * h * 0.9, "the known window's content")
        self.assertLess(self.count(image, QT_WINDOW, 6), 840 * 518 // 4, "not our own dialog")

    def test_start_copies_the_active_window_with_its_title_bar(self):
        x, y, w, h = self.known_frame
        image = self.capture_and_send("Start", (w, h))
        cw, ch = KNOWN_SIZE
        self.assertGreater(self.count(image, GREEN), cw * ch * 0.9, "its content, all of it")
        self.assertFalse(waydesk.near(image.getpixel((w // 4, 3)), GREEN), "its title bar")
        self.assertTrue(waydesk.near(image.getpixel((w // 4, h - 4)), GREEN))

    def test_without_a_pictures_folder_the_user_is_told(self):
        pictures = without_pictures_folder(self)
        self.dlg.button("Entire Screen").press()
        self.assertEqual(waydesk.answer_message_box(self.app, 20),
                         NO_CAPTURE + "KDE's screenshot portal saves every screenshot in the "
                         f"Pictures folder, and {pictures} does not exist. Create it "
                         f"(mkdir -p \"{pictures}\") and try again.")
        wait_for(lambda: self.dlg.showing, message="the dialog back")

    def test_granted_kwin_screenshots_need_no_pictures_folder(self):
        grant_kwin_screenshots(self, os.environ["ORVICAP_BINARY"])
        without_pictures_folder(self)
        image = self.capture_and_send("Entire Screen", (1920, 1080))
        w, h = KNOWN_SIZE
        self.assertGreater(self.count(image, GREEN), w * h * 0.9, "the known window's content")


if __name__ == "__main__":
    waydesk.main()
