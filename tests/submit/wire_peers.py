# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""Checks the bytes that orvicap puts on the wire with parsers written elsewhere:
Python's base64, urllib.parse, email and http.server.

Usage: wire_peers.py PATH_TO_WIRE_DUMP
"""

import base64
import email
import email.header
import email.policy
import http.server
import os
import random
import re
import socket
import subprocess
import sys
import tempfile
import threading
import types
import unittest
import urllib.parse

WIRE_DUMP = None
BOUNDARY = "----=...my_boundary.........."
# Every byte that needs care in a form value.
AWKWARD = b"a&b=c+d%41 e\r\nf\tg;h/i?j#k" + bytes(range(0x80, 0x100)) + b"\x00\x01\x7f"


def dump(command, *inputs):
    """Runs wire_dump on inputs (bytes), each handed over in a file of its own."""
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for index, data in enumerate(inputs):
            path = os.path.join(folder, str(index))
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        run = subprocess.run([WIRE_DUMP, command, *paths], capture_output=True, timeout=60)
    if run.returncode != 0:
        raise AssertionError(f"wire_dump {command} failed: {run.stderr.decode(errors='replace')}")
    return run.stdout


def random_bytes(count, seed):
    return random.Random(seed).randbytes(count)


def parse_form(body):
    """The form fields, in order, as bytes; strict, so a stray separator fails."""
    pairs = urllib.parse.parse_qsl(body.decode("ascii"), keep_blank_values=True,
                                   strict_parsing=True, encoding="latin-1", errors="strict")
    return [(name, value.encode("latin-1")) for name, value in pairs]


def parse_http_request(request):
    """Feeds the request text through a socket to http.server's request parser."""
    ours, theirs = socket.socketpair()
    answer = bytearray()

    def client():
        ours.sendall(request)
        ours.shutdown(socket.SHUT_WR)
        while chunk := ours.recv(65536):
            answer.extend(chunk)

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            length = int(self.headers["Content-Length"])
            self.server.got = types.SimpleNamespace(
                requestline=self.requestline, command=self.command,
                version=self.request_version, headers=self.headers.items(),
                body=self.rfile.read(length), rest=self.rfile.read())
            self.send_response(200)
            self.end_headers()

        def log_message(self, *args):
            pass

    sender = threading.Thread(target=client)
    sender.start()
    server = types.SimpleNamespace(got=None)
    try:
        Handler(theirs, ("wire_dump", 0), server)
    finally:
        theirs.shutdown(socket.SHUT_RDWR)
        theirs.close()
        sender.join(timeout=30)
        ours.close()
    if server.got is None:
        raise AssertionError(f"http.server refused the request: {bytes(answer)[:200]!r}")
    return server.got


def decode_words(value):
    """A header value with its encoded words decoded, as one line."""
    return str(email.header.make_header(email.header.decode_header(value)))


def parse_message(raw):
    return email.message_from_bytes(raw, policy=email.policy.default)


class Base64Peer(unittest.TestCase):
    def test_matches_python_base64(self):
        rows = {
            "empty": b"",
            "one byte": b"f",
            "two bytes": b"fo",
            "three bytes": b"foo",
            "0xFF 0xFF 0xFF": b"\xff\xff\xff",
            "NUL bytes": b"\x00" * 7,
            "every byte value": bytes(range(256)),
            "100001 random bytes": random_bytes(100001, 1),
        }
        rows.update({f"{n} random bytes": random_bytes(n, n) for n in range(1, 20)})
        for name, data in rows.items():
            with self.subTest(name):
                out = dump("base64", data)
                self.assertEqual(out, base64.b64encode(data))
                self.assertEqual(base64.b64decode(out, validate=True), data)
                self.assertNotIn(b"\n", out)


