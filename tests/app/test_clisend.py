# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""orvicap --send from a script against the local receiver: what arrives, each refusal with its
wording and exit status, the limits on what it takes in, and the reply as a terminal and a pipe
get it. Without a display (ORVICAP_CLI_MODE=nodisplay) every case but a capture runs; in a
desktop session (ORVICAP_CLI_MODE=screen) a capture of the screen is sent."""

import json
import os
import pty
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import tty
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "submit"))
import tlspeer  # noqa: E402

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
            m = re.match(r"listening on (?:127\.0\.0\.1|\[::1\]):(\d+)$", line.strip())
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


def environment(env_extra=None):
    env = dict(os.environ)
    env.pop("ORVICAP_PASSWORD", None)
    if MODE == "nodisplay":
        for k in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(k, None)
    env.update(env_extra or {})
    return env


def run(*args, env_extra=None):
    return subprocess.run([BINARY, *args], env=environment(env_extra), capture_output=True,
                          timeout=60)


# The heap a refusal may take: reading the 2 GB comment file or /dev/zero whole, or decoding a
# picture over the limit, ends the program instead of the refusal. AddressSanitizer's shadow
# memory counts as data, so a sanitized build runs without it.
REFUSAL_DATA_LIMIT = 256 << 20
with open(BINARY, "rb") as _binary:
    SANITIZED = b"libasan.so" in _binary.read()


def run_bounded(*args):
    """run(), with the program's data (heap and private mappings) kept under
    REFUSAL_DATA_LIMIT."""
    def limit():
        if not SANITIZED:
            resource.setrlimit(resource.RLIMIT_DATA, (REFUSAL_DATA_LIMIT, REFUSAL_DATA_LIMIT))
    return subprocess.run([BINARY, *args], env=environment(), capture_output=True, timeout=60,
                          preexec_fn=limit)


def run_on_terminal(*args, env_extra=None):
    """Runs the program with its standard output on a pseudo-terminal in raw mode (no line-end
    translation); returns the exit status and the bytes the terminal got."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    proc = subprocess.Popen([BINARY, *args], env=environment(env_extra), stdin=subprocess.DEVNULL,
                            stdout=slave, stderr=subprocess.PIPE)
    os.close(slave)
    got = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO: the program has closed its side
            break
        if not chunk:
            break
        got += chunk
    os.close(master)
    proc.communicate(timeout=60)
    return proc.returncode, got


# Runs in a network and mount namespace of its own (argv: a resolv.conf, then the command): the
# loopback up, that resolv.conf in place, a name server on 127.0.0.1 that takes every query and
# never answers, then the command; prints how long it ran and how it ended.
SILENT_RESOLVER = r"""
import json, socket, subprocess, sys, time
subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
subprocess.run(["mount", "--bind", sys.argv[1], "/etc/resolv.conf"], check=True)
resolver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
resolver.bind(("127.0.0.1", 53))
start = time.monotonic()
r = subprocess.run(sys.argv[2:], capture_output=True, timeout=120)
json.dump({"elapsed": time.monotonic() - start, "status": r.returncode,
           "stderr": r.stderr.decode(errors="replace")}, sys.stdout)
"""


