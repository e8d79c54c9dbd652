# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The outbox with the real program, as a person meets it: a report the server did not take is
offered when the program starts again and arrives as it was made; a send shows itself while it
runs (status line, busy cursor, greyed buttons) and says how it ended; a report that may already
have been filed, and a discard, ask first; two programs offered the same report send it once."""

import ctypes
import ctypes.util
import hashlib
import os
import subprocess
import tempfile
import time

import orvidesk
from orvidesk import wait_for
from desktop_send import Receiver, Session, write_profile

WAITING = "Waiting reports"
KEPT = "The report is kept in the outbox, to be sent again."


def outbox_ids():
    folder = orvidesk.outbox_dir()
    return sorted(n for n in os.listdir(folder) if not n.startswith(".")) \
        if os.path.isdir(folder) else []


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short),
                ("width", ctypes.c_ushort), ("height", ctypes.c_ushort),
                ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def cursor_shape():
    """The pointer's cursor as the X server shows it now (XFixes): its size, hot spot and
    pixels."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    try:
        image = xfixes.XFixesGetCursorImage(display).contents
        pixels = tuple(image.pixels[i] for i in range(image.width * image.height))
        return image.width, image.height, image.xhot, image.yhot, pixels
    finally:
        x11.XCloseDisplay(display)