class UrlEncodePeer(unittest.TestCase):
    def test_decodes_back_and_matches_quote_plus(self):
        rows = {
            "empty": b"",
            "three spaces": b"   ",
            "awkward bytes": AWKWARD,
            "every byte value": bytes(range(256)),
            "base64 text": base64.b64encode(random_bytes(3000, 2)),
        }
        for name, value in rows.items():
            with self.subTest(name):
                out = dump("urlencode", value)
                self.assertRegex(out, rb"\A(?:[A-Za-z0-9+]|%[0-9A-F]{2})*\Z")
                text = out.decode("ascii")
                self.assertEqual(urllib.parse.unquote_plus(text, encoding="latin-1"),
                                 value.decode("latin-1"))
                # quote_plus lets "-._~" through; we encode them too.
                expected = urllib.parse.quote_plus(value, safe="")
                for c in "-._~":
                    expected = expected.replace(c, "%%%02X" % ord(c))
                self.assertEqual(text, expected)


class FormBodyPeer(unittest.TestCase):
    NAMES = ["username", "password", "from", "short_desc", "projectid", "message"]

    def test_every_field_decodes_to_its_bytes(self):
        rows = {
            "plain": [b"jdoe", b"secret", b"jdoe@example.org", b"Crash on save", b"7",
                      b"From: a\r\n\r\nbody\r\n"],
            "separators and high bytes in every field": [AWKWARD] * 6,
            "field names as values": [b"&foo=bar", b"password=x&", b"=", b"&", b"+", b"%26"],
            "all empty": [b""] * 6,
            "large message": [b"u", b"p", b"f", b"d", b"1",
                              base64.b64encode(random_bytes(200000, 3))],
        }
        for name, values in rows.items():
            with self.subTest(name):
                body = dump("form", *values)
                self.assertEqual(parse_form(body),
                                 list(zip(self.NAMES, values)) + [("foo", b"bar")])
                as_dict = urllib.parse.parse_qs(body.decode("ascii"), keep_blank_values=True,
                                                encoding="latin-1")
                self.assertEqual(as_dict["foo"], ["bar"])
                self.assertNotRegex(body, rb"[\r\n ]")


