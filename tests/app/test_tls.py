# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""orvicap --send over https: nginx with TLS in front of the local receiver, certificates made by
openssl for the test, the test CA trusted through SSL_CERT_FILE. A verified send arrives as the
plain one does; every certificate the system does not trust gets its message, exit status 6 and
not a byte of the request; a trusted certificate in the profile is taken, a changed one refused;
a handshake that never ends, a plain server behind an https Url and the reverse."""

import os
import random
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "submit"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tlspeer  # noqa: E402
from test_clisend import PROFILE_DIR, Receiver, run, write_profile  # noqa: E402
from PIL import Image  # noqa: E402

UNTRUSTED = 6
NO_REPLY = 4
SETTINGS = 3


def trust(host_port, sha256):
    with open(os.path.join(PROFILE_DIR, "orvicap.conf"), "a") as f:
        f.write("[TrustedCertificates]\n%s=%s\n" % (host_port, sha256))


class Https(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
        cls.certs = tlspeer.Certificates(cls.tmp)
        cls.png = os.path.join(cls.tmp, "picture.png")
        Image.new("RGB", (120, 80), (10, 200, 30)).save(cls.png)

    def setUp(self):
        self.receiver = Receiver(self)
        self.env = {"SSL_CERT_FILE": self.certs.ca}

    def nginx(self, certificate):
        server = tlspeer.Nginx(self.tmp, self.receiver.port, certificate)
        self.addCleanup(server.stop)
        return server

    def send(self, url, port, env=None):
        write_profile(port, url=url)
        return run("--send", "--summary", "over TLS", "--comment", "line one\nline two",
                   "--image", self.png, env_extra=env if env is not None else self.env)

    def test_verified_send_arrives_as_the_plain_one(self):
        server = self.nginx(self.certs.good)
        r = self.send("https://127.0.0.1/insert_bug.aspx", server.port)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b" 200 OK\r\n", r.stdout)
        # No note: the password did not travel in clear.
        self.assertEqual(r.stderr, b"")
        # The same inputs over plain HTTP, straight to the receiver.
        r = self.send("127.0.0.1/insert_bug.aspx", self.receiver.port)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.receiver.reports(), ["0001", "0002"])
        for name in sorted(os.listdir(os.path.join(self.receiver.dir, "0001"))):
            if name == "report.json":
                first, second = self.receiver.report(1), self.receiver.report(2)
                self.assertEqual(first.pop("number"), 1)
                self.assertEqual(second.pop("number"), 2)
                self.assertEqual(first, second)
            else:
                self.assertEqual(self.receiver.file(name, 1), self.receiver.file(name, 2), name)
        # The host name is checked as well as the address: "localhost" is in the certificate.
        r = self.send("HTTPS://localhost/insert_bug.aspx", server.port)
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_reply_in_two_records_is_read_whole(self):
        # The head and the body come in TLS records of their own; the bug number is in the body.
        # A capture's worth of noise: the reply then comes while the reader waits for it.
        screen = os.path.join(self.tmp, "screen.png")
        Image.frombytes("RGB", (1920, 1080), random.Random(7).randbytes(1920 * 1080 * 3)).save(
            screen)
        server = tlspeer.PythonHttp(self.certs.good)
        self.addCleanup(server.stop)
        write_profile(server.port, url="https://127.0.0.1/insert_bug.aspx")
        r = run("--send", "--summary", "over TLS", "--image", screen, env_extra=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(b"HTTP/1.0 200 OK\r\n"), r.stdout)
        self.assertTrue(r.stdout.endswith(b"\r\n\r\nReport 17 filed.\r\n"), r.stdout)
        # Delivered: nothing is kept.
        self.assertEqual(r.stderr, b"")
        self.assertEqual(server.posts, 1)

    def test_untrusted_certificates_get_nothing(self):
        c = self.certs
        cases = [
            ("self-signed", c.selfsigned, "it is self-signed"),
            ("expired", c.expired, "it expired on 2020-02-01 00:00 UTC"),
            ("another name", c.othername,
             "it is issued for another name (other.example), not 127.0.0.1"),
            # The test CA is not trusted without SSL_CERT_FILE.
            ("unknown authority", c.good,
             "it is issued by an authority this system does not know"),
        ]
        for name, certificate, reason in cases:
            with self.subTest(name):
                server = self.nginx(certificate)
                env = {} if name == "unknown authority" else self.env
                r = self.send("https://127.0.0.1/insert_bug.aspx", server.port, env)
                self.assertEqual(r.returncode, UNTRUSTED, r.stderr)
                err = r.stderr.decode()
                self.assertIn("orvicap: The certificate of 127.0.0.1 port %d is not trusted: "
                              % server.port, err)
                self.assertIn(reason, err)
                self.assertIn("Nothing was sent.", err)
                self.assertIn("SHA-256: " + shown(tlspeer.fingerprint(certificate[0])), err)
                self.assertIn("Subject: CN=%s, O=orvicap tests" %
                              os.path.basename(certificate[0])[:-4], err)
                self.assertIn("Issuer: CN=", err)
                self.assertIn("Valid from ", err)
                self.assertIn('--send does not ask', err)
                self.assertEqual(r.stdout, b"")
                server.stop()
                self.assertEqual(self.receiver.reports(), [])
                with open(os.path.join(os.path.dirname(server.error_log), "access.log")) as f:
                    self.assertEqual(f.read(), "", "a request reached nginx")

    def test_trusted_certificate_then_a_changed_one(self):
        c = self.certs
        server = self.nginx(c.selfsigned)
        write_profile(server.port, url="https://127.0.0.1/insert_bug.aspx")
        trust("127.0.0.1\\%d" % server.port, tlspeer.fingerprint(c.selfsigned[0]))
        r = run("--send", "--summary", "s", "--image", self.png, env_extra=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.receiver.reports(), ["0001"])
        # The same server, another certificate the system does not trust either.
        server.replace(c.selfsigned2)
        r = run("--send", "--summary", "s", "--image", self.png, env_extra=self.env)
        self.assertEqual(r.returncode, UNTRUSTED, r.stderr)
        err = r.stderr.decode()
        self.assertIn("has changed since you chose to trust it", err)
        self.assertIn("Someone may be in between. Nothing was sent.", err)
        self.assertIn("Trusted SHA-256: " + shown(tlspeer.fingerprint(c.selfsigned[0])), err)
        self.assertIn("Presented SHA-256: " + shown(tlspeer.fingerprint(c.selfsigned2[0])), err)
        self.assertIn("remove the line that begins with 127.0.0.1\\%d= from the "
                      "[TrustedCertificates] section of " % server.port, err)
        self.assertEqual(self.receiver.reports(), ["0001"])
        # The trust was for that port only.
        other = self.nginx(c.selfsigned)
        r = self.send("https://127.0.0.1/insert_bug.aspx", other.port)
        self.assertEqual(r.returncode, UNTRUSTED, r.stderr)

    def test_certificate_names_are_shown_escaped(self):
        cert = self.certs.hostile("hostile", tlspeer.HOSTILE_SUBJECT, tlspeer.HOSTILE_SAN)
        server = self.nginx(cert)
        r = self.send("https://127.0.0.1/insert_bug.aspx", server.port)
        self.assertEqual(r.returncode, UNTRUSTED, r.stderr)
        err = r.stderr.decode()
        self.assertEqual(tlspeer.unsafe_characters(err), [], err)
        lines = err.splitlines()
        # One line of each field, and the fingerprint the real one.
        for field in ("SHA-256: ", "Subject: ", "Issuer: ", "Valid from "):
            self.assertEqual(len([line for line in lines if line.startswith(field)]), 1, err)
        self.assertIn("SHA-256: " + shown(tlspeer.fingerprint(cert[0])), lines)
        subject = next(line for line in lines if line.startswith("Subject: "))
        for cn in tlspeer.HOSTILE_CNS_SHOWN:
            self.assertIn(cn, subject)
        self.assertIn("O=orvicap tests", subject)
        issuer = next(line for line in lines if line.startswith("Issuer: "))
        self.assertEqual(issuer[len("Issuer: "):], subject[len("Subject: "):])
        self.assertIn("it is issued for another name (%s), not 127.0.0.1"
                      % tlspeer.HOSTILE_SAN_SHOWN, err)

    def test_pin_as_openssl_spells_it(self):
        c = self.certs
        server = self.nginx(c.selfsigned)
        digest = tlspeer.fingerprint(c.selfsigned[0])
        key = "127.0.0.1\\%d" % server.port
        note = ("orvicap.settings: The entry %s in the [TrustedCertificates] section of %s is "
                "not a SHA-256 fingerprint (64 hex digits) and is ignored.\n"
                % (key, os.path.join(PROFILE_DIR, "orvicap.conf")))
        for name, pin, status, said in [
            ("lowercase hex", digest, 0, None),
            ("as openssl prints it", shown(digest), 0, None),
            ("capitals", digest.upper(), 0, None),
            # Not a digest: as if nothing were trusted, not a changed certificate.
            ("a SHA-1 digest", digest[:40], UNTRUSTED, "is not trusted: it is self-signed"),
            ("with its name in front", "SHA256:" + digest, UNTRUSTED, "is not trusted"),
        ]:
            with self.subTest(name):
                write_profile(server.port, url="https://127.0.0.1/insert_bug.aspx")
                trust(key, pin)
                r = run("--send", "--summary", "s", "--image", self.png, env_extra=self.env)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, status, err)
                if said is None:
                    self.assertEqual(err, "")
                else:
                    self.assertTrue(err.startswith(note), err)
                    self.assertIn(said, err)
                    self.assertNotIn("has changed", err)
        self.assertEqual(self.receiver.reports(), ["0001", "0002", "0003"])

    def test_handshake_that_never_ends(self):
        stall = tlspeer.Stall()
        self.addCleanup(stall.stop)
        start = time.monotonic()
        r = self.send("https://127.0.0.1/insert_bug.aspx", stall.port)
        elapsed = time.monotonic() - start
        self.assertEqual(r.returncode, NO_REPLY, r.stderr)
        self.assertEqual(r.stderr.decode(),
                         "orvicap: Unable to connect securely to 127.0.0.1 port %d: the TLS "
                         "handshake did not finish within 10 seconds.\n"
                         "The report is kept in the outbox, to be sent again.\n" % stall.port)
        self.assertGreaterEqual(elapsed, 9.5)
        # The ClientHello, and nothing of the request.
        self.assertTrue(stall.received.startswith(b"\x16\x03"), stall.received[:16])
        self.assertNotIn(b"POST", stall.received)
        self.assertNotIn(b"not-a-secret", stall.received)

    def test_plain_server_behind_https_and_the_reverse(self):
        plain = self.nginx(None)
        r = self.send("https://127.0.0.1/insert_bug.aspx", plain.port)
        self.assertEqual(r.returncode, NO_REPLY, r.stderr)
        self.assertRegex(r.stderr.decode(),
                         r"^orvicap: Unable to connect securely to 127\.0\.0\.1 port %d: the TLS "
                         r"handshake failed \(.+\)\. If the server speaks plain HTTP on that "
                         r"port, its Url has no https:// in front\.\n"
                         r"The report is kept in the outbox, to be sent again\.\n$" % plain.port)
        tls = self.nginx(self.certs.good)
        r = self.send("127.0.0.1/insert_bug.aspx", tls.port)
        # Plain HTTP is sent as ever; nginx's answer says what happened.
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"The plain HTTP request was sent to HTTPS port", r.stdout)
        self.assertEqual(self.receiver.reports(), [])

    def test_port_that_does_not_go_with_the_scheme(self):
        for url, port, text in [
            ("https://127.0.0.1/insert_bug.aspx", "80",
             "orvicap: The Quorvant Url begins with https:// but the Port is 80, where servers "
             "speak plain HTTP: set the Port to 443, or to the port the server takes TLS on.\n"),
            ("127.0.0.1/insert_bug.aspx", "443",
             "orvicap: The Port is 443, where servers speak TLS, but the Quorvant Url does not "
             "begin with https://: put https:// in front of it, or set the Port the server "
             "takes plain HTTP on.\n"),
        ]:
            with self.subTest(url):
                r = self.send(url, port)
                self.assertEqual((r.returncode, r.stderr.decode()), (SETTINGS, text))

    def test_plain_http_to_another_host_is_noted_once(self):
        # 0.0.0.0 is no loopback name, yet reaches the receiver here.
        r = self.send("0.0.0.0/insert_bug.aspx", self.receiver.port)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.decode(),
                         "orvicap: note: the password goes to 0.0.0.0 unencrypted, over plain "
                         "HTTP; a Url that begins with https:// sends it over TLS.\n")


def shown(sha256):
    return ":".join(sha256[i:i + 2] for i in range(0, len(sha256), 2)).upper()


if __name__ == "__main__":
    unittest.main(verbosity=2)
