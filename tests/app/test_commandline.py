# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The real binary's command line, with no display and no bus: every answer
comes before a window could open, or the platform's missing display would
end the program instead."""

import os
import re
import subprocess
import unittest

BINARY = os.environ["ORVICAP_BINARY"]
VERSION = os.environ["ORVICAP_VERSION"]
SOURCE = os.environ["ORVICAP_SOURCE_DIR"]
BUILD = os.environ["ORVICAP_BUILD_DIR"]
APP_ID = os.environ["ORVICAP_APP_ID"]

# Words that told of an older program: red strokes only, plain HTTP only, no Area.
STALE = [re.compile(p) for p in (r"red freehand", r"over HTTP(?! or https)",
                                 r"foreground window or the (whole )?primary screen")]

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
                self.assertRegex(r.stdout, r"--area <x,y,w,h> +Sends a capture of that rectangle")
                self.assertRegex(r.stdout, r"--delay <seconds> +Waits that many seconds")

    def test_texts_tell_what_the_program_does_now(self):
        help_text = subprocess.run(["orvicap", "--help"], executable=BINARY, env=ENV,
                                   capture_output=True, text=True, timeout=30).stdout
        for line in help_text.splitlines():
            self.assertLessEqual(len(line), 80, line)

        def read(*path):
            with open(os.path.join(*path), encoding="utf-8") as f:
                return f.read()

        readme = read(SOURCE, "README.md")
        manual = subprocess.run(["groff", "-man", "-Tutf8", "-rHY=0", "-P", "-cbou",
                                 os.path.join(BUILD, "packaging", "orvicap.1")],
                                capture_output=True, text=True, check=True).stdout
        cpack = read(BUILD, "CPackConfig.cmake")
        texts = {
            "--help": help_text.split("\n\n")[0],
            "README": readme.split("## What it does\n")[1].split("\n## ")[0],
            "manual page": manual.split("\nDESCRIPTION\n")[1].split("\n\n")[0],
            "metainfo": read(BUILD, "packaging", f"{APP_ID}.metainfo.xml"),
            "package": re.search(r'set\(CPACK_PACKAGE_DESCRIPTION "([^"]*)"', cpack).group(1),
        }
        for where, text in texts.items():
            with self.subTest(where=where):
                text = " ".join(text.split())
                for stale in STALE:
                    self.assertIsNone(stale.search(text), f"{stale.pattern!r} in {text!r}")
                # The same few words everywhere.
                for words in ("the window in front, the primary screen or an area of the desktop",
                              "arrows, shapes, text, highlights and redactions",
                              "over HTTP or https"):
                    self.assertIn(words, text)
        # The manual's --send stands alone above its paragraph.
        self.assertRegex(manual, r"\n {7}--send\n {14}File +one +report")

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
            (["--send", "--summary", "s"],
             "--send needs one of --screen, --window, --area and --image."),
            (["--send", "--summary", "s", "--comment", "c", "--comment-file", "c.txt",
              "--screen"], "--comment and --comment-file do not go together."),
            (["--area", "0,0,10,10"], "'--area' goes with --send."),
            (["--delay", "3"], "'--delay' goes with --send."),
            (["--send", "--summary", "s", "--area", "0,0,10,10", "--screen"],
             "--send needs one of --screen, --window, --area and --image."),
            (["--send", "--summary", "s", "--area", "1,2,3"],
             "--area takes X,Y,WIDTH,HEIGHT in whole pixels, not '1,2,3'."),
            (["--send", "--summary", "s", "--area", "1,2,3,4,5"],
             "--area takes X,Y,WIDTH,HEIGHT in whole pixels, not '1,2,3,4,5'."),
            (["--send", "--summary", "s", "--area", "0x10,0,5,5"],
             "--area takes X,Y,WIDTH,HEIGHT in whole pixels, not '0x10,0,5,5'."),
            (["--send", "--summary", "s", "--area", "1.5,0,5,5"],
             "--area takes X,Y,WIDTH,HEIGHT in whole pixels, not '1.5,0,5,5'."),
            (["--send", "--summary", "s", "--area", "10,10,0,5"],
             "--area needs a width and a height of at least one pixel, not 0 x 5."),
            (["--send", "--summary", "s", "--area", "10,10,5,-5"],
             "--area needs a width and a height of at least one pixel, not 5 x -5."),
            (["--send", "--summary", "s", "--area=-1,0,5,5"],
             "--area -1,0,5,5 lies outside any desktop: its corner is at 0,0 and no edge is "
             "beyond 65535."),
            (["--send", "--summary", "s", "--area", "65000,0,536,5"],
             "--area 65000,0,536,5 lies outside any desktop: its corner is at 0,0 and no edge "
             "is beyond 65535."),
            (["--send", "--summary", "s", "--area", "0,0,999999999,5"],
             "--area 0,0,999999999,5 lies outside any desktop: its corner is at 0,0 and no "
             "edge is beyond 65535."),
            (["--send", "--summary", "s", "--image", "p.png", "--delay", "3"],
             "--delay goes with --screen, --window or --area, not --image."),
            (["--send", "--summary", "s", "--screen", "--delay", "3601"],
             "--delay takes a whole number of seconds from 0 to 3600, not '3601'."),
            (["--send", "--summary", "s", "--screen", "--delay=-1"],
             "--delay takes a whole number of seconds from 0 to 3600, not '-1'."),
            (["--send", "--summary", "s", "--screen", "--delay", "2.5"],
             "--delay takes a whole number of seconds from 0 to 3600, not '2.5'."),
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
