# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The local receiver, fed by hand-built requests over loopback."""

import base64
import hashlib
import http.client
import io
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from PIL import Image

RECEIVER = os.environ.get("ORVICAP_RECEIVER") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "receiver"
)
BOUNDARY = "------=...my_boundary..........\r\n"
PASSWORD = b"pa&ss=w\xf6rd"


def make_jpeg(width, height):
    out = io.BytesIO()
    Image.new("RGB", (width, height), (200, 30, 30)).save(out, "JPEG", quality=75)
    return out.getvalue()


def report_message(sender, subject, body, image_bytes):
    """The report message as orvicap builds it, as bytes."""
    text = (
        b"From: " + sender + b"\r\nTo: Quorvant\r\nSubject: " + subject + b"\r\n"
        b"MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n"
        b'\tboundary="----=...my_boundary.........."\r\n\r\n'
        b"This is a multi-part message in MIME format.\r\n\r\n" + BOUNDARY.encode() +
        b'Content-Type: text/plain;\r\n\tcharset="iso-8859-1"\r\n'
        b"Content-Transfer-Encoding: 7bit\r\n\r\n" + body + b"\r\n" + BOUNDARY.encode() +
        b'Content-Type: image/jpeg;\r\n\tname="screen_capture.jpeg"\r\n'
        b"Content-Transfer-Encoding: base64\r\n"
        b'Content-Disposition: attachment;\r\n\tfilename="screen_capture.jpeg"\r\n\r\n' +
        base64.b64encode(image_bytes) + b"\r\n\r\n" + b"------=...my_boundary..........--\r\n"
    )
    return text


def form_body(fields):
    return "&".join(
        name + "=" + urllib.parse.quote_plus(value, safe="") for name, value in fields
    ).encode("ascii") + b"&foo=bar"


def report_fields(username=b"tester", password=PASSWORD, sender=b"t\xe9ster@example.org",
                  subject=b"Crash & burn = bad", body=b"Line one\r\nLine \xe9 two", image=None):
    if image is None:
        image = make_jpeg(33, 21)
    return [
        ("username", username),
        ("password", password),
        ("from", sender),
        ("short_desc", subject),
        ("projectid", b"7"),
        ("message", report_message(sender, subject, body, image)),
    ]


def request_text(body, path="/insert_bug.aspx", content_length=True, host=b"127.0.0.1"):
    """The request as orvicap sends it, the four bytes after the body included."""
    head = b"POST " + path.encode() + b" HTTP/1.0\r\nHost: " + host + b"\r\n"
    head += b"Content-Type:application/x-www-form-urlencoded\r\n"
    if content_length:
        head += b"Content-Length: " + str(len(body)).encode() + b"\r\n"
    return head + b"\r\n" + body + b"\r\n\r\n"


