# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The real binary's command line, with no display and no bus: every answer
comes before a window could open, or the platform's missing display would
end the program instead."""

import os
import subprocess
import unittest

BINARY = os.environ["ORVICAP_BINARY"]
VERSION = os.environ["ORVICAP_VERSION"]

# Nothing to connect to: no X server, no Wayland compositor, no session bus.
ENV = {k: v for k, v in os.environ.items()
       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                    "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")}


def run(*args):
    return subprocess.run([BINARY, *args], env=ENV, capture_output=True, text=True, timeout=30)


class CommandLine(unittest.TestCase):
    def test_help(self):
        for args in (["--help"], ["-h"], ["--help", "--version"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                self.assertTrue(r.stdout.startswith(f"Usage: {BINARY} [options]\n"), r.stdout)
                self.assertIn("-h, --help", r.stdout)
                self.assertIn("-v, --version", r.stdout)
                # Qt's own options are taken, not advertised.
                self.assertNotIn("platform", r.stdout)
                # The limits --send keeps are stated.
                self.assertRegex(r.stdout, r"--comment <text> +The report's comment, at most 1 MiB\.")
                self.assertRegex(r.stdout, r"--comment-file <file> +.*at most 1 MiB\.")
                self.assertRegex(r.stdout, r"--image <file> +.*at most 33554432\s+pixels")

    def test_version(self):
        for args in (["--version"], ["-v"], ["-platform", "xcb", "--version"],
                     ["--style=fusion", "-v"]):
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (0, f"orvicap {VERSION}\n", ""))

    def test_not_understood(self):
        cases = [
            (["--bogus"], "Unknown option 'bogus'."),
            (["-x"], "Unknown option 'x'."),
            (["-hv"], "Unknown option 'hv'."),
            (["--version", "--bogus"], "Unknown option 'bogus'."),
            (["--help=yes"], "Unexpected value after '--help'."),
            (["-platform"], "Missing value after '-platform'."),
            (["picture.png"], "Unexpected argument 'picture.png'."),
            (["--summary", "s"], "'--summary' goes with --send."),
            (["--send", "--image", "p.png"], "--send needs --summary."),
            (["--send", "--summary", "s"], "--send needs one of --screen, --window and --image."),
            (["--send", "--summary", "s", "--comment", "c", "--comment-file", "c.txt",
              "--screen"], "--comment and --comment-file do not go together."),
        ]
        for args, error in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, "")
                # One line and where to look, not the whole help.
                self.assertEqual(r.stderr, f"orvicap: {error}\nTry 'orvicap --help'.\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
