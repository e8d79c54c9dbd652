# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The README's first run: the demo profile points at the local receiver, so a
capture sent without any configuring reaches it, and the terminal names the
report's folder as it arrives. What the demo fails to send waits in its own
outbox, never in the user's."""

import json
import os
import signal
import socket
import subprocess
import time

import orvidesk

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class FirstRun(orvidesk.DesktopTestCase):
    def test_capture_and_send_with_the_demo_profile(self):
        state = os.path.join(os.environ.get("XDG_STATE_HOME") or
                             os.path.join(os.environ["HOME"], ".local", "state"), "orvicap-demo")
        out = os.path.join(orvidesk.output_dir(), "demo.out")
        log = open(out, "w")
        demo = subprocess.Popen([os.path.join(TOP, "scripts", "demo"), os.environ["ORVICAP_BINARY"]],
                                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(lambda: demo.poll() is None and os.killpg(demo.pid, signal.SIGTERM))

        dlg = orvidesk.window("Velmira Screen Capture", timeout=30)
        dlg.button("Entire Screen").press()
        send = dlg.button("Send...")
        send.wait_enabled(timeout=15)
        send.press()
        orvidesk.window("Send Bug").button("Send Bug").press()
        self.assertRegex(orvidesk.message_box_text(timeout=20), r"Report 1 filed")
        # The folder is named on the terminal while orvicap still runs, not at the end.
        folder_line = "report 1 stored in %s\n" % os.path.join(state, "reports", "0001")
        deadline = time.monotonic() + 10
        while folder_line not in open(out).read() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertIn(folder_line, open(out).read())
        self.assertIsNone(demo.poll())
        orvidesk.key("Return")

        # A send that fails: the demo's server is gone from its port.
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            closed = s.getsockname()[1]
        demo_profile = os.path.join(
            os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.environ["HOME"], ".config"),
            "Local AppWizard-Generated Applications", "orvicap-demo.conf")
        with open(demo_profile) as f:
            settings = f.read()
        with open(demo_profile, "w") as f:
            f.write("".join(f"Port={closed}\n" if line.startswith("Port=") else line + "\n"
                            for line in settings.splitlines()))
        send.wait_enabled()
        send.press()
        orvidesk.window("Send Bug").button("Send Bug").press()
        self.assertRegex(orvidesk.message_box_text(timeout=20),
                         f"^Unable to connect to 127.0.0.1 port {closed}\n"
                         "The report is kept in the outbox")
        orvidesk.key("Return")
        waiting = orvidesk.window("Waiting reports", timeout=15)
        waiting.button("Close").click()
        orvidesk.wait_for(lambda: not waiting.showing, message="the waiting reports closed")
        # No marks and no texts were lost: it ends at once.
        dlg.button("Exit").press()
        self.assertEqual(demo.wait(15), 0)

        # The report waits in the demo's own state folder; the user's outbox knows nothing of it.
        demo_outbox = os.path.join(state, "outbox")
        self.assertEqual(len([n for n in os.listdir(demo_outbox) if not n.startswith(".")]), 1)
        own = subprocess.run([os.environ["ORVICAP_BINARY"], "--outbox"], capture_output=True,
                             text=True, timeout=30)
        self.assertEqual((own.returncode, own.stdout), (0, ""), own.stderr)
        self.assertFalse(os.path.exists(orvidesk.outbox_dir()))
        listed = subprocess.run([os.path.join(state, "orvicap-demo"), "--outbox"],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(len(listed.stdout.splitlines()), 1, listed.stdout + listed.stderr)
        # The receiver's other lines stay in its own file.
        self.assertNotIn("listening on", open(out).read())

        with open(os.path.join(state, "reports", "0001", "report.json")) as f:
            report = json.load(f)
        self.assertEqual((report["jpeg"]["width"], report["jpeg"]["height"]), (1920, 1080))
        # The user's own profile was never touched.
        config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.environ["HOME"], ".config")
        profile = os.path.join(config, "Local AppWizard-Generated Applications")
        self.assertEqual(os.listdir(profile), ["orvicap-demo.conf"])


if __name__ == "__main__":
    orvidesk.main()