class Receiver:
    def __init__(self, *options):
        self.dir = tempfile.mkdtemp(prefix="receiver-test-")
        self.log = tempfile.TemporaryFile()
        # Unbuffered, so that select() on the pipe sees every line still to be read.
        self.process = subprocess.Popen(
            [sys.executable, RECEIVER, "--port", "0", "--dir", self.dir, *options],
            stdout=subprocess.PIPE, stderr=self.log, bufsize=0,
        )
        line = self.process.stdout.readline().decode()
        match = re.match(r"listening on (127\.0\.0\.1|\[::1\]):(\d+)$", line.strip())
        if not match:
            raise RuntimeError("receiver did not start: %r" % line)
        self.host = match.group(1).strip("[]")
        self.port = int(match.group(2))

    def line(self, timeout=5):
        """The next line on standard output, or None when none comes within timeout."""
        if not select.select([self.process.stdout], [], [], timeout)[0]:
            return None
        return self.process.stdout.readline().decode()

    def exchange(self, data):
        """Sends raw bytes, returns the whole reply up to the receiver's close."""
        with socket.create_connection((self.host, self.port), timeout=10) as sock:
            sock.sendall(data)
            chunks = []
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    return b"".join(chunks)
                chunks.append(chunk)

    def post(self, body, headers=None):
        """Posts through http.client, returns (status, text)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("POST", "/any/path.aspx", body, headers or {
            "Content-Type": "application/x-www-form-urlencoded"})
        response = connection.getresponse()
        result = response.status, response.getheader("Content-Type"), response.read()
        connection.close()
        return result

    def stored(self):
        return sorted(name for name in os.listdir(self.dir) if name.isdigit())

    def read(self, number, name):
        with open(os.path.join(self.dir, "%04d" % number, name), "rb") as source:
            return source.read()

    def stop(self):
        """Stops with SIGTERM; returns the exit code and the whole log."""
        self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(10)
        self.process.stdout.close()
        self.log.seek(0)
        log = self.log.read()
        self.log.close()
        shutil.rmtree(self.dir)
        return code, log


class NormalReports(unittest.TestCase):
    def setUp(self):
        self.receiver = Receiver()

    def tearDown(self):
        if self.receiver.process.poll() is None:
            self.receiver.stop()

    def test_report_is_filed_and_stored_exactly(self):
        image = make_jpeg(33, 21)
        fields = report_fields(image=image)
        reply = self.receiver.exchange(request_text(form_body(fields)))
        self.assertTrue(reply.startswith(b"HTTP/1.0 200 OK\r\n"), reply)
        self.assertIn(b"Content-Type: text/plain", reply)
        self.assertTrue(reply.endswith(b"\r\n\r\nReport 1 filed.\r\n"), reply)

        stored = json.loads(self.receiver.read(1, "fields.json"))
        for name, value in fields:
            if name != "password":
                self.assertEqual([v.encode("latin-1") for v in stored[name]], [value], name)
        self.assertEqual(stored["foo"], ["bar"])
        report = json.loads(self.receiver.read(1, "report.json"))
        self.assertEqual(report["number"], 1)
        self.assertEqual(report["path"], "/insert_bug.aspx")
        self.assertEqual(report["content_type"], "application/x-www-form-urlencoded")
        self.assertEqual(report["jpeg"]["width"], 33)
        self.assertEqual(report["jpeg"]["height"], 21)
        self.assertEqual(report["password_sha256"], hashlib.sha256(PASSWORD).hexdigest())
        self.assertEqual(self.receiver.read(1, "capture.jpeg"), image)
        self.assertEqual(self.receiver.read(1, "from.txt"), b"t\xe9ster@example.org")
        self.assertEqual(self.receiver.read(1, "subject.txt"), b"Crash & burn = bad")
        self.assertEqual(self.receiver.read(1, "comment.txt"), b"Line one\r\nLine \xe9 two")
        self.assertEqual(self.receiver.read(1, "message.eml"), dict(fields)["message"])

        # The password is nowhere in the report folder in the clear.
        for name in os.listdir(os.path.join(self.receiver.dir, "0001")):
            data = self.receiver.read(1, name)
            self.assertNotIn(PASSWORD, data, name)
            self.assertNotIn(urllib.parse.quote_plus(PASSWORD).encode(), data, name)

    def test_reports_are_numbered_in_turn(self):
        for number in (1, 2, 3):
            reply = self.receiver.exchange(request_text(form_body(report_fields())))
            self.assertTrue(reply.endswith(b"Report %d filed.\r\n" % number), reply)
        self.assertEqual(self.receiver.stored(), ["0001", "0002", "0003"])

    def test_each_report_names_its_folder_on_stdout_as_it_is_filed(self):
        receiver = self.receiver
        self.assertEqual(receiver.line(), "storing reports in %s\n" % receiver.dir)
        for number in (1, 2):
            reply = receiver.exchange(request_text(form_body(report_fields())))
            self.assertTrue(reply.endswith(b"Report %d filed.\r\n" % number), reply)
            folder = os.path.join(receiver.dir, "%04d" % number)
            self.assertEqual(receiver.line(), "report %d stored in %s\n" % (number, folder))
            self.assertTrue(os.path.isfile(os.path.join(folder, "report.json")))
        # A refused request stores nothing and names nothing.
        reply = receiver.exchange(request_text(b"broken", content_length=False))
        self.assertTrue(reply.startswith(b"HTTP/1.0 400 "), reply)
        self.assertIsNone(receiver.line(timeout=0.5))

    def test_reader_gone_from_stdout_costs_no_report(self):
        self.receiver.process.stdout.close()
        for number in (1, 2):
            reply = self.receiver.exchange(request_text(form_body(report_fields())))
            self.assertTrue(reply.endswith(b"Report %d filed.\r\n" % number), reply)
        self.assertEqual(self.receiver.stored(), ["0001", "0002"])

    def test_http_client_post_to_any_path(self):
        status, kind, text = self.receiver.post(form_body(report_fields()))
        self.assertEqual((status, text), (200, b"Report 1 filed.\r\n"))
        self.assertTrue(kind.startswith("text/plain"))

    def test_empty_texts_and_capture_size(self):
        image = make_jpeg(1, 1)
        fields = report_fields(sender=b"", subject=b"", body=b"", image=image)
        reply = self.receiver.exchange(request_text(form_body(fields)))
        self.assertTrue(reply.endswith(b"Report 1 filed.\r\n"), reply)
        self.assertEqual(self.receiver.read(1, "subject.txt"), b"")
        self.assertEqual(self.receiver.read(1, "comment.txt"), b"")
        self.assertEqual(json.loads(self.receiver.read(1, "report.json"))["jpeg"]["width"], 1)

    def test_bad_requests_get_400_and_receiver_goes_on(self):
        png = io.BytesIO()
        Image.new("RGB", (4, 4)).save(png, "PNG")
        # A JPEG whose frame header is missing: SOI, then straight to the end.
        headless = b"\xff\xd8\xff\xd9"
        good = form_body(report_fields())
        cases = [
            ("no Content-Length", request_text(good, content_length=False)),
            ("not a JPEG (no SOI", request_text(form_body(report_fields(image=png.getvalue())))),
            ("no frame header", request_text(form_body(report_fields(image=headless)))),
            ("missing field message", request_text(form_body(report_fields()[:-1]))),
            ("not multipart/mixed", request_text(form_body(
                report_fields()[:-1] + [("message", b"Subject: x\r\n\r\nplain")]))),
            ("bad form", request_text(b"username=a&&&password")),
            ("not ASCII", request_text(b"username=\xe9&password=")),
        ]
        for why, data in cases:
            with self.subTest(why):
                reply = self.receiver.exchange(data)
                self.assertTrue(reply.startswith(b"HTTP/1.0 400 "), reply)
                self.assertIn(b"Content-Type: text/plain", reply)
                self.assertIn(why.encode(), reply)
        self.assertEqual(self.receiver.stored(), [])
        reply = self.receiver.exchange(request_text(good))
        self.assertTrue(reply.endswith(b"Report 1 filed.\r\n"), reply)

    def test_stops_cleanly_and_logs_one_line_per_request(self):
        self.receiver.exchange(request_text(form_body(report_fields())))
        self.receiver.exchange(request_text(b"broken", content_length=False))
        code, log = self.receiver.stop()
        self.assertEqual(code, 0)
        lines = [line for line in log.splitlines() if b"POST" in line]
        self.assertEqual(len(lines), 2, log)
        self.assertNotIn(PASSWORD, log)
        self.assertNotIn(urllib.parse.quote_plus(PASSWORD).encode(), log)


class Credentials(unittest.TestCase):
    def setUp(self):
        # Arguments are bytes as typed: the receiver takes them back as such.
        self.receiver = Receiver("--username", "tester", "--password", os.fsdecode(PASSWORD))

    def tearDown(self):
        if self.receiver.process.poll() is None:
            self.receiver.stop()

    def test_mismatch_is_refused_in_plain_text(self):
        for username, password in ((b"tester", b"wrong"), (b"other", PASSWORD), (b"tester", b"")):
            with self.subTest(username=username, password=password):
                reply = self.receiver.exchange(request_text(form_body(
                    report_fields(username=username, password=password))))
                self.assertTrue(reply.startswith(b"HTTP/1.0 403 "), reply)
                self.assertIn(b"Content-Type: text/plain", reply)
                self.assertTrue(reply.endswith(b"Invalid username or password.\r\n"), reply)
        self.assertEqual(self.receiver.stored(), [])
        reply = self.receiver.exchange(request_text(form_body(report_fields())))
        self.assertTrue(reply.endswith(b"Report 1 filed.\r\n"), reply)
        self.assertTrue(json.loads(self.receiver.read(1, "report.json"))["credentials_checked"])

        code, log = self.receiver.stop()
        self.assertEqual(code, 0)
        self.assertNotIn(PASSWORD, log)
        self.assertNotIn(b"wrong", log)


class Faults(unittest.TestCase):
    def test_silent_holds_the_connection_and_still_stops(self):
        receiver = Receiver("--fault", "silent")
        with socket.create_connection(("127.0.0.1", receiver.port), timeout=10) as sock:
            sock.sendall(request_text(form_body(report_fields())))
            sock.settimeout(1.5)
            with self.assertRaises(socket.timeout):
                sock.recv(1)
            started = time.monotonic()
            code, _ = receiver.stop()
            self.assertEqual(code, 0)
            self.assertLess(time.monotonic() - started, 5)

    def test_reply_shapes(self):
        cases = {
            "close": lambda r: self.assertEqual(r, b""),
            "long": lambda r: self.assertGreater(len(r), 1024),
            "nul": lambda r: self.assertIn(b"Report 1 filed.\r\n\0", r),
            "slow": lambda r: self.assertTrue(r.endswith(b"Report 1 filed.\r\n"), r),
        }
        for fault, check in cases.items():
            with self.subTest(fault):
                receiver = Receiver("--fault", fault)
                try:
                    reply = receiver.exchange(request_text(form_body(report_fields())))
                    check(reply)
                    if fault != "close":
                        self.assertTrue(reply.startswith(b"HTTP/1.0 200 OK\r\n"), reply)
                finally:
                    receiver.stop()

    def test_early_413_answers_from_the_head_alone(self):
        receiver = Receiver("--fault", "early-413")
        try:
            request = request_text(b"x" * 1000)
            head = request[:request.index(b"\r\n\r\n") + 4]
            self.assertTrue(head.endswith(b"Content-Length: 1000\r\n\r\n"), head)
            reply = receiver.exchange(head)
            self.assertTrue(reply.startswith(b"HTTP/1.0 413 Request Entity Too Large\r\n"), reply)
            self.assertTrue(reply.endswith(b"\r\n\r\nThe request is too large.\r\n"), reply)
            self.assertEqual(receiver.stored(), [])
        finally:
            receiver.stop()


class Hosts(unittest.TestCase):
    def test_ipv6_loopback_files_the_report_with_its_host(self):
        receiver = Receiver("--host", "::1")
        try:
            self.assertEqual(receiver.host, "::1")
            reply = receiver.exchange(request_text(form_body(report_fields()), host=b"[::1]"))
            self.assertTrue(reply.startswith(b"HTTP/1.0 200 OK\r\n"), reply)
            self.assertEqual(json.loads(receiver.read(1, "report.json"))["host"], "[::1]")
        finally:
            receiver.stop()

    def test_only_loopback_is_taken(self):
        result = subprocess.run([sys.executable, RECEIVER, "--host", "0.0.0.0", "--port", "0"],
                                capture_output=True, timeout=10)
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"--host", result.stderr)


if __name__ == "__main__":
    unittest.main()
