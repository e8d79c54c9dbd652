# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The main dialog of the real program, as a person meets it."""

import os
import time

import orvidesk
from orvidesk import key

TITLE = "Velmira Screen Capture"
HINT = ('You can "draw" on the image using the mouse.   '
        "Left click and hold, move, then release.")


def snapshot(root):
    """Every file and folder under root with its modification time."""
    seen = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            try:
                seen[path] = os.lstat(path).st_mtime_ns
            except FileNotFoundError:
                pass
    return seen


class Shell(orvidesk.DesktopTestCase):
    def test_main_dialog_as_started(self):
        app = self.start_app()
        dlg = app.window(TITLE)
        start = dlg.button("Start")
        self.assertTrue(start.enabled)
        orvidesk.wait_for(lambda: start.focused, message="focus on Start")
        self.assertIn("is default", start.states)
        self.assertTrue(dlg.button("Entire Screen").enabled)
        self.assertFalse(dlg.button("Send...").enabled)
        self.assertTrue(dlg.button("Configure...").enabled)
        self.assertTrue(dlg.button("Exit").enabled)
        self.assertTrue(dlg.find(name="Capture"))
        labels = dlg.label_texts()
        self.assertIn("Or", labels)
        self.assertIn(HINT, labels)
        # The main window as laid out, for a person to look at.
        orvidesk.screenshot("main-dialog")

    def test_about_box_from_window_menu(self):
        app = self.start_app()
        dlg = app.window(TITLE)
        dlg.button("Start").wait(lambda w: w.focused)
        for opener in ("keyboard", "right click"):
            with self.subTest(opener=opener):
                if opener == "keyboard":
                    key("alt+space")
                else:
                    x, y, w, h = dlg.extents
                    # Between the picture area and the status line.
                    orvidesk.click_at(x + w // 2, y + h - 4, button=3)
                time.sleep(0.5)
                key("a")  # the About item's mnemonic
                about = app.window("About Velmira Screen Capture")
                self.assertIn("Velmira Screen Capture 1.2", about.label_texts())
                about.button("OK").press()
                orvidesk.wait_for(lambda: not about.showing, message="About box closed")
                # Back to the main dialog, unchanged.
                self.assertFalse(dlg.button("Send...").enabled)
                self.assertTrue(app.running)

    def test_no_command_starts_while_a_dialog_is_open(self):
        # Accessibility actions press buttons past a modal dialog.
        app = self.start_app()
        dlg = app.window(TITLE)
        dlg.button("Configure...").press()
        configure = app.window("Configure")
        for name in ("Entire Screen", "Configure...", "Exit"):
            dlg.button(name).press()
        time.sleep(1.5)
        self.assertTrue(app.running)
        self.assertTrue(configure.showing)
        self.assertFalse(dlg.button("Send...").enabled, "no capture was made")
        self.assertEqual([w.name for w in app.windows() if w.showing and w.name == "Configure"],
                         ["Configure"])
        configure.button("Cancel").press()
        orvidesk.wait_for(lambda: not configure.showing, message="Configure closed")
        dlg.button("Exit").press()
        self.assertEqual(app.wait(10), 0)

    def test_every_way_out_ends_at_once_with_status_0(self):
        home = os.environ["HOME"]
        for way in ("Escape", "Exit", "window menu Close"):
            with self.subTest(way=way):
                before = snapshot(home)
                app = self.start_app()
                dlg = app.window(TITLE)
                dlg.button("Start").wait(lambda w: w.focused)
                if way == "Escape":
                    key("Escape")
                elif way == "Exit":
                    dlg.button("Exit").press()
                else:
                    key("alt+space")
                    time.sleep(0.5)
                    key("c")
                self.assertEqual(app.wait(10), 0)
                after = snapshot(home)
                written = sorted(p for p, t in after.items() if before.get(p) != t)
                self.assertEqual(written, [], "nothing is written under HOME")


if __name__ == "__main__":
    orvidesk.main()