class ReportMessagePeer(unittest.TestCase):
    def check(self, sender, subject, comment, jpeg, raw, charset="iso-8859-1"):
        """The message as a mail reader sees it; texts are given as str."""
        message = parse_message(raw)
        self.assertEqual(message.defects, [])
        self.assertEqual(message.keys(), ["From", "To", "Subject", "MIME-Version",
                                          "Content-Type"])
        # An address parser makes its own sense of a From that is no address: read it whole.
        self.assertEqual(decode_words(dict(message.raw_items())["From"]), sender)
        self.assertEqual(message["To"], "Quorvant")
        self.assertEqual(message["Subject"], subject)
        self.assertEqual(message["MIME-Version"], "1.0")
        self.assertEqual(message.get_content_type(), "multipart/mixed")
        self.assertIn(BOUNDARY, message.get_boundary())
        text, image = message.get_payload()
        self.assertEqual(text.defects, [])
        self.assertEqual(text.get_content_type(), "text/plain")
        self.assertEqual(text.get_content_charset(), charset)
        self.assertEqual(text.get_content(), comment)
        self.assertEqual(image.get_content_type(), "image/jpeg")
        self.assertEqual(image.get_filename(), "screen_capture.jpeg")
        self.assertEqual(image.get_param("name"), "screen_capture.jpeg")
        self.assertEqual(image["Content-Transfer-Encoding"], "base64")
        self.assertEqual(image.get_content_disposition(), "attachment")
        self.assertEqual(image.get_payload(decode=True), jpeg)
        # One line of base64; its CR LF and the empty line close the part.
        self.assertEqual(image.get_payload(), base64.b64encode(jpeg).decode() + "\r\n")
        return message

    def test_parts_hold_the_texts_and_the_jpeg(self):
        jpeg = b"\xff\xd8\xff\xe0" + random_bytes(5000, 4) + b"\xff\xd9"
        rows = {
            "plain": ("jdoe@example.org", "Crash on save", "It crashed.", jpeg),
            "multi-line comment": ("a@b", "s", "line one\r\n\r\nline three\r\n", jpeg),
            "empty comment": ("a@b", "s", "", jpeg),
            "empty capture file": ("a@b", "s", "c", b""),
            "1.2 MB capture": ("a@b", "s", "c", random_bytes(1200000, 5)),
        }
        for name, (sender, subject, comment, data) in rows.items():
            with self.subTest(name):
                raw = dump("message", sender.encode(), subject.encode(), comment.encode(), data)
                self.check(sender, subject, comment, data, raw)

    def test_texts_arrive_as_typed(self):
        """Line breaks, placeholders and the boundary in a text change nothing but that text;
        every character arrives as typed, in the charset the part declares."""
        jpeg = random_bytes(600, 6)
        delimiter = "--" + BOUNDARY
        hebrew = "\u05e9\u05dc\u05d5\u05dd \U0001F600 \u05e2\u05d5\u05dc\u05dd"
        rows = {
            # (From, Subject, comment as sent; the three as read; the text part's charset)
            "pasted Bcc": (
                "a@b", "subj\r\nBcc: x@example.org", "c",
                "a@b", "subj  Bcc: x@example.org", "c", "iso-8859-1"),
            "CR LF Email": (
                "me@x.example\r\nBcc: x@example.org", "s", "c",
                "me@x.example  Bcc: x@example.org", "s", "c", "iso-8859-1"),
            "boundary comment": (
                "a@b", "s", f"x\r\n{delimiter}\r\nContent-Type: text/html\r\n\r\n<b>extra</b>"
                f"\r\n{delimiter}--",
                "a@b", "s", f"x\r\n{delimiter}\r\nContent-Type: text/html\r\n\r\n<b>extra</b>"
                f"\r\n{delimiter}--", "iso-8859-1"),
            "placeholder subject": (
                "a@b", "p $.$BODY$.$", "the comment",
                "a@b", "p $.$BODY$.$", "the comment", "iso-8859-1"),
            "JPEG placeholder in From, Subject and comment": (
                "$.$JPEG$.$", "$.$JPEG$.$", "see $.$JPEG$.$ / $.$FROM$.$",
                "$.$JPEG$.$", "$.$JPEG$.$", "see $.$JPEG$.$ / $.$FROM$.$", "iso-8859-1"),
            "\u00e9": (
                "a@b", "caf\u00e9", "r\u00e9sum\u00e9",
                "a@b", "caf\u00e9", "r\u00e9sum\u00e9", "iso-8859-1"),
            "Hebrew with emoji": (
                "a@b", hebrew, hebrew, "a@b", hebrew, hebrew, "utf-8"),
            "50 emoji": (
                "a@b", "\U0001F600" * 50, "\U0001F600" * 50,
                "a@b", "\U0001F600" * 50, "\U0001F600" * 50, "utf-8"),
            "euro sign beyond ISO-8859-1": (
                "a@b", "5 \u20ac", "5 \u20ac", "a@b", "5 \u20ac", "5 \u20ac", "utf-8"),
        }
        for name, (sender, subject, comment, *read, charset) in rows.items():
            with self.subTest(name):
                raw = dump("message", sender.encode(), subject.encode(), comment.encode(), jpeg)
                self.check(*read[:2], read[2], jpeg, raw, charset)
                self.assertEqual(raw.count(b"image/jpeg"), 1)
                self.assertEqual(raw.count(base64.b64encode(jpeg)), 1)

    def test_non_ascii_sender_is_an_encoded_word(self):
        # A non-ASCII address has no 7-bit form: the encoded word keeps it readable.
        sender = "j\u00e9r\u00e9mie@example.org"
        raw = dump("message", sender.encode(), b"s", b"c", b"")
        line = raw.split(b"\r\n", 1)[0]
        self.assertEqual(line, b"From: =?ISO-8859-1?B?" +
                         base64.b64encode(sender.encode("latin-1")) + b"?=")
        self.assertEqual(decode_words(line[6:].decode()), sender)

    def test_bytes_that_are_no_utf8_keep_going_as_they_are(self):
        raw = dump("message", b"a@b", b"s", b"r\xe9sum\xe9 \x80\xff", b"")
        text = parse_message(raw).get_payload()[0]
        self.assertEqual(text.get_content_charset(), "iso-8859-1")
        self.assertEqual(text.get_payload(decode=True), b"r\xe9sum\xe9 \x80\xff")


