# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The README's first run: the demo profile points at the local receiver, so a
capture sent without any configuring reaches it, and the terminal names the
report's folder as it arrives."""

import json
import os
import signal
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
        dlg.button("Exit").press()
        self.assertEqual(demo.wait(15), 0)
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
