# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The outbox with the real program, as a person meets it: a report the server did not take is
offered when the program starts again and arrives as it was made; after a send the status line
counts what waits and no window opens on its own, so a stray Enter sends nothing; the picture's
menu opens the waiting reports, where Enter closes; a send shows itself while it runs (status
line, busy cursor, greyed buttons) and says how it ended; a report that may already have been
filed, and a discard, ask first; a summary cannot break or reorder the window's lines; a report
that cannot be read is listed, and can be discarded; two programs offered the same report send
it once."""

import ctypes
import ctypes.util
import hashlib
import json
import os
import re
import subprocess
import tempfile
import time

from PIL import Image

import orvidesk
from orvidesk import key, wait_for
from desktop_send import Receiver, Session, write_profile

WAITING = "Waiting reports"
KEPT = "The report is kept in the outbox, to be sent again."
FSI, PDI = "\u2068", "\u2069"


def outbox_ids():
    folder = orvidesk.outbox_dir()
    return sorted(n for n in os.listdir(folder) if not n.startswith(".")) \
        if os.path.isdir(folder) else []


def keep_report(summary, port, number):
    """A report kept by an earlier run, for the account of Outbox.profile, written as the program
    lays it out; returns its id."""
    report_id = "20261226-0415%02d-abc%03x" % (number, number)
    folder = os.path.join(orvidesk.outbox_dir(), report_id)
    os.makedirs(folder, mode=0o700)
    for parent in (orvidesk.outbox_dir(), os.path.dirname(orvidesk.outbox_dir())):
        os.chmod(parent, 0o700)
    account = {"made": "2026-12-26T04:15:%02dZ" % number, "url": "127.0.0.1/insert_bug.aspx",
               "port": str(port), "project": "3", "email": "tester@example.com",
               "username": "tester"}
    files = {"report.json": json.dumps(account).encode(), "summary.txt": summary.encode(),
             "comment.txt": b"kept from before"}
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    Image.new("RGB", (320, 240), (40, 90, 160)).save(os.path.join(folder, "capture.jpeg"), "JPEG")
    for name in os.listdir(folder):
        os.chmod(os.path.join(folder, name), 0o600)
    return report_id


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

    def open_waiting(self, s, reports=1):
        """"Waiting reports..." from the picture's menu, opened with the Menu key in the main
        dialog (made active first: fluxbox may leave no window active after a message box); the
        menu takes the keys that follow as it opens."""
        s.status_line().click()
        wait_for(lambda: s.dlg.active, message="the main dialog active")
        key("Menu", "w")
        window, items = self.offered(s.app, reports)
        wait_for(lambda: window.active, message="the waiting reports active")
        return window, items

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
                         f"Report not delivered to 127.0.0.1 port {port}: kept in the outbox. "
                         "1 report is waiting to be sent.")
        self.assertEqual(s.other_windows(), [], "the waiting reports are not offered after a send")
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
        self.assertIn(f"Last send: Unable to connect to 127.0.0.1 port {port}", item)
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
        window, [item] = self.open_waiting(s)
        self.assertIn("May already have been filed.", item)
        # The server has it: sending again asks first, and Cancel sends nothing.
        window.button("Send").click()
        question = self.answer(s.app, f"The report \"{FSI}Silent server{PDI}\" may already have "
                               "been filed", button="Cancel")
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
        self.answer(s.app, f"Discard the report \"{FSI}Silent server{PDI}\"?", button="Cancel")
        self.assertEqual(len(outbox_ids()), 1)
        window.button("Discard").click()
        self.answer(s.app, f"Discard the report \"{FSI}Silent server{PDI}\"?", button="Discard")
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

    def test_after_a_send_a_stray_enter_sends_no_waiting_report(self):
        receiver = Receiver(self)
        self.profile(receiver.port)
        s = Session(self)
        # Two reports from an earlier run wait; either would reach the receiver if sent.
        old = [keep_report("Old report %d" % n, receiver.port, n) for n in (1, 2)]
        s.capture_screen()
        s.send("New report", enter=True)
        box = s.app.message_box(timeout=15)
        wait_for(lambda: box.active, message="the reply active")
        key("Return")
        wait_for(lambda: not box.showing, message="the reply closed by Enter")
        self.assertEqual(s.status_line().text, f"Report sent to 127.0.0.1 port {receiver.port}. "
                         "2 reports are waiting to be sent.")
        # Another Enter goes to the main dialog (made active here: fluxbox leaves no window
        # active), to the focused button; on "Send..." it starts a new report, never a waiting
        # one.
        s.status_line().click()
        wait_for(lambda: s.dlg.active, message="the main dialog active")
        s.dlg.button("Send...").focus()
        key("Return")
        send_dlg = s.app.window("Send Bug")
        self.assertEqual([w.name for w in s.other_windows()], ["Send Bug"])
        send_dlg.button("Cancel").click()
        wait_for(lambda: s.other_windows() == [], message="the Send Bug dialog closed")
        self.assertEqual(receiver.reports(), ["0001"])
        self.assertEqual(outbox_ids(), old)

        # The picture's menu opens them, oldest first; Enter there presses Close.
        window, items = self.open_waiting(s, reports=2)
        self.assertIn("Old report 1", items[0])
        self.assertIn("Old report 2", items[1])
        key("Return")
        wait_for(lambda: not window.showing, message="the waiting reports closed by Enter")
        self.assertEqual(receiver.reports(), ["0001"])
        self.assertEqual(outbox_ids(), old)

        # One discarded there: the status line counts again.
        window, _ = self.open_waiting(s, reports=2)
        window.button("Discard").click()
        self.answer(s.app, f"Discard the report \"{FSI}Old report 1{PDI}\"?", button="Discard")
        wait_for(lambda: len(window.find_all("list item")) == 1, message="one report left")
        window.button("Close").click()
        wait_for(lambda: not window.showing, message="the waiting reports closed")
        self.assertEqual(s.status_line().text, f"Report sent to 127.0.0.1 port {receiver.port}. "
                         "1 report is waiting to be sent.")
        self.assertEqual(outbox_ids(), old[1:])

    def test_odd_summaries_and_unreadable_reports_keep_their_rows(self):
        receiver = Receiver(self)
        self.profile(receiver.port)
        odd = keep_report("Line one\nLine two\t\u202eevil", receiver.port, 1)
        broken = keep_report("Broken", receiver.port, 2)
        os.unlink(os.path.join(orvidesk.outbox_dir(), broken, "summary.txt"))
        app = self.start_app()
        window, items = self.offered(app, reports=2)
        orvidesk.screenshot("odd-and-unreadable-rows")
        made = re.compile(r"^Made 2026-12-2[67] \d\d:\d\d$")
        # Each row keeps its three lines: the summary on one, isolated, its controls visible.
        summary, when, state = items[0].split("\n")
        self.assertEqual(summary, f"{FSI}Line one\\nLine two\\t\\u202eevil{PDI}")
        self.assertRegex(when, made)
        self.assertEqual(state, f"{FSI}Not sent yet.{PDI}")
        why, when, where = items[1].split("\n")
        self.assertEqual(why, f"This report cannot be read: {FSI}summary.txt: No such file or "
                         f"directory{PDI}")
        self.assertRegex(when, made)
        self.assertEqual(where, f"Its files are in {FSI}"
                         f"{os.path.join(orvidesk.outbox_dir(), broken)}{PDI}")

        # The one that cannot be read can only be discarded.
        rows = window.find_all("list item")
        rows[1].click()
        wait_for(lambda: not window.button("Send").enabled, message="Send greyed out")
        self.assertFalse(window.button("Open picture").enabled)
        self.assertTrue(window.button("Discard").enabled)
        self.assertTrue(window.button("Send all").enabled)
        window.button("Discard").click()
        self.answer(app, f"Discard the report {broken}?", button="Discard")
        wait_for(lambda: len(window.find_all("list item")) == 1, message="one report left")
        self.assertEqual(outbox_ids(), [odd])

        # The odd one goes as it was typed.
        window.button("Send").click()
        self.assertIn("Report 1 filed.", self.answer(app, "HTTP/1.0 200 OK"))
        wait_for(lambda: not window.showing, message="nothing waits: the window closes")
        fields, _, _, _ = receiver.report(1)
        # The receiver keeps each byte as the character of that number.
        self.assertEqual(fields["short_desc"],
                         ["Line one\nLine two\t\u202eevil".encode().decode("latin-1")])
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
