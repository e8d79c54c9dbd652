# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""orvicap --send from a script against the local receiver: what arrives, each refusal and its
exit status. Without a display (ORVICAP_CLI_MODE=nodisplay) every case but a capture runs; in a
desktop session (ORVICAP_CLI_MODE=screen) a capture of the screen is sent."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

BINARY = os.environ["ORVICAP_BINARY"]
RECEIVER = os.environ["ORVICAP_RECEIVER"]
MODE = os.environ.get("ORVICAP_CLI_MODE", "nodisplay")
PROFILE_DIR = os.path.join(os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.environ["HOME"], ".config"),
                           "Local AppWizard-Generated Applications")


class Receiver:
    def __init__(self, test, *options):
        self.dir = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
        self.proc = subprocess.Popen([sys.executable, RECEIVER, "--port", "0", "--dir", self.dir,
                                      *options], stdout=subprocess.PIPE, text=True)
        test.addCleanup(lambda: (self.proc.terminate(), self.proc.wait()))
        for line in self.proc.stdout:
            m = re.match(r"listening on 127\.0\.0\.1:(\d+)$", line.strip())
            if m:
                self.port = int(m.group(1))
                break

    def reports(self):
        return sorted(d for d in os.listdir(self.dir) if d.isdigit())

    def report(self, number=1):
        with open(os.path.join(self.dir, "%04d" % number, "report.json")) as f:
            return json.load(f)

    def file(self, name, number=1):
        with open(os.path.join(self.dir, "%04d" % number, name), "rb") as f:
            return f.read()


def write_profile(port, password=True, username="tester", url="127.0.0.1/insert_bug.aspx"):
    os.makedirs(PROFILE_DIR, exist_ok=True)
    lines = ["[SETTINGS]", f"Url={url}", f"Port={port}", "Project=7",
             "Email=tester@example.org", f"Username={username}"]
    if password:
        lines.append("Password=not-a-secret")
    with open(os.path.join(PROFILE_DIR, "orvicap.conf"), "w") as f:
        f.write("\n".join(lines) + "\n")


def run(*args, env_extra=None):
    env = dict(os.environ)
    env.pop("ORVICAP_PASSWORD", None)
    if MODE == "nodisplay":
        for k in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(k, None)
    env.update(env_extra or {})
    return subprocess.run([BINARY, *args], env=env, capture_output=True, timeout=60)