class RequestPeer(unittest.TestCase):
    def test_http_server_parses_the_request(self):
        body = b"username=u&password=p&foo=bar"
        rows = {
            "host and page": ("http://bugs.example.org/insert_bug.aspx",
                              "POST /insert_bug.aspx HTTP/1.0", "bugs.example.org"),
            "port in the url stays in Host": ("http://bugs.example.org:8080/insert_bug.aspx",
                                              "POST /insert_bug.aspx HTTP/1.0",
                                              "bugs.example.org:8080"),
            "inner http:// kept": ("http://h/insert.aspx?back=http://o/x",
                                   "POST /insert.aspx?back=http://o/x HTTP/1.0", "h"),
            "https scheme dropped": ("HTTPS://h/insert_bug.aspx", "POST /insert_bug.aspx HTTP/1.0",
                                     "h"),
            "url without slash": ("http://bugs.example.org", "POST bugs.example.org HTTP/1.0", ""),
            "spaces in the path go as %20": ("bugs.example.org/a b c",
                                             "POST /a%20b%20c HTTP/1.0", "bugs.example.org"),
            "CR LF Url": ("127.0.0.1/x HTTP/1.0\r\nX-Pasted: 1\r\nY:",
                          "POST /x%20HTTP/1.0%0D%0AX-Pasted:%201%0D%0AY: HTTP/1.0", "127.0.0.1"),
        }
        for name, (url, requestline, host) in rows.items():
            with self.subTest(name):
                got = parse_http_request(dump("request", url.encode(), body))
                self.assertEqual(got.requestline, requestline)
                self.assertEqual(got.command, "POST")
                self.assertEqual(got.version, "HTTP/1.0")
                self.assertEqual(got.headers, [
                    ("Host", host),
                    ("Content-Type", "application/x-www-form-urlencoded"),
                    ("Content-Length", str(len(body))),
                ])
                self.assertEqual(got.body, body)
                self.assertEqual(got.rest, b"\r\n\r\n")


class SendChainPeer(unittest.TestCase):
    def test_whole_report_survives_every_parser(self):
        jpeg = b"\xff\xd8\xff\xe0" + random_bytes(1200000, 7) + b"\xff\xd9"
        values = {
            "username": b"jdoe",
            "password": b"p&ss=w+rd %26",
            "from": b"jdoe@example.org",
            "short_desc": b"Save button does nothing",
            "projectid": b"12",
        }
        comment = b"Steps:\r\n1. Press Save\r\n2. Nothing happens \xe9"
        request = dump("send", b"http://bugs.example.org:8080/insert_bug.aspx",
                       values["username"], values["password"], values["from"],
                       values["short_desc"], values["projectid"], comment, jpeg)

        got = parse_http_request(request)
        self.assertEqual(got.requestline, "POST /insert_bug.aspx HTTP/1.0")
        self.assertEqual(dict(got.headers)["Host"], "bugs.example.org:8080")
        self.assertEqual(got.rest, b"\r\n\r\n")

        fields = parse_form(got.body)
        self.assertEqual([name for name, _ in fields],
                         ["username", "password", "from", "short_desc", "projectid", "message",
                          "foo"])
        fields = dict(fields)
        for name, value in values.items():
            self.assertEqual(fields[name], value, name)
        self.assertEqual(fields["foo"], b"bar")

        message = parse_message(fields["message"])
        self.assertEqual(message["From"], "jdoe@example.org")
        self.assertEqual(message["Subject"], "Save button does nothing")
        text, image = message.get_payload()
        self.assertEqual(text.get_payload(decode=True), comment)
        self.assertEqual(image.get_payload(decode=True), jpeg)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    WIRE_DUMP = sys.argv.pop(1)
    unittest.main(verbosity=2)