def make_png(path, size):
    Image.new("RGB", size, (200, 40, 40)).save(path)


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
        too_many_pixels = os.path.join(self.tmp, "big.png")
        make_png(too_many_pixels, (8192, 4097))
        too_wide = os.path.join(self.tmp, "wide.png")
        make_png(too_wide, (65501, 1))
        endless = "/dev/zero"
        sparse = os.path.join(self.tmp, "2GB.txt")
        with open(sparse, "wb") as f:
            f.truncate(2 << 30)
        emoji = "\U0001F600"
        img = ["--image", self.png]
        try_help = "Try 'orvicap --help'.\n"
        cases = [
            # (name, profile, args, status, standard error)
            ("summary over 80 characters", "complete",
             ["--send", "--summary", "a" * 81, *img], 2,
             "orvicap: the summary has 81 characters; at most 80 are taken.\n" + try_help),
            ("81 emoji are 81 characters", "complete",
             ["--send", "--summary", emoji * 81, *img], 2,
             "orvicap: the summary has 81 characters; at most 80 are taken.\n" + try_help),
            ("no summary", "complete", ["--send", *img], 2,
             "orvicap: --send needs --summary.\n" + try_help),
            ("no source", "complete", ["--send", "--summary", "s"], 2,
             "orvicap: --send needs one of --screen, --window, --area and --image.\n" + try_help),
            ("two sources", "complete", ["--send", "--summary", "s", "--screen", *img], 2,
             "orvicap: --send needs one of --screen, --window, --area and --image.\n" + try_help),
            ("summary without --send", "complete", ["--summary", "s"], 2,
             "orvicap: '--summary' goes with --send.\n" + try_help),
            ("comment and comment file", "complete",
             ["--send", "--summary", "s", "--comment", "c", "--comment-file", self.png, *img], 2,
             "orvicap: --comment and --comment-file do not go together.\n" + try_help),
            ("missing comment file", "complete",
             ["--send", "--summary", "s", "--comment-file", "/nonexistent/c.txt", *img], 2,
             "orvicap: cannot read /nonexistent/c.txt: No such file or directory\n"),
            ("comment file that is a folder", "complete",
             ["--send", "--summary", "s", "--comment-file", self.tmp, *img], 2,
             f"orvicap: cannot read {self.tmp}: Is a directory\n"),
            ("endless comment file", "complete",
             ["--send", "--summary", "s", "--comment-file", endless, *img], 2,
             "orvicap: the comment in /dev/zero is longer than 1 MiB (1048576 bytes).\n"
             + try_help),
            ("comment file of 2 GB", "complete",
             ["--send", "--summary", "s", "--comment-file", sparse, *img], 2,
             f"orvicap: the comment in {sparse} is longer than 1 MiB (1048576 bytes).\n"
             + try_help),
            ("no Settings", "none", ["--send", "--summary", "s", *img], 3,
             "orvicap: the Settings are incomplete: run orvicap and press Configure...\n"),
            ("no password", "nopassword", ["--send", "--summary", "s", *img], 3,
             "orvicap: no password is saved: save one in Configure... or set "
             "ORVICAP_PASSWORD.\n"),
            ("a Url that names no server", "nohost", ["--send", "--summary", "s", *img], 3,
             re.compile(r"orvicap: .*names no server.*\n")),
            ("a text file named .png", "complete",
             ["--send", "--summary", "s", "--image", text_as_png], 5,
             f"orvicap: {text_as_png} is not a PNG or JPEG picture: Unsupported image format.\n"),
            ("a missing image", "complete",
             ["--send", "--summary", "s", "--image", "nope.png"], 5,
             "orvicap: cannot read nope.png: No such file or directory\n"),
            ("an image that is a folder", "complete",
             ["--send", "--summary", "s", "--image", self.tmp], 5,
             f"orvicap: cannot read {self.tmp}: Is a directory\n"),
            ("one pixel over the limit", "complete",
             ["--send", "--summary", "s", "--image", too_many_pixels], 5,
             f"orvicap: {too_many_pixels} is too large: 8192 \u00d7 4097 is more than "
             "33554432 pixels.\n"),
            ("a side over the JPEG coder's", "complete",
             ["--send", "--summary", "s", "--image", too_wide], 5,
             f"orvicap: {too_wide} is too large: 65501 \u00d7 1 has a side over 65500 pixels.\n"),
            ("a capture with no display", "complete", ["--send", "--summary", "s", "--screen"],
             5, "orvicap: there is no display to capture.\n"),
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
                r = run_bounded(*args)
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stdout, b"")
                if isinstance(why, re.Pattern):
                    self.assertRegex(r.stderr.decode(), why)
                else:
                    self.assertEqual(r.stderr.decode(), why)
        self.assertEqual(receiver.reports(), [], "nothing refused was sent")

    def test_url_as_the_request_has_it(self):
        """An http:// in the Url's query goes as written; an IPv6 address in brackets reaches a
        server on ::1 with the brackets in its Host header. Another scheme, a user name before
        the host and an IPv6 address without brackets are refused by the Settings (exit status
        3) before anything is sent."""
        receiver = Receiver(self)
        receiver6 = Receiver(self, "--host", "::1")
        img = ["--image", self.png]
        write_profile(receiver.port, url="http://127.0.0.1/insert_bug.aspx?back=http://o/x")
        r = run("--send", "--summary", "s", *img)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(receiver.report()["path"], "/insert_bug.aspx?back=http://o/x")
        write_profile(receiver6.port, url="http://[::1]/insert_bug.aspx")
        r = run("--send", "--summary", "s", *img)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"", "no note: the password stayed on this machine")
        self.assertEqual(receiver6.report()["host"], "[::1]")

        refused = [
            ("another scheme", "ftp://127.0.0.1/insert_bug.aspx",
             "The Quorvant Url begins with ftp://, which orvicap does not send to: begin it with "
             "http:// or https://, or with the server's name."),
            ("a user name before the host", "127.0.0.1@localhost/insert_bug.aspx",
             "The Quorvant Url must not hold a user name or password (the part before \"@\"): "
             "enter the server's name alone; your username and password have fields of their "
             "own."),
            ("an IPv6 address without brackets", "::1/insert_bug.aspx",
             "An IPv6 address in the Quorvant Url goes in brackets, for example "
             "http://[::1]/insert_bug.aspx: without them its last part cannot be told from a "
             "port."),
        ]
        for name, url, message in refused:
            with self.subTest(name):
                write_profile(receiver6.port, url=url)
                r = run("--send", "--summary", "s", *img)
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr.decode(), "orvicap: %s\n" % message)
        self.assertEqual(len(receiver.reports()), 1)
        self.assertEqual(len(receiver6.reports()), 1)

    def test_limits_of_what_is_taken(self):
        """The comment as the report carries it (CR LF line ends) holds at most 1 MiB; the
        largest picture is 8192 x 4096."""
        limit = 1 << 20
        receiver = Receiver(self)
        write_profile(receiver.port)
        cases = [
            # (name, comment file bytes, taken, comment as it arrives)
            ("exactly 1 MiB", b"a" * limit, True, "a" * limit),
            ("one byte more", b"a" * (limit + 1), False, None),
            ("CR LF lines at exactly 1 MiB", b"a" * (limit - 2) + b"\r\n", True,
             "a" * (limit - 2) + "\r\n"),
            ("an LF line end becomes CR LF: one byte over", b"a" * (limit - 1) + b"\n", False,
             None),
        ]
        for name, data, taken, arrives in cases:
            with self.subTest(name):
                path = os.path.join(self.tmp, "comment.txt")
                with open(path, "wb") as f:
                    f.write(data)
                before = receiver.reports()
                r = run("--send", "--summary", name, "--comment-file", path, "--image", self.png)
                if taken:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    report = receiver.report(len(before) + 1)
                    self.assertEqual(report["comment"], arrives)
                else:
                    self.assertEqual(r.returncode, 2, r.stderr)
                    self.assertEqual(r.stderr.decode(),
                                     f"orvicap: the comment in {path} is longer than 1 MiB "
                                     "(1048576 bytes).\nTry 'orvicap --help'.\n")
                    self.assertEqual(receiver.reports(), before)
        with self.subTest("exactly 1 MiB, with the system details over it"):
            with open(path, "wb") as f:
                f.write(b"a" * limit)
            before = receiver.reports()
            r = run("--send", "--summary", "s", "--comment-file", path, "--details",
                    "--image", self.png)
            self.assertEqual(r.returncode, 2, r.stderr)
            self.assertEqual(r.stderr.decode(),
                             f"orvicap: the comment in {path} with the system details (--details) "
                             "is longer than 1 MiB (1048576 bytes).\nTry 'orvicap --help'.\n")
            self.assertEqual(receiver.reports(), before)
        with self.subTest("the largest picture"):
            largest = os.path.join(self.tmp, "largest.png")
            make_png(largest, (8192, 4096))
            r = run("--send", "--summary", "largest", "--image", largest)
            self.assertEqual(r.returncode, 0, r.stderr)
            report = receiver.report(len(receiver.reports()))
            self.assertEqual((report["jpeg"]["width"], report["jpeg"]["height"]), (8192, 4096))

    def test_reply_escaped_on_a_terminal_raw_to_a_pipe(self):
        receiver = Receiver(self, "--fault", "escapes")
        write_profile(receiver.port)
        sent = (b"\x1b]52;c;aGVsbG8=\x07\x1b]0;pwned\x07\x1b[8mhidden\x1b[0m\r\n"
                b"bare\rCR, DEL\x7f, NUL\x00\r\ntab\tkept\r\ncaf\xc3\xa9 \xc2\x9b \x9b \xff\r\n")
        # For scripts: the bytes as they came.
        r = run("--send", "--summary", "s", "--image", self.png)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.endswith(b"Report 1 filed.\r\n" + sent), r.stdout)
        head = r.stdout[:-len(sent)]
        # For a person: nothing that acts on the terminal. Tab, line feed and CR LF stay; UTF-8
        # text stays where the locale is UTF-8, but for the C1 control U+009B.
        shown = {
            "C.UTF-8": (b"\\x1b]52;c;aGVsbG8=\\x07\\x1b]0;pwned\\x07\\x1b[8mhidden\\x1b[0m\r\n"
                        b"bare\\x0dCR, DEL\\x7f, NUL\\x00\r\ntab\tkept\r\n"
                        b"caf\xc3\xa9 \\xc2\\x9b \\x9b \\xff\r\n"),
            "C": (b"\\x1b]52;c;aGVsbG8=\\x07\\x1b]0;pwned\\x07\\x1b[8mhidden\\x1b[0m\r\n"
                  b"bare\\x0dCR, DEL\\x7f, NUL\\x00\r\ntab\tkept\r\n"
                  b"caf\\xc3\\xa9 \\xc2\\x9b \\x9b \\xff\r\n"),
        }
        for number, (locale, expected) in enumerate(shown.items(), start=2):
            with self.subTest(locale):
                status, got = run_on_terminal("--send", "--summary", "s", "--image", self.png,
                                              env_extra={"LC_ALL": locale})
                self.assertEqual(status, 0)
                self.assertEqual(got, head.replace(b"Report 1", b"Report %d" % number)
                                 + expected)

    def test_80_emoji_are_taken(self):
        receiver = Receiver(self)
        write_profile(receiver.port)
        r = run("--send", "--summary", "\U0001F600" * 80, "--image", self.png)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_reply_in_pieces_is_read_whole(self):
        # Head and body apart (Python's http.server), also with the body a second behind the head
        # it announces, and a status line in pieces (byte by byte): the body with the bug number
        # is printed, and the 2xx takes the report out of the outbox.
        python_http = tlspeer.PythonHttp()
        self.addCleanup(python_http.stop)
        late_body = tlspeer.PythonHttp(pause=1.0)
        self.addCleanup(late_body.stop)
        for name, port, body in (
                ("head and body apart", python_http.port, b"Report 17 filed.\r\n"),
                ("the announced body a second late", late_body.port, b"Report 17 filed.\r\n"),
                ("byte by byte", Receiver(self, "--fault", "slow").port, b"Report 1 filed.\r\n")):
            with self.subTest(name):
                write_profile(port)
                r = run("--send", "--summary", "s", "--image", self.png)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.startswith(b"HTTP/1.0 200 OK\r\n"), r.stdout)
                self.assertTrue(r.stdout.endswith(b"\r\n\r\n" + body), r.stdout)
                self.assertEqual(r.stderr, b"")

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and shutil.which("ip"),
                         "a network namespace needs root")
    def test_a_resolver_that_never_answers_holds_the_program_no_longer_than_its_clock(self):
        conf = os.path.join(self.tmp, "resolv.conf")
        with open(conf, "w") as f:
            f.write("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n")
        write_profile(8080, url="bugs.example.org/insert_bug.aspx")
        for name, env, message in (
                ("the server's name", {}, "Unable to connect to bugs.example.org port 8080"),
                # A proxy that the socket speaks to (SOCKS5, CONNECT) is looked up as well.
                ("a proxy's name", {"all_proxy": "socks5h://proxy.example:1080"},
                 "Unable to connect to the proxy proxy.example port 1080 (from all_proxy)")):
            with self.subTest(name):
                r = subprocess.run(["unshare", "--net", "--mount", sys.executable, "-c",
                                    SILENT_RESOLVER, conf, BINARY, "--send", "--summary", "s",
                                    "--image", self.png], env=environment(env),
                                   capture_output=True, timeout=120)
                self.assertEqual(r.returncode, 0, r.stderr)
                ended = json.loads(r.stdout)
                self.assertEqual(ended["status"], 4, ended["stderr"])
                self.assertIn("orvicap: %s\n" % message, ended["stderr"])
                # The ten seconds of the clock, and the end of the program within a second.
                self.assertLess(ended["elapsed"], 11, ended)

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
