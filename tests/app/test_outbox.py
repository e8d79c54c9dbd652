# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The outbox through the real binary and the local receiver, without a display: a report the
server did not take is kept whole and sent later byte for byte as the first send would have
been; every way of failing keeps it, a 2xx reply removes it; a full or read-only outbox does not
stop the send; no file holds the password; kill -9 during an exchange leaves the report whole;
two programs never send it twice; --outbox, --send-outbox and --discard."""

import fcntl
import json
import os
import random
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from PIL import Image

BINARY = os.environ["ORVICAP_BINARY"]
RECEIVER = os.environ["ORVICAP_RECEIVER"]
PROFILE_DIR = os.path.join(os.environ.get("XDG_CONFIG_HOME")
                           or os.path.join(os.environ["HOME"], ".config"),
                           "Local AppWizard-Generated Applications")
KEPT = "The report is kept in the outbox, to be sent again."
MAYBE_FILED = ("The report is kept in the outbox; the whole request went out, so the server may "
               "already have filed it.")
ID = re.compile(r"^\d{8}-\d{6}-[0-9a-f]{6}$")


# Ports handed out stay bound, without a listener, until the tests end: a connection is refused
# while no receiver of ours listens there, and no other program's server takes the port meanwhile
# (ours binds it beside the hold with SO_REUSEADDR, which Linux allows while nothing else listens).
_held_ports = []


def free_port():
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    _held_ports.append(s)
    return s.getsockname()[1]


class Receiver:
    """tools/receiver on a given port, started and stopped at will."""

    def __init__(self, test, port, *options):
        self.dir = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
        self.port = port
        self.test = test
        self.proc = None
        self.start(*options)
        test.addCleanup(self.stop)

    def start(self, *options):
        self.stop()
        for _ in range(50):
            self.proc = subprocess.Popen([sys.executable, RECEIVER, "--port", str(self.port),
                                          "--dir", self.dir, *options],
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                         text=True)
            line = self.proc.stdout.readline()
            if line.startswith("listening on"):
                return
            self.proc.wait()
            time.sleep(0.1)  # the port still held by the one before
        raise AssertionError("the receiver did not start on port %d" % self.port)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        self.proc = None

    def reports(self):
        return sorted(d for d in os.listdir(self.dir) if d.isdigit())

    def file(self, name, number=1):
        with open(os.path.join(self.dir, "%04d" % number, name), "rb") as f:
            return f.read()

    def what_arrived(self, number):
        """Everything of a report that came over the wire (the password as its digest)."""
        report = json.loads(self.file("report.json", number))
        return (self.file("message.eml", number), self.file("fields.json", number),
                self.file("capture.jpeg", number), report["password_sha256"], report["path"],
                report["content_length"])


def write_profile(port, url="127.0.0.1/insert_bug.aspx", username="tester"):
    os.makedirs(PROFILE_DIR, exist_ok=True)
    with open(os.path.join(PROFILE_DIR, "orvicap.conf"), "w") as f:
        f.write("\n".join(["[SETTINGS]", f"Url={url}", f"Port={port}", "Project=7",
                           "Email=tester@example.org", f"Username={username}",
                           "Password=not-a-secret"]) + "\n")


def plain_answer(test, port):
    """A server that answers plain HTTP at once, whatever it is sent: a TLS handshake fails."""
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen()

    def serve():
        while True:
            try:
                conn, _ = server.accept()
            except OSError:
                return
            with conn:
                conn.sendall(b"HTTP/1.0 400 Bad Request\r\n\r\n")

    threading.Thread(target=serve, daemon=True).start()
    test.addCleanup(server.close)


class OutboxTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
        self.state = os.path.join(self.tmp, "state")
        self.outbox = os.path.join(self.state, "orvicap", "outbox")
        self.png = os.path.join(self.tmp, "picture.png")
        # Noise, so that the JPEG is of some size.
        rng = random.Random(21)
        image = Image.new("RGB", (320, 240))
        image.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                       for _ in range(320 * 240)])
        image.save(self.png)
        self.port = free_port()
        write_profile(self.port)

    def env(self, extra=None):
        env = dict(os.environ)
        for k in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ORVICAP_PASSWORD"):
            env.pop(k, None)
        env["XDG_STATE_HOME"] = self.state
        env.update(extra or {})
        return env

    def run_orvicap(self, *args, extra=None):
        return subprocess.run([BINARY, *args], env=self.env(extra), capture_output=True,
                              timeout=60)

    def send(self, summary="From the outbox", extra=None):
        return self.run_orvicap("--send", "--summary", summary, "--comment",
                                "first line\nsecond \u00e9", "--image", self.png, extra=extra)

    def listed(self):
        r = self.run_orvicap("--outbox")
        self.assertEqual(r.returncode, 0, r.stderr)
        return [line.split("\t") for line in r.stdout.decode().splitlines()]

    def kept_ids(self):
        if not os.path.isdir(self.outbox):
            return []
        return sorted(n for n in os.listdir(self.outbox) if ID.match(n))

    def write_attempt(self, report_id, number, outcome, reply="", ended=True, request_sent=True):
        """An attempt as the program notes it, as if a send had ended so (or had not ended)."""
        attempt = {"started": "2026-12-26T04:15:00Z", "outcome": outcome,
                   "request_sent": request_sent, "request_noted": True, "reply": reply,
                   "message": ""}
        if ended:
            attempt["ended"] = "2026-12-26T04:15:01Z"
        path = os.path.join(self.outbox, report_id, "attempt-%03d.json" % number)
        with open(path, "w") as f:
            json.dump(attempt, f)
        os.chmod(path, 0o600)

    def assert_outbox_empty(self):
        self.assertEqual(os.listdir(self.outbox), [], "nothing left behind, not even a leftover")
        r = self.run_orvicap("--outbox")
        self.assertEqual((r.returncode, r.stdout, r.stderr),
                         (0, b"", b"orvicap: no reports are waiting in the outbox.\n"))


class KeptAndSentLater(OutboxTest):
    def test_down_then_up_arrives_as_a_first_send_would(self):
        r = self.send()
        self.assertEqual(r.returncode, 4, r.stderr)
        self.assertEqual(r.stderr.decode(), "orvicap: Unable to connect to 127.0.0.1 port %d\n"
                         "%s\n" % (self.port, KEPT))
        [line] = self.listed()
        self.assertRegex(line[0], ID)
        self.assertRegex(line[1], r"^\d+s$")
        self.assertEqual(line[2:], ["From the outbox",
                                    "Unable to connect to 127.0.0.1 port %d" % self.port])

        receiver = Receiver(self, self.port)
        r = self.run_orvicap("--send-outbox")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(b"report %s:\nHTTP/1.0 200 OK\r\n" % line[0].encode()),
                        r.stdout)
        self.assertTrue(r.stdout.endswith(b"Report 1 filed.\r\n"), r.stdout)
        self.assert_outbox_empty()

        # The same report sent straight away: what arrives is the same, byte for byte.
        r = self.send()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(receiver.reports(), ["0001", "0002"])
        self.assertEqual(receiver.what_arrived(1), receiver.what_arrived(2))
        self.assert_outbox_empty()

    def test_password_of_now_and_in_no_file(self):
        password = "S3cret pass&word=+\u00e9"
        r = self.send(extra={"ORVICAP_PASSWORD": password})
        self.assertEqual(r.returncode, 4, r.stderr)
        forms = [password.encode(), password.encode("latin-1"), b"S3cret", b"S3cret+pass%26"]
        seen = 0
        for folder, dirs, files in os.walk(self.state):
            for d in dirs:
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, d)).st_mode), 0o700)
            for name in files:
                path = os.path.join(folder, name)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600, path)
                with open(path, "rb") as f:
                    data = f.read()
                for form in forms:
                    self.assertNotIn(form, data, path)
                seen += 1
        self.assertEqual(seen, 5)  # report.json, summary, comment, capture, attempt-001
        [report_id] = self.kept_ids()
        self.assertEqual(sorted(os.listdir(os.path.join(self.outbox, report_id))),
                         ["attempt-001.json", "capture.jpeg", "comment.txt", "report.json",
                          "summary.txt"])
        with open(os.path.join(self.outbox, report_id, "comment.txt"), "rb") as f:
            self.assertEqual(f.read(), "first line\r\nsecond \u00e9".encode())

        # The resend takes the password of now.
        receiver = Receiver(self, self.port, "--password", "changed since")
        r = self.run_orvicap("--send-outbox", extra={"ORVICAP_PASSWORD": "changed since"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(receiver.reports(), ["0001"])

    def test_each_failure_keeps_the_report_and_a_200_takes_it(self):
        cases = [
            # (name, receiver options or None for none listening, Url, --send status, message)
            ("refused", None, None, 4, "Unable to connect to 127.0.0.1 port {port}\n" + KEPT),
            ("no reply", ["--fault", "silent"], None, 4,
             "No reply from 127.0.0.1 port {port} within 10 seconds.\n" + MAYBE_FILED),
            ("closed", ["--fault", "close"], None, 4,
             "No reply from 127.0.0.1 port {port}: the connection was closed.\n" + MAYBE_FILED),
            ("reset", ["--fault", "reset"], None, 4,
             re.compile(r"No reply from 127\.0\.0\.1 port {port}: the connection was "
                        r"(closed|broken)\.\n" + re.escape(MAYBE_FILED))),
            ("TLS refused", "plain", "https://127.0.0.1/insert_bug.aspx", 4,
             re.compile(r"Unable to connect securely to 127\.0\.0\.1 port {port}: the TLS "
                        r"handshake failed .*\n" + re.escape(KEPT))),
            ("a 500 reply", ["--fault", "error-500"], None, 0, KEPT),
        ]
        for name, options, url, status, message in cases:
            with self.subTest(name):
                self.port = free_port()
                write_profile(self.port, url or "127.0.0.1/insert_bug.aspx")
                if options == "plain":
                    plain_answer(self, self.port)
                else:
                    receiver = Receiver(self, self.port, *(options or []))
                    if options is None:
                        receiver.stop()
                before = self.kept_ids()
                r = self.send(name)
                self.assertEqual(r.returncode, status, r.stderr)
                if isinstance(message, str):
                    self.assertEqual(r.stderr.decode(),
                                     "orvicap: " + message.format(port=self.port) + "\n")
                else:
                    self.assertRegex(r.stderr.decode(),
                                     "^orvicap: " + message.pattern.replace("{port}",
                                                                            str(self.port)) + "\n$")
                after = self.kept_ids()
                self.assertEqual(len(after), len(before) + 1)
                [new] = sorted(set(after) - set(before))
                if url:
                    continue
                # Delivered at last: the report leaves the outbox.
                receiver.start()
                r = self.run_orvicap("--send-outbox", new)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.kept_ids(), before)
                receiver.stop()

    def test_sent_only_to_the_server_and_user_it_was_made_for(self):
        self.send()
        [report_id] = self.kept_ids()
        other = free_port()
        elsewhere = Receiver(self, other)
        for name, profile in (("another port", dict(port=other)),
                              ("another server", dict(port=other, url="localhost/insert_bug.aspx")),
                              ("another user", dict(port=self.port, username="someone"))):
            with self.subTest(name):
                write_profile(**profile)
                for args in (["--send-outbox"], ["--send-outbox", report_id]):
                    r = self.run_orvicap(*args)
                    self.assertEqual(r.returncode, 3, r.stderr)
                    self.assertEqual(
                        r.stderr.decode(),
                        "orvicap: The report %s is for the user tester at 127.0.0.1/insert_bug.aspx"
                        " port %d, but the settings are now for another server or user: it is not "
                        "sent with their password.\nThe report stays in the outbox. To send it, set"
                        " that server and user again in Configure...; or discard it.\n"
                        % (report_id, self.port))
        self.assertEqual(elsewhere.reports(), [])
        self.assertEqual(self.kept_ids(), [report_id])
        # That account set again: it goes.
        write_profile(self.port)
        receiver = Receiver(self, self.port)
        r = self.run_orvicap("--send-outbox")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(receiver.reports(), ["0001"])

    def test_a_2xx_before_the_whole_report_went_out_keeps_it(self):
        # A request of some 14 MB, far more than the sockets hold: most of it has not gone out
        # when the 200 comes.
        big = os.path.join(self.tmp, "big.png")
        Image.frombytes("RGB", (4096, 4096), random.Random(3).randbytes(4096 * 4096 * 3)).save(
            big, compress_level=0)
        receiver = Receiver(self, self.port, "--fault", "early-200")
        r = self.run_orvicap("--send", "--summary", "Answered early", "--image", big)
        self.assertEqual(r.returncode, 4, r.stderr)
        self.assertTrue(r.stdout.startswith(b"HTTP/1.0 200 OK\r\n"), r.stdout)
        self.assertTrue(r.stdout.endswith(b"\r\n\r\nTaken.\r\n"), r.stdout)
        self.assertEqual(r.stderr.decode(), "orvicap: The server answered before the whole report "
                         "was sent.\norvicap: %s\n" % KEPT)
        [report_id] = self.kept_ids()
        with open(os.path.join(self.outbox, report_id, "attempt-001.json")) as f:
            attempt = json.load(f)
        self.assertEqual((attempt["outcome"], attempt["request_sent"]), ("answered-early", False))
        self.assertTrue(attempt["reply"].startswith("HTTP/1.0 200 OK\r\n"), attempt)
        [line] = self.listed()
        self.assertEqual(line[3], "The server answered before the whole report was sent.")
        # Not taken for filed: sent again without asking, and delivered.
        receiver.start()
        r = self.run_orvicap("--send-outbox")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(receiver.reports(), ["0001"])
        self.assert_outbox_empty()

    def test_a_500_reply_through_send_outbox_exits_7(self):
        r = self.send()
        self.assertEqual(r.returncode, 4)
        Receiver(self, self.port, "--fault", "error-500")
        r = self.run_orvicap("--send-outbox")
        self.assertEqual(r.returncode, 7, r.stderr)
        self.assertIn(b"HTTP/1.0 500 Internal Server Error", r.stdout)
        self.assertEqual(r.stderr.decode(), "orvicap: %s\n" % KEPT)
        [line] = self.listed()
        self.assertEqual(line[3], "HTTP/1.0 500 Internal Server Error")

    def test_discard(self):
        self.send()
        [report_id] = self.kept_ids()
        r = self.run_orvicap("--discard", report_id)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (0, "orvicap: report %s discarded.\n" % report_id))
        # The log says so too.
        self.send()
        [report_id] = self.kept_ids()
        r = self.run_orvicap("--discard", report_id,
                             extra={"QT_LOGGING_RULES": "orvicap.outbox.info=true"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"orvicap.outbox: discarded %s\n" % report_id.encode(), r.stderr)
        self.assertNotIn(b"delivered", r.stderr)
        self.assert_outbox_empty()
        r = self.run_orvicap("--discard", report_id)
        self.assertEqual((r.returncode, r.stderr.decode()),
                         (2, "orvicap: no report %s in the outbox.\n" % report_id))
        r = self.run_orvicap("--discard", "../../etc")
        self.assertEqual(r.returncode, 2, r.stderr)
        r = self.run_orvicap("--send-outbox", report_id)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b"There is no report %s in the outbox" % report_id.encode(), r.stderr)

    def test_listing_keeps_one_line_a_report(self):
        odd = "Tab\there\nnew line \u202eevil \u2066isolated\x1b[31m"
        self.assertEqual(self.send(odd).returncode, 4)
        [first] = self.kept_ids()
        self.assertEqual(self.send("Unreadable").returncode, 4)
        [broken] = set(self.kept_ids()) - {first}
        os.unlink(os.path.join(self.outbox, broken, "summary.txt"))
        unable = "Unable to connect to 127.0.0.1 port %d" % self.port
        # Through a pipe, for scripts: the bytes as typed but for tabs and line breaks.
        r = self.run_orvicap("--outbox")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = [line.split("\t") for line in r.stdout.decode().splitlines()]
        self.assertEqual([line[0] for line in lines], sorted([first, broken]))
        lines.sort(key=lambda line: line[0] != first)
        self.assertEqual(lines[0][2:], ["Tab here new line \u202eevil \u2066isolated\x1b[31m",
                                        unable])
        # One that cannot be read is listed all the same, and why goes to standard error.
        self.assertRegex(lines[1][1], r"^\d+s$")
        self.assertEqual(lines[1][2:], ["", "unreadable"])
        self.assertEqual(r.stderr.decode(), "orvicap: report %s cannot be read: summary.txt: No "
                         "such file or directory.\n" % broken)
        # On a terminal nothing in a field acts on it or reorders the line.
        out, status = self.on_terminal("--outbox")
        self.assertEqual(status, 0, out)
        line = [line for line in out.decode().splitlines() if line.startswith(first)][0]
        self.assertEqual(line.split("\t")[2:], ["Tab here new line \\u202eevil \\u2066isolated"
                                                "\\x1b[31m", unable])

    def on_terminal(self, *args):
        """Runs the program with its output on a terminal (a pty, in a UTF-8 locale); returns what
        it wrote there (CR LF as the terminal ends lines) and its status."""
        import pty
        main, other = pty.openpty()
        env = self.env({"LC_ALL": "C.UTF-8"})
        proc = subprocess.Popen([BINARY, *args], env=env, stdout=other, stderr=other,
                                stdin=subprocess.DEVNULL)
        os.close(other)
        out = b""
        while True:
            try:
                chunk = os.read(main, 4096)
            except OSError:  # EIO: the program has gone and the terminal closed
                break
            if not chunk:
                break
            out += chunk
        os.close(main)
        return out.replace(b"\r\n", b"\n"), proc.wait(timeout=60)

    def test_options_that_do_not_go_together(self):
        for args in (["--send", "--outbox"], ["--outbox", "--discard", "x"],
                     ["--outbox", "extra"]):
            with self.subTest(args):
                r = self.run_orvicap(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(b"Try 'orvicap --help'.", r.stderr)


class NeverFiledTwiceUnknowingly(OutboxTest):
    def test_past_999_attempts_the_mark_is_kept(self):
        self.send()
        [report_id] = self.kept_ids()
        for number in range(2, 1001):
            self.write_attempt(report_id, number, "connect-failed", request_sent=False)
        receiver = Receiver(self, self.port, "--fault", "silent")
        r = self.run_orvicap("--send-outbox")
        self.assertEqual(r.returncode, 4, r.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.outbox, report_id, "attempt-1001.json")))
        self.assertEqual(self.listed()[0][3], "No reply from 127.0.0.1 port %d within 10 seconds. "
                         "(may already have been filed)" % self.port)
        receiver.start()
        r = self.run_orvicap("--send-outbox")
        self.assertEqual(r.returncode, 7, r.stderr)
        self.assertIn(b"report %s may already have been filed" % report_id.encode(), r.stderr)
        self.assertEqual(receiver.reports(), ["0001"])

    def test_a_send_that_did_not_end(self):
        # The last attempt has no end: another orvicap sends it now, or one ended during the send
        # (before or after the whole request could reach the server).
        cases = [
            ("being sent elsewhere", True, True, 7, b"report {id}:\n",
             "orvicap: The report {id} is being sent by another orvicap right now.\n"),
            ("ended before the whole request", False, False, 0, None, ""),
            ("ended after the whole request", False, True, 7, b"",
             "orvicap: report {id} may already have been filed: its whole request went out and "
             "no reply came. To send it again all the same: orvicap --send-outbox {id}\n"),
        ]
        receiver = Receiver(self, self.port)
        for name, held, request_sent, status, stdout, stderr in cases:
            with self.subTest(name):
                receiver.stop()
                self.send(name)
                [report_id] = self.kept_ids()
                self.write_attempt(report_id, 2, "", ended=False, request_sent=request_sent)
                folder = os.open(os.path.join(self.outbox, report_id), os.O_RDONLY)
                self.addCleanup(os.close, folder)
                if held:
                    fcntl.flock(folder, fcntl.LOCK_EX)
                else:
                    [line] = self.listed()
                    self.assertEqual(line[3], "The program ended during the send." +
                                     (" (may already have been filed)" if request_sent else ""))
                receiver.start()
                before = receiver.reports()
                r = self.run_orvicap("--send-outbox")
                self.assertEqual(r.returncode, status, r.stderr)
                self.assertEqual(r.stderr.decode(), stderr.format(id=report_id))
                if stdout is None:
                    self.assertTrue(r.stdout.startswith(b"report %s:\nHTTP/1.0 200 OK"
                                                        % report_id.encode()), r.stdout)
                    self.assertEqual(len(receiver.reports()), len(before) + 1)
                    continue
                self.assertEqual(r.stdout, stdout.replace(b"{id}", report_id.encode()))
                self.assertEqual(receiver.reports(), before)
                fcntl.flock(folder, fcntl.LOCK_UN)
                self.run_orvicap("--discard", report_id)


class NothingLost(OutboxTest):
    def test_kill_9_during_an_exchange_leaves_the_report_whole(self):
        receiver = Receiver(self, self.port, "--fault", "silent")
        proc = subprocess.Popen([BINARY, "--send", "--summary", "Killed", "--image", self.png],
                                env=self.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        # The request has gone out once the silent server has filed it.
        deadline = time.monotonic() + 10
        while not receiver.reports() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(receiver.reports(), ["0001"])
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        [line] = self.listed()
        self.assertEqual(line[2:], ["Killed",
                                    "The program ended during the send. (may already have been "
                                    "filed)"])
        report_dir = os.path.join(self.outbox, line[0])
        with open(os.path.join(report_dir, "capture.jpeg"), "rb") as f:
            self.assertEqual(f.read(), receiver.file("capture.jpeg", 1))

        # Not sent again unasked: the server may have it.
        receiver.start()
        r = self.run_orvicap("--send-outbox")
        self.assertEqual(r.returncode, 7, r.stderr)
        self.assertIn(b"report %s may already have been filed" % line[0].encode(), r.stderr)
        self.assertEqual(receiver.reports(), ["0001"])
        # Named, it goes, and arrives as it did before.
        r = self.run_orvicap("--send-outbox", line[0])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(receiver.what_arrived(1), receiver.what_arrived(2))
        self.assert_outbox_empty()

    def test_kill_9_before_the_whole_request_leaves_it_unsent(self):
        # A server that takes the connection and reads nothing: a request far larger than the
        # sockets' buffers stops part way.
        server = socket.socket()
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        server.bind(("127.0.0.1", self.port))
        server.listen()
        self.addCleanup(server.close)
        big = os.path.join(self.tmp, "big.jpeg")
        Image.frombytes("RGB", (3000, 3000), random.Random(5).randbytes(3000 * 3000 * 3)).save(
            big, quality=95)
        proc = subprocess.Popen([BINARY, "--send", "--summary", "Cut short", "--image", big],
                                env=self.env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.kill)
        server.settimeout(30)
        conn, _ = server.accept()
        self.addCleanup(conn.close)
        conn.settimeout(30)
        conn.recv(1, socket.MSG_PEEK)  # the request has begun to arrive
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        [line] = self.listed()
        self.assertEqual(line[2:], ["Cut short", "The program ended during the send."])
        with open(os.path.join(self.outbox, line[0], "attempt-001.json")) as f:
            self.assertFalse(json.load(f)["request_sent"])
        conn.close()
        server.close()

        # It never reached the server whole: sent again unasked.
        receiver = Receiver(self, self.port)
        r = self.run_orvicap("--send-outbox")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(receiver.reports(), ["0001"])
        self.assert_outbox_empty()

    def test_a_delivered_report_left_behind_is_never_sent_again(self):
        # A 2xx reply noted, then a crash or a failed removal before the folder went.
        receiver = Receiver(self, self.port)
        receiver.stop()
        for how in ("listed", "sent in a batch", "named"):
            with self.subTest(how):
                self.send(how)
                [report_id] = self.kept_ids()
                self.write_attempt(report_id, 2, "replied", "HTTP/1.0 200 OK\r\n\r\nReport 9 "
                                   "filed.\r\n")
                receiver.start()
                if how == "listed":
                    self.assertEqual(self.listed(), [])
                elif how == "sent in a batch":
                    r = self.run_orvicap("--send-outbox")
                    self.assertEqual((r.returncode, r.stdout, r.stderr.decode()),
                                     (0, b"", "orvicap: no reports are waiting in the outbox.\n"))
                else:
                    r = self.run_orvicap("--send-outbox", report_id)
                    self.assertEqual((r.returncode, r.stderr.decode()),
                                     (0, "orvicap: The report %s was delivered already; it is "
                                      "not sent again.\n" % report_id))
                receiver.stop()
                self.assertEqual(receiver.reports(), [])
                self.assert_outbox_empty()

    def test_a_report_that_cannot_be_read_is_a_failure(self):
        receiver = Receiver(self, self.port)
        receiver.stop()
        self.send()
        [report_id] = self.kept_ids()
        folder = os.path.join(self.outbox, report_id)
        receiver.start()
        # Its picture lost: still listed, but it cannot go.
        os.unlink(os.path.join(folder, "capture.jpeg"))
        r = self.run_orvicap("--send-outbox")
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr.decode(), "orvicap: The waiting report %s cannot be read: "
                         "capture.jpeg: No such file or directory.\n" % report_id)
        # Something else in its place: the folder cannot be held.
        for name in os.listdir(folder):
            os.unlink(os.path.join(folder, name))
        os.rmdir(folder)
        with open(folder, "w"):
            pass
        r = self.run_orvicap("--send-outbox", report_id)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertEqual(r.stderr.decode(), "orvicap: The waiting report %s cannot be read: "
                         "%s: Not a directory.\n" % (report_id, report_id))
        self.assertEqual(receiver.reports(), [])

    def test_two_programs_send_a_report_once(self):
        self.send()
        [report_id] = self.kept_ids()
        # A reply that takes a few seconds: the two sends overlap.
        receiver = Receiver(self, self.port, "--fault", "late")
        procs = [subprocess.Popen([BINARY, "--send-outbox", report_id], env=self.env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for _ in range(2)]
        results = [(p.wait(timeout=60), p.stderr.read().decode()) for p in procs]
        self.assertEqual(receiver.reports(), ["0001"], results)
        statuses = sorted(status for status, _ in results)
        self.assertIn(statuses, ([0, 2], [0, 7]), results)
        loser = [err for status, err in results if status != 0][0]
        self.assertRegex(loser, r"is being sent by another orvicap right now|There is no report")

    def test_new_folders_are_flushed_into_their_parents(self):
        # Only its system calls show it: a folder made is on the disk once its parent is flushed.
        if not shutil.which("strace"):
            self.skipTest("strace is not installed (scripts/install-deps installs it)")
        log = os.path.join(self.tmp, "strace.log")
        env = self.env()
        # The leak check of a sanitizer build does not work under ptrace.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
        r = subprocess.run(["strace", "-f", "-qq", "-y", "-e", "trace=mkdir,fsync", "-o", log,
                            BINARY, "--send", "--summary", "Flushed", "--image", self.png],
                           env=env, capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 4, r.stderr)
        made, waiting = [], set()
        with open(log) as f:
            for line in f:
                m = re.search(r'mkdir\("([^"]+)", 0700\) = 0$', line)
                if m:
                    made.append(m.group(1))
                    waiting.add(os.path.realpath(os.path.dirname(m.group(1))))
                m = re.search(r'fsync\(\d+<([^>]+)>\) = 0$', line)
                if m:
                    waiting.discard(m.group(1))
        self.assertEqual(made, [self.state, os.path.dirname(self.outbox), self.outbox])
        self.assertEqual(waiting, set(), "made, and its parent never flushed after")

    def outbox_on_tmpfs(self, options):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root (CI runs as root)")
        os.makedirs(self.state, exist_ok=True)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", self.state],
                           capture_output=True)
        if r.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: %s" % r.stderr.decode().strip())
        self.addCleanup(lambda: subprocess.run(["umount", self.state], capture_output=True))

    def check_sent_but_not_kept(self, why):
        line = "The report could not be kept in the outbox: %s: %s." % (self.outbox, why)
        receiver = Receiver(self, self.port)
        r = self.send()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"Report 1 filed.", r.stdout)
        self.assertEqual(r.stderr.decode(), "orvicap: %s\n" % line)
        receiver.stop()
        r = self.send()
        self.assertEqual(r.returncode, 4, r.stderr)
        self.assertEqual(r.stderr.decode(), "orvicap: Unable to connect to 127.0.0.1 port %d\n%s\n"
                         % (self.port, line))
        self.assertEqual(self.kept_ids(), [])

    def test_full_outbox_does_not_stop_the_send(self):
        # Room for the folders, not for the picture.
        self.outbox_on_tmpfs("size=40k,mode=0700")
        self.assertGreater(os.path.getsize(self.png), 40 << 10)
        self.check_sent_but_not_kept("No space left on device")
        self.assertEqual(os.listdir(self.outbox), [], "nothing half-written left behind")

    def test_a_send_that_cannot_be_noted_does_not_go(self):
        # An outbox with room for the report and its first note or not even that: full between
        # keeping the report and noting its send, or before the note that its whole request
        # may reach the server (then the server gets a request cut short, which it does not file).
        self.send()
        [report_id] = self.kept_ids()
        folder = os.path.join(self.outbox, report_id)
        pages = sum(-(-os.path.getsize(os.path.join(folder, name)) // 4096)
                    for name in os.listdir(folder) if not name.startswith("attempt-"))
        shutil.rmtree(self.state)
        receiver = Receiver(self, self.port)
        for name, notes in (("no room for the first note", 0), ("room for one note", 1)):
            with self.subTest(name):
                self.outbox_on_tmpfs("size=%d,mode=0700" % ((pages + notes) * 4096))
                before = receiver.reports()
                r = self.send(extra={"QT_LOGGING_RULES": "orvicap.send.info=true"})
                self.assertEqual(r.returncode, 1, r.stderr)
                [report_id] = self.kept_ids()
                log, _, said = r.stderr.decode().rpartition("orvicap: ")
                self.assertEqual(said, "The send could not be noted in the outbox (%s/%s: No space "
                                 "left on device), so the report was not sent.\nIt stays in the "
                                 "outbox as it was.\n" % (self.outbox, report_id))
                self.assertEqual("request stopped 5 bytes before its end" in log, notes == 1, log)
                self.assertEqual(receiver.reports(), before)
                self.assertEqual(self.listed()[0][2:], ["From the outbox", "not sent yet"])
                self.assertEqual(sorted(os.listdir(os.path.join(self.outbox, report_id))),
                                 ["capture.jpeg", "comment.txt", "report.json", "summary.txt"])
                # With room again it goes, unasked: it was never sent.
                subprocess.run(["mount", "-o", "remount,size=1m", self.state], check=True)
                r = self.run_orvicap("--send-outbox")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(len(receiver.reports()), len(before) + 1)
                self.assert_outbox_empty()
                subprocess.run(["umount", self.state], check=True)

    def test_read_only_outbox_does_not_stop_the_send(self):
        self.outbox_on_tmpfs("ro,mode=0700")
        self.outbox = os.path.join(self.state, "orvicap")
        self.check_sent_but_not_kept("Read-only file system")
        self.outbox = os.path.join(self.state, "orvicap", "outbox")


if __name__ == "__main__":
    unittest.main(verbosity=2)
