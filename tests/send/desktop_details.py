# SPDX-FileCopyrightText: 2027 The orvicap developers
# SPDX-License-Identifier: MIT
"""The system's details with the real program: a capture of xterm's window, the box in Send Bug
ticked, the preview read through the accessibility tree and the comment that arrives ending in
exactly those lines; the box unticked, nothing added; --send --details the same lines."""

import os
import pwd
import subprocess

import orvidesk
from orvidesk import wait_for
from desktop_send import Receiver, Session, write_profile

TITLE = "details-xterm"


def dpkg_version(package):
    return subprocess.run(["dpkg-query", "--show", "--showformat=${Version}", package],
                          capture_output=True, text=True, check=True).stdout


def crlf(text):
    return text.replace("\n", "\r\n")


class Details(orvidesk.DesktopTestCase):
    def setUp(self):
        orvidesk.clear_outbox()
        self.receiver = Receiver(self)
        write_profile({"Url": "127.0.0.1/insert_bug.aspx", "Port": self.receiver.port,
                       "Project": "3", "Email": "tester@example.com",
                       "Username": "tester", "Password": "secret"})
        # A window of a known program from a known package, in front once orvicap is out of
        # the way.
        self.xterm = subprocess.Popen(["xterm", "-title", TITLE, "-geometry", "80x24+60+40"],
                                      stderr=subprocess.DEVNULL)
        self.addCleanup(self.xterm.wait)
        self.addCleanup(self.xterm.kill)
        wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                         f"^{TITLE}$"], capture_output=True).returncode == 0,
                 message="xterm on the screen")

    def expected_window_lines(self):
        return [f'Window: "{TITLE}"',
                f"Program: /usr/bin/xterm, package xterm {dpkg_version('xterm')}"]

    def check_lines(self, lines):
        self.assertTrue(lines[0].startswith("orvicap "), lines)
        self.assertTrue(any(line.startswith("System: ") for line in lines), lines)
        self.assertIn("Desktop: X11, Fluxbox", lines)
        self.assertIn("Screen: 1920x1080 pixels, scale 1, primary", lines)
        home, user = os.path.expanduser("~"), pwd.getpwuid(os.getuid()).pw_name
        for line in lines:
            self.assertNotIn(home, line)
            self.assertNotRegex(line, rf"\b{user}\b")

    def capture_xterm(self, session):
        session.dlg.button("Start").click()
        session.canvas.wait(lambda c: c.description != "", timeout=15, message="a capture")
        wait_for(lambda: session.dlg.showing and session.dlg.active, message="the dialog back")

    def send(self, session, comment, tick):
        """Send... with the box as tick says; returns the preview's lines."""
        session.dlg.button("Send...").click()
        send_dlg = session.app.window("Send Bug")
        box = send_dlg.find("check box", "Add system details")
        if box.checked != tick:
            box.click()
            box.wait(lambda b: b.checked == tick, message="the box as chosen")
        send_dlg.button("Show...").click()
        preview_window = session.app.window("System details")
        preview = preview_window.find("text", "System details").text
        preview_window.button("Close").click()
        wait_for(lambda: not preview_window.showing, message="the preview closed")
        send_dlg.find("text", "Short Description:").type("details")
        send_dlg.find("text", "Comment:").type(comment)
        send_dlg.find("text", "Comment:").wait_text(comment)
        send_dlg.button("Send Bug").click()
        self.assertTrue(session.answer_message_box().startswith("HTTP/1.0 200"))
        return preview

    def test_ticked_adds_exactly_the_preview_and_unticked_nothing(self):
        session = Session(self)
        self.capture_xterm(session)

        preview = self.send(session, "It broke.", tick=True)
        lines = preview.splitlines()
        self.check_lines(lines)
        self.assertEqual(lines[-3:-1], self.expected_window_lines())
        self.assertTrue(lines[-1].startswith("Locale: "), lines)
        self.receiver.wait_for_report(1)
        _, report, _, _ = self.receiver.report(1)
        self.assertEqual(report["comment"], "It broke.\r\n\r\n" + crlf(preview))

        # Remembered: the next Send Bug opens ticked; unticked, the comment is as typed.
        session.dlg.button("Send...").click()
        send_dlg = session.app.window("Send Bug")
        self.assertTrue(send_dlg.find("check box", "Add system details").checked)
        send_dlg.button("Cancel").click()
        wait_for(lambda: not send_dlg.showing, message="Send Bug closed")
        self.send(session, "Again.", tick=False)
        self.receiver.wait_for_report(2)
        self.assertEqual(self.receiver.report(2)[1]["comment"], "Again.")

    def test_command_line_adds_the_same_lines(self):
        # The window in front of --send --window is xterm's once it is active.
        subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$",
                        "windowactivate", "--sync"], check=True)
        done = subprocess.run([os.environ["ORVICAP_BINARY"], "--send", "--window", "--details",
                               "--summary", "details", "--comment", "From a script."],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.receiver.wait_for_report(1)
        comment = self.receiver.report(1)[1]["comment"]
        head, _, details = comment.partition("\r\n\r\n")
        self.assertEqual(head, "From a script.")
        lines = details.split("\r\n")
        self.assertEqual(lines[-1], "", "every line ends with CR LF")
        self.check_lines(lines[:-1])
        self.assertEqual(lines[-4:-2], self.expected_window_lines())


if __name__ == "__main__":
    orvidesk.main()
