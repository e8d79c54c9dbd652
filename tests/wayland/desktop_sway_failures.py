# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The real program on headless sway when the desktop portal fails it: no portal at all, a
stand-in portal that refuses, cancels, hands out a file that is no picture, or never
answers. Each gives its own message and no picture; "Send..." stays as it was."""

import json
import os
import subprocess
import time

import orvidesk
import waydesk
from orvidesk import wait_for

MAIN = "Velmira Screen Capture"
STANDIN = os.environ["ORVICAP_STANDIN_PORTAL"]
NO_CAPTURE = "The screen could not be captured: "


class StandIn:
    """tests/wayland/standin_portal.py in one mode, owning the portal's name."""

    def __init__(self, test, mode, picture=None):
        self.log = os.path.join(orvidesk.output_dir(), f"standin.{mode}.log")
        if os.path.exists(self.log):
            os.unlink(self.log)
        self.proc = subprocess.Popen(["/usr/bin/python3", STANDIN, mode, picture or ""],
                                     stdout=subprocess.PIPE, text=True,
                                     env=dict(os.environ, STANDIN_LOG=self.log))
        test.addCleanup(self.stop)
        if self.proc.stdout.readline().strip() != "ready":
            raise AssertionError(f"the stand-in portal ({mode}) did not start")

    def entries(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)
        self.proc.stdout.close()


class PortalFailures(waydesk.WaylandTestCase):
    def setUp(self):
        self.app = self.start_app()
        self.dlg = self.app.window(MAIN)
        self.dlg.button("Start").wait(lambda w: w.focused)
        self.canvas = self.dlg.find(name="Picture")

    def expect_failure(self, button, message, timeout=15):
        send_before = self.dlg.button("Send...").enabled
        self.dlg.button(button).press()
        self.assertEqual(waydesk.answer_message_box(self.app, timeout), message)
        wait_for(lambda: self.dlg.showing and waydesk.window_of(self.app.pid) is not None,
                 message="the dialog back")
        self.assertEqual(self.canvas.description, "", "no picture")
        self.assertEqual(self.dlg.button("Send...").enabled, send_before, "Send... as it was")

    def test_each_failure_its_own_message(self):
        picture = os.path.join(orvidesk.output_dir(), "desktop.png")
        from PIL import Image
        Image.new("RGB", (3840, 1080), waydesk.BACKGROUND).save(picture)

        self.expect_failure("Entire Screen", NO_CAPTURE + "there is no desktop portal "
                            "(org.freedesktop.portal.Desktop) on the session bus.")
        self.expect_failure("Start", NO_CAPTURE + "there is no desktop portal "
                            "(org.freedesktop.portal.Desktop) on the session bus.")

        # After a capture, a failed one leaves no picture and "Send..." enabled.
        with self.subTest("a capture first"):
            standin = StandIn(self, "new", picture)
            self.dlg.button("Entire Screen").press()
            self.canvas.wait(lambda c: c.description == "1920 \u00d7 1080", timeout=15)
            self.assertTrue(self.dlg.button("Send...").wait_enabled().enabled)
            standin.stop()

        rows = [
            ("refuse", NO_CAPTURE + "the desktop refused the screenshot."),
            ("cancel", NO_CAPTURE + "the screenshot was cancelled."),
            ("unreadable", None),
        ]
        for mode, message in rows:
            with self.subTest(mode):
                standin = StandIn(self, mode, picture)
                if message is None:
                    self.dlg.button("Entire Screen").press()
                    text = waydesk.answer_message_box(self.app)
                    uri = [e["uri"] for e in standin.entries() if "uri" in e]
                    self.assertEqual(text, NO_CAPTURE + f"the desktop's picture {uri[0]} "
                                     "could not be read: Unsupported image format.")
                else:
                    self.expect_failure("Entire Screen", message)
                self.assertEqual(self.canvas.description, "")
                self.assertTrue(self.dlg.button("Send...").enabled)
                standin.stop()

    def test_start_without_a_chooser_takes_the_primary_screen_and_says_so(self):
        # Where neither the compositor nor the portal can tell which window, the picture is
        # the primary screen, and the status line says so until a later capture.
        picture = os.path.join(orvidesk.output_dir(), "desktop-nochooser.png")
        from PIL import Image
        Image.new("RGB", (3840, 1080), waydesk.BACKGROUND).save(picture)
        StandIn(self, "nochooser", picture)
        app = self.start_app(env_extra={"SWAYSOCK": None, "I3SOCK": None})
        dlg = app.window(MAIN)
        canvas = dlg.find(name="Picture")
        note = "This desktop lets no window be chosen: the primary screen was captured."

        dlg.button("Start").press()
        canvas.wait(lambda c: c.description == "1920 \u00d7 1080", timeout=15)
        self.assertEqual([w.text for w in dlg.find_all("label") if w.text == note], [note])
        self.assertTrue(dlg.button("Send...").wait_enabled().enabled)

        dlg.button("Entire Screen").press()
        wait_for(lambda: not [w for w in dlg.find_all("label") if w.text == note],
                 timeout=15, message="the note gone after a capture as asked")

    def test_a_portal_that_never_answers_is_given_up_after_30_seconds(self):
        standin = StandIn(self, "silent")
        pressed = time.monotonic()
        self.dlg.button("Entire Screen").press()
        # Out of the way while it waits.
        wait_for(lambda: waydesk.window_of(self.app.pid) is None, message="the dialog hidden")
        self.assertEqual(waydesk.answer_message_box(self.app, 45),
                         NO_CAPTURE + "the desktop gave no answer within 30 seconds.")
        self.assertGreaterEqual(time.monotonic() - pressed, 31)
        wait_for(lambda: self.dlg.showing, message="the dialog back")
        self.assertEqual(self.canvas.description, "")
        self.assertFalse(self.dlg.button("Send...").enabled)
        # The request was closed, so no question stays open for it.
        wait_for(lambda: any("close" in e for e in standin.entries()),
                 message="Request.Close from the program")


if __name__ == "__main__":
    waydesk.main()