@unittest.skipUnless(MODE == "nodisplay", "runs without a display")
class SendWithoutDisplay(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
        self.png = os.path.join(self.tmp, "picture.png")
        Image.new("RGB", (120, 80), (10, 200, 30)).save(self.png)

    def test_image_is_filed_and_the_reply_printed(self):
        receiver = Receiver(self)
        write_profile(receiver.port)
        comment = os.path.join(self.tmp, "comment.txt")
        with open(comment, "wb") as f:
            f.write(b"first line\nsecond line\r\nthird line\n")
        r = run("--send", "--summary", "From a script", "--comment-file", comment,
                "--image", self.png)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(b"HTTP/1.0 200 OK\r\n"), r.stdout)
        self.assertTrue(r.stdout.endswith(b"Report 1 filed.\r\n"), r.stdout)
        report = receiver.report()
        self.assertEqual(report["subject"], "From a script")
        self.assertEqual(report["comment"], "first line\r\nsecond line\r\nthird line\r\n")
        self.assertEqual((report["jpeg"]["width"], report["jpeg"]["height"]), (120, 80))
        pixel = Image.open(os.path.join(receiver.dir, "0001", "capture.jpeg")).getpixel((60, 40))
        self.assertTrue(all(abs(a - b) < 12 for a, b in zip(pixel, (10, 200, 30))), pixel)

    def test_password_from_the_environment(self):
        receiver = Receiver(self, "--password", "from-env")
        write_profile(receiver.port, password=False)
        r = run("--send", "--summary", "s", "--image", self.png,
                env_extra={"ORVICAP_PASSWORD": "from-env"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"Report 1 filed.", r.stdout)

    def test_refusals(self):
        receiver = Receiver(self)
        text_as_png = os.path.join(self.tmp, "text.png")
        with open(text_as_png, "w") as f:
            f.write("not a picture\n")
        emoji = "\U0001F600"
        cases = [
            # (name, profile, args, status, stderr contains)
            ("summary over 80 characters", "complete",
             ["--send", "--summary", "a" * 81, "--image", self.png], 2, "at most 80"),
            ("81 emoji are 81 characters", "complete",
             ["--send", "--summary", emoji * 81, "--image", self.png], 2, "81 characters"),
            ("no summary", "complete", ["--send", "--image", self.png], 2, "needs --summary"),
            ("no source", "complete", ["--send", "--summary", "s"], 2, "needs one of"),
            ("two sources", "complete",
             ["--send", "--summary", "s", "--screen", "--image", self.png], 2, "needs one of"),
            ("summary without --send", "complete", ["--summary", "s"], 2, "goes with --send"),
            ("comment and comment file", "complete",
             ["--send", "--summary", "s", "--comment", "c", "--comment-file", self.png,
              "--image", self.png], 2, "do not go together"),
            ("missing comment file", "complete",
             ["--send", "--summary", "s", "--comment-file", "/nonexistent/c.txt",
              "--image", self.png], 2, "/nonexistent/c.txt"),
            ("no Settings", "none", ["--send", "--summary", "s", "--image", self.png], 3,
             "Settings are incomplete"),
            ("no password", "nopassword", ["--send", "--summary", "s", "--image", self.png], 3,
             "no password is saved"),
            ("a Url that names no server", "nohost",
             ["--send", "--summary", "s", "--image", self.png], 3, "names no server"),
            ("a text file named .png", "complete",
             ["--send", "--summary", "s", "--image", text_as_png], 5, "not a PNG or JPEG"),
            ("a missing image", "complete",
             ["--send", "--summary", "s", "--image", "/nonexistent/p.png"], 5,
             "not a PNG or JPEG"),
            ("a capture with no display", "complete", ["--send", "--summary", "s", "--screen"],
             5, "no display"),
        ]
        for name, profile, args, status, why in cases:
            with self.subTest(name):
                if profile == "none":
                    if os.path.exists(os.path.join(PROFILE_DIR, "orvicap.conf")):
                        os.remove(os.path.join(PROFILE_DIR, "orvicap.conf"))
                else:
                    write_profile(receiver.port, password=profile != "nopassword",
                                  url="127.0.0.1" if profile == "nohost" else
                                  "127.0.0.1/insert_bug.aspx")
                r = run(*args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertIn(why, r.stderr.decode())
        self.assertEqual(receiver.reports(), [], "nothing refused was sent")

    def test_80_emoji_are_taken(self):
        receiver = Receiver(self)
        write_profile(receiver.port)
        r = run("--send", "--summary", "\U0001F600" * 80, "--image", self.png)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_no_reply(self):
        for fault, expected in (("refused", "Unable to connect to 127.0.0.1 port "),
                                ("close", ": the connection was closed.")):
            with self.subTest(fault):
                if fault == "refused":
                    receiver = Receiver(self)
                    receiver.proc.terminate()
                    receiver.proc.wait()
                else:
                    receiver = Receiver(self, "--fault", fault)
                write_profile(receiver.port)
                r = run("--send", "--summary", "s", "--image", self.png)
                self.assertEqual(r.returncode, 4, r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertIn(expected, r.stderr.decode())


@unittest.skipUnless(MODE == "screen", "runs in a desktop session")
class SendScreen(unittest.TestCase):
    def test_screen_is_captured_and_filed(self):
        receiver = Receiver(self)
        write_profile(receiver.port)
        r = run("--send", "--summary", "The screen", "--screen")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"Report 1 filed.", r.stdout)
        report = receiver.report()
        self.assertEqual((report["jpeg"]["width"], report["jpeg"]["height"]), (1920, 1080))


if __name__ == "__main__":
    unittest.main(verbosity=2)