class Outbox(orvidesk.DesktopTestCase):
    def setUp(self):
        orvidesk.clear_outbox()

    def profile(self, port):
        write_profile({"Url": "127.0.0.1/insert_bug.aspx", "Port": port, "Project": "3",
                       "Email": "tester@example.com", "Username": "tester", "Password": "pw"})

    def offered(self, app, reports=1):
        window = app.window(WAITING, timeout=15)
        wait_for(lambda: len(window.find_all("list item")) == reports,
                 message=f"{reports} waiting reports listed")
        return window, [i.name for i in window.find_all("list item")]

    def answer(self, app, expected_start, button="OK"):
        """Answers the message box whose text starts so (the outbox window is no message
        box); returns its text."""
        def box():
            try:
                b = app.message_box()
            except AssertionError:
                return None
            text = "\n".join(b.label_texts())
            return (b, text) if text.startswith(expected_start) else None
        b, text = wait_for(box, 15, message=f"a message box saying {expected_start!r}")
        b.button(button).click()
        wait_for(lambda: not b.showing, message="the message box closed")
        return text

    def test_kept_report_is_offered_at_start_and_arrives_as_made(self):
        receiver = Receiver(self)
        port = receiver.port
        receiver.stop()
        self.profile(port)
        s = Session(self)
        s.capture_screen()
        s.draw([(40, 40), (200, 120)])
        s.send("Kept for later", ["first line", "second line"])
        text = self.answer(s.app, "Unable to connect")
        self.assertEqual(text, f"Unable to connect to 127.0.0.1 port {port}\n{KEPT}")
        self.assertEqual(s.status_line().text,
                         f"Report not delivered to 127.0.0.1 port {port}: kept in the outbox.")
        window, [item] = self.offered(s.app)
        self.assertIn("Kept for later", item)
        self.assertIn(f"Last send: Unable to connect to 127.0.0.1 port {port}", item)
        window.button("Close").click()
        wait_for(lambda: not window.showing, message="the waiting reports closed")
        [report_id] = outbox_ids()
        with open(os.path.join(orvidesk.outbox_dir(), report_id, "capture.jpeg"), "rb") as f:
            kept_jpeg = f.read()
        # The marks and texts never reached the server: leaving asks first.
        s.dlg.button("Exit").click()
        self.answer(s.app, "Discard the capture and its marks?", button="Discard")
        self.assertEqual(s.app.wait(), 0)

        # The server is back; the program, started again, offers what waits.
        receiver = ReceiverAt(self, port)
        app = self.start_app()
        window, [item] = self.offered(app)
        self.assertIn("Kept for later", item)
        window.button("Send").click()
        reply = self.answer(app, "HTTP/1.0 200 OK")
        self.assertIn("Report 1 filed.", reply)
        wait_for(lambda: not window.showing, message="nothing waits: the window closes")
        self.assertEqual(outbox_ids(), [])
        self.assertEqual(receiver.reports(), ["0001"])
        fields, report, message, jpeg = receiver.report(1)
        self.assertEqual(jpeg, kept_jpeg)
        self.assertEqual(fields["short_desc"], ["Kept for later"])
        self.assertEqual(report["comment"], "first line\r\nsecond line")
        # The password of now: none was kept.
        self.assertEqual(report["password_sha256"], hashlib.sha256(b"pw").hexdigest())

    def test_a_send_shows_itself_and_its_reply_can_be_copied(self):
        receiver = Receiver(self, "--fault", "late")
        self.profile(receiver.port)
        s = Session(self)
        s.capture_screen()
        x, y, w, h = s.canvas.extents
        orvidesk.mouse_move(x + w // 2, y + h // 2)
        time.sleep(0.3)
        idle = cursor_shape()
        s.send("Slow server")
        wait_for(lambda: s.status_line().text == f"Sending to 127.0.0.1 port {receiver.port}...",
                 message="the status line saying so")
        for name in ("Start", "Entire Screen", "Send...", "Configure...", "Exit"):
            self.assertFalse(s.dlg.button(name).enabled, name)
        orvidesk.mouse_move(x + w // 2 + 5, y + h // 2 + 5)
        wait_for(lambda: cursor_shape() != idle, timeout=2, message="a busy cursor")
        reply = self.answer_selectable(s.app)
        self.assertIn("Report 1 filed.", reply)
        self.assertEqual(s.status_line().text, f"Report sent to 127.0.0.1 port {receiver.port}.")
        for name in ("Start", "Entire Screen", "Send...", "Configure...", "Exit"):
            self.assertTrue(s.dlg.button(name).enabled, name)
        wait_for(lambda: cursor_shape() == idle, timeout=2, message="the cursor back")
        self.assertEqual(s.other_windows(), [], "delivered: nothing is offered")

    def answer_selectable(self, app):
        """Selects the reply's text with the mouse, copies it, and closes the box; returns what
        the clipboard got."""
        box = app.message_box(timeout=15)
        [label] = [w for w in box.find_all("label") if w.text.startswith("HTTP/1.0 200 OK")]
        x, y, w, h = label.extents
        orvidesk.drag((x + 1, y + 2), (x + w - 1, y + h - 1))
        orvidesk.key("ctrl+c")
        copied = wait_for(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                                 capture_output=True, text=True).stdout,
                          timeout=5, message="the reply on the clipboard")
        box.button("OK").click()
        wait_for(lambda: not box.showing, message="the reply closed")
        return copied

    def test_maybe_filed_and_discard_ask_first(self):
        receiver = Receiver(self, "--fault", "silent")
        self.profile(receiver.port)
        # The desktop's opener, as Qt calls it for a file: here one that notes what it is given.
        bindir = tempfile.mkdtemp(dir=os.environ["ORVICAP_SESSION_ROOT"])
        opened = os.path.join(bindir, "opened")
        with open(os.path.join(bindir, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
        os.chmod(os.path.join(bindir, "xdg-open"), 0o755)
        s = Session(self, env_extra={"PATH": bindir + os.pathsep + os.environ["PATH"]})
        s.capture_screen()
        s.send("Silent server")
        self.answer(s.app, "No reply")
        window, [item] = self.offered(s.app)
        self.assertIn("May already have been filed.", item)
        # The server has it: sending again asks first, and Cancel sends nothing.
        window.button("Send").click()
        question = self.answer(s.app, "The report \"Silent server\" may already have been filed",
                               button="Cancel")
        self.assertIn("Send it again?", question)
        self.assertEqual(receiver.reports(), ["0001"])
        [report_id] = outbox_ids()
        window.button("Open picture").click()
        picture = os.path.join(orvidesk.outbox_dir(), report_id, "capture.jpeg")
        wait_for(lambda: os.path.exists(opened), message="the picture opened")
        with open(opened) as f:
            self.assertIn(f.read(), ("file://%s\n" % picture, picture + "\n"))
        # Discard asks too.
        window.button("Discard").click()
        self.answer(s.app, "Discard the report \"Silent server\"?", button="Cancel")
        self.assertEqual(len(outbox_ids()), 1)
        window.button("Discard").click()
        self.answer(s.app, "Discard the report \"Silent server\"?", button="Discard")
        wait_for(lambda: not window.showing, message="nothing waits: the window closes")
        self.assertEqual(outbox_ids(), [])
        self.assertEqual(receiver.reports(), ["0001"])

    def test_two_programs_offered_one_report_send_it_once(self):
        receiver = Receiver(self)
        port = receiver.port
        receiver.stop()
        self.profile(port)
        s = Session(self)
        s.capture_screen()
        s.send("Offered twice")
        self.answer(s.app, "Unable to connect")
        window, _ = self.offered(s.app)
        window.button("Close").click()
        wait_for(lambda: not window.showing, message="the waiting reports closed")

        s.dlg.button("Exit").click()
        self.answer(s.app, "Discard the capture and its marks?", button="Discard")
        self.assertEqual(s.app.wait(), 0)

        # Two programs start, and each offers it; the server takes a few seconds to answer.
        receiver = ReceiverAt(self, port, "--fault", "late")
        first = self.start_app()
        first_window, _ = self.offered(first)
        other = self.start_app()
        other_window, _ = self.offered(other)
        # Pressed through the accessibility tree: the two windows lie one over the other.
        first_window.button("Send").press()
        time.sleep(0.5)
        other_window.button("Send").press()
        busy = self.answer(other, "The report ")
        self.assertIn("is being sent by another orvicap right now", busy)
        self.assertIn("Report 1 filed.", self.answer(first, "HTTP/1.0 200 OK"))
        self.assertEqual(receiver.reports(), ["0001"])
        self.assertEqual(outbox_ids(), [])


class ReceiverAt(Receiver):
    """The receiver on a port chosen before, where a kept report was meant to go."""

    def __init__(self, test, port, *args):
        for _ in range(50):
            try:
                super().__init__(test, *args, port=port)
                return
            except AssertionError:
                time.sleep(0.1)
        raise AssertionError(f"no receiver on port {port}")


if __name__ == "__main__":
    orvidesk.main()
