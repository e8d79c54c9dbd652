# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""orvidesk against harness_probe: finding, pressing, typing, dragging,
message boxes, exit codes, and the evidence a failing test leaves."""

import io
import os
import re
import unittest

import orvidesk
from orvidesk import DesktopTestCase


class ProbeTest(DesktopTestCase):
    def setUp(self):
        self.app = self.start_app()
        self.dlg = self.app.window("Harness Probe", role="dialog")

    def label(self, prefix):
        return self.dlg.find("label", re.compile("^" + re.escape(prefix)))

    def test_buttons_by_name_state_and_three_ways_to_press(self):
        press = self.dlg.button("Press Me")
        self.assertTrue(press.enabled)
        self.assertTrue(press.showing)
        self.assertFalse(self.dlg.button("Disabled").enabled)
        x, y, w, h = press.extents
        self.assertGreater(w, 0)
        self.assertGreater(h, 0)
        dx, dy, dw, dh = self.dlg.extents
        self.assertTrue(dx <= x and x + w <= dx + dw and dy <= y and y + h <= dy + dh,
                        "a button lies inside its dialog")

        presses = self.label("Presses:")
        press.press()
        presses.wait_text("Presses: 1")
        press.click()
        presses.wait_text("Presses: 2")
        # Real keys reach the focused window: the button's mnemonic.
        orvidesk.key("alt+p")
        presses.wait_text("Presses: 3")

    def test_check_box_by_action_and_by_click(self):
        check = self.dlg.find("check box", "Check Me")
        self.assertFalse(check.checked)
        check.press()
        check.wait(lambda c: c.checked, message="checked after press")
        check.click()
        check.wait(lambda c: not c.checked, message="unchecked after click")

    def test_typing_non_ascii_letters_and_setting_text(self):
        entry = self.dlg.find("text", "Entry")
        entry.type("héllo é")
        self.assertEqual(entry.wait_text("héllo é"), "héllo é")
        self.label("Echo:").wait_text("Echo: héllo é")

        entry.set_text("replaced")
        entry.wait_text("replaced")
        self.label("Echo:").wait_text("Echo: replaced")

        entry.type("new", clear=True)
        entry.wait_text("new")

    def test_password_edit_takes_keys_but_shows_no_text(self):
        secret = self.dlg.find("password text", "Secret")
        secret.type("pw")
        self.label("Secret length:").wait_text("Secret length: 2")
        self.assertEqual(secret.text, "")

    def test_drag_arrives_in_widget_coordinates_and_is_on_screen(self):
        area = self.dlg.find(None, "Drag Area")
        orvidesk.drag(area.to_screen(20, 30), area.to_screen(300, 170), steps=12)
        report = self.label("Drag:").wait_text(re.compile(r"^Drag: 20,30 -> 300,170 moves"))
        moves = int(report.rsplit(" ", 1)[1])
        self.assertGreaterEqual(moves, 1)

        # The stroke the probe painted shows up in a screenshot at the
        # point the accessibility tree gives.
        mx, my = area.to_screen(160, 100)

        def red_near_midpoint():
            img = orvidesk.grab_screen().convert("RGB")
            return any(img.getpixel((mx + i, my + j))[0] > 200
                       and img.getpixel((mx + i, my + j))[1] < 60
                       for i in range(-3, 4) for j in range(-3, 4))
        orvidesk.wait_for(red_near_midpoint, message="the red stroke on screen")

    def test_message_box_text_and_closing_it(self):
        self.dlg.button("Message...").press()
        self.assertEqual(self.app.message_box_text(), "Probe message text.")
        box = self.app.message_box()
        self.assertEqual(box.name, "harness_probe", "caption is the application name")
        box.button("OK").press()
        orvidesk.wait_for(lambda: all(w.role != "alert" for w in self.app.windows()),
                          message="the message box to close")
        self.dlg.button("Press Me").press()
        self.label("Presses:").wait_text("Presses: 1")

    def test_exit_code_of_the_program(self):
        self.dlg.button("Exit 7").press()
        self.assertEqual(self.app.wait(), 7)

    def test_escape_closes_the_dialog_with_status_zero(self):
        self.dlg.button("Press Me").focus()
        orvidesk.key("Escape")
        self.assertEqual(self.app.wait(), 0)


class StartTest(DesktopTestCase):
    def test_another_executable_name_through_argv0(self):
        app = self.start_app(argv0="renamed-probe")
        dlg = app.window("Harness Probe")
        self.assertEqual(app.accessible().name, "renamed-probe")
        dlg.find("label", re.compile("^App:")).wait_text("App: renamed-probe")

    def test_env_extra_reaches_the_program(self):
        # An unknown platform plugin makes Qt give up at once.
        app = self.start_app(env_extra={"QT_QPA_PLATFORM": "no-such-platform"})
        self.assertNotEqual(app.wait(), 0)

    def test_active_window_is_the_probe(self):
        app = self.start_app()
        app.window("Harness Probe")
        wid, title = orvidesk.wait_for(
            lambda: (lambda a: a if a[1] == "Harness Probe" else None)(orvidesk.active_window()),
            message="the probe to become the active window")
        self.assertGreater(wid, 0)

    def test_wait_for_reports_what_it_waited_for(self):
        with self.assertRaisesRegex(orvidesk.Timeout, "the impossible"):
            orvidesk.wait_for(lambda: False, timeout=0.2, message="the impossible")


class EvidenceTest(unittest.TestCase):
    """A failing DesktopTestCase leaves a screenshot and the tree; a passing
    one leaves nothing; both close the programs they started."""

    def run_inner(self, body, in_setup=False):
        apps = []

        class Inner(DesktopTestCase):
            def setUp(self):
                app = self.start_app()
                apps.append(app)
                app.window("Harness Probe")
                if in_setup:
                    body(self)

            def test_inner(self):
                if not in_setup:
                    body(self)

        suite = unittest.defaultTestLoader.loadTestsFromTestCase(Inner)
        result = unittest.TextTestRunner(stream=io.StringIO(), verbosity=0).run(suite)
        return result, apps[0], Inner("test_inner").id()

    def evidence(self, test_id):
        base = os.path.join(orvidesk.output_dir(), re.sub(r"[^A-Za-z0-9._-]+", "_", test_id))
        return base + ".png", base + ".tree.txt"

    def test_failure_leaves_screenshot_and_tree(self):
        for in_setup in (False, True):
            with self.subTest(in_setup=in_setup):
                self.check_failure_evidence(in_setup)

    def check_failure_evidence(self, in_setup):
        result, app, test_id = self.run_inner(lambda t: t.fail("deliberate"), in_setup)
        self.assertEqual(len(result.failures), 1)
        png, tree = self.evidence(test_id)
        try:
            self.assert_evidence(png, tree, app)
        finally:
            for p in (png, tree):
                if os.path.exists(p):
                    os.unlink(p)

    def assert_evidence(self, png, tree, app):
        self.assertTrue(os.path.exists(png))
        from PIL import Image
        with Image.open(png) as img:
            self.assertEqual(img.size, (1920, 1080))
        with open(tree) as f:
            self.assertIn("Harness Probe", f.read(), "the tree is taken before the program closes")
        self.assertFalse(app.running)

    def test_pass_leaves_nothing(self):
        result, app, test_id = self.run_inner(lambda t: None)
        self.assertTrue(result.wasSuccessful())
        for path in self.evidence(test_id):
            self.assertFalse(os.path.exists(path))
        self.assertFalse(app.running)


if __name__ == "__main__":
    orvidesk.main()
