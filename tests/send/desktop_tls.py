# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""Trusting a self-hosted server's certificate from the window: a self-signed certificate is
refused with its facts and "Trust this certificate", which files the report at once and keeps the
choice; a replaced certificate then raises the alarm with both fingerprints, where Cancel (the
default) sends nothing and keeps the old choice, and "Trust the new certificate" files the report
and keeps the new one. Names in a certificate are shown escaped. The same trust through squid, by
CONNECT."""

import configparser
import os
import sys
import tempfile

import orvidesk
from orvidesk import key
from desktop_send import PROFILE_DIR, Receiver, Session, write_profile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "submit"))
import tlspeer  # noqa: E402
from squidproxy import SquidProxy  # noqa: E402


def shown(sha256):
    return ":".join(sha256[i:i + 2] for i in range(0, len(sha256), 2)).upper()


class TrustFromTheWindow(orvidesk.DesktopTestCase):
    def setUp(self):
        orvidesk.clear_outbox()

    def self_signed_server(self):
        """nginx with a self-signed certificate in front of a receiver, and a profile for it:
        (folder, certificates, receiver, nginx)."""
        tmp = tempfile.mkdtemp(dir=os.environ["ORVICAP_SESSION_ROOT"])
        certs = tlspeer.Certificates(tmp)
        receiver = Receiver(self)
        server = tlspeer.Nginx(tmp, receiver.port, certs.selfsigned)
        self.addCleanup(server.stop)
        write_profile({"Url": "https://127.0.0.1/insert_bug.aspx", "Port": server.port,
                       "Project": "3", "Email": "tester@example.com", "Username": "tester",
                       "Password": "pw"})
        return tmp, certs, receiver, server

    def test_trust_a_self_signed_certificate_then_its_replacement(self):
        tmp, certs, receiver, server = self.self_signed_server()
        first = tlspeer.fingerprint(certs.selfsigned[0])

        s = Session(self)
        s.capture_screen()
        s.send("over TLS", ["trusted once"])
        text = s.app.message_box_text(15)
        self.assertTrue(text.startswith(
            "The certificate of 127.0.0.1 port %d is not trusted: it is self-signed. Nothing was "
            "sent.\n\nSHA-256: %s\nSubject: CN=selfsigned, O=orvicap tests\n"
            "Issuer: CN=selfsigned, O=orvicap tests\nValid from " % (server.port, shown(first))),
            text)
        self.assertIn("Trust this certificate for 127.0.0.1 port %d only if you know it is your "
                      "server's" % server.port, text)
        self.assertEqual(receiver.reports(), [])
        # Cancel, the default, trusts nothing and keeps the report's texts for the next try.
        box = s.app.message_box()
        box.button("Cancel").click()
        orvidesk.wait_for(lambda: not box.showing, message="the question closed")
        # Nothing was sent: the report waits in the outbox.
        self.assertEqual(receiver.reports(), [])
        self.assertNotIn("TrustedCertificates", open(os.path.join(PROFILE_DIR, "orvicap.conf")).read())
        s.dlg.button("Send...").click()
        send_dlg = s.app.window("Send Bug")
        self.assertEqual(send_dlg.find("text", "Short Description:").text, "over TLS")
        send_dlg.button("Send Bug").click()
        s.app.message_box_text(15)
        box = s.app.message_box()
        box.button("Trust this certificate").click()
        reply = s.answer_message_box()
        self.assertRegex(reply, r"^HTTP/1\.1 200 OK")
        self.assertIn("Report 1 filed.", reply)
        self.assertEqual(receiver.reports(), ["0001"])
        profile = configparser.RawConfigParser()
        profile.read(os.path.join(PROFILE_DIR, "orvicap.conf"))
        self.assertEqual(dict(profile["TrustedCertificates"]),
                         {"127.0.0.1\\%d" % server.port: first})

        # Trusted from now on: the next report goes without a question.
        s.send("again", ["no question"])
        self.assertIn("Report 2 filed.", s.answer_message_box())

        # Replaced: the alarm shows both fingerprints first, then asks as the first time.
        server.replace(certs.selfsigned2)
        second = tlspeer.fingerprint(certs.selfsigned2[0])
        s.send("replaced", ["not until trusted"])
        text = s.app.message_box_text(15)
        self.assertRegex(text.split("\n\n")[0], r"^The certificate of 127\.0\.0\.1 port %d has "
                         r"changed since you chose to trust it, and this system does not trust "
                         r"the new one: it is self-signed\. [^\n]*Nothing was sent\.$"
                         % server.port)
        self.assertTrue(text.split("\n\n")[1].startswith(
            "Trusted SHA-256: %s\nPresented SHA-256: %s\nSubject: CN=selfsigned2, "
            "O=orvicap tests\n" % (shown(first), shown(second))), text)
        self.assertTrue(text.endswith(
            "\n\nTrust the new certificate for 127.0.0.1 port %d only if your server's "
            "administrator says its certificate was replaced: compare the new SHA-256 "
            "fingerprint with the one they give." % server.port), text)
        self.assertNotIn("remove the line", text)
        box = s.app.message_box()
        self.assertEqual(sorted(b.name for b in box.find_all("push button")),
                         ["Cancel", "Trust the new certificate"])
        # Enter takes the default, Cancel: the old certificate stays trusted, nothing is sent.
        key("Return")
        orvidesk.wait_for(lambda: not box.showing, message="the alarm closed")
        self.assertEqual(receiver.reports(), ["0001", "0002"])
        profile = configparser.RawConfigParser()
        profile.read(os.path.join(PROFILE_DIR, "orvicap.conf"))
        self.assertEqual(dict(profile["TrustedCertificates"]),
                         {"127.0.0.1\\%d" % server.port: first})

        # Its administrator says it was replaced: trusted from the alarm, the report goes at once.
        s.dlg.button("Send...").click()
        send_dlg = s.app.window("Send Bug")
        self.assertEqual(send_dlg.find("text", "Short Description:").text, "replaced")
        send_dlg.button("Send Bug").click()
        self.assertIn("Presented SHA-256: " + shown(second), s.app.message_box_text(15))
        s.app.message_box().button("Trust the new certificate").click()
        self.assertIn("Report 3 filed.", s.answer_message_box())
        profile.read(os.path.join(PROFILE_DIR, "orvicap.conf"))
        self.assertEqual(dict(profile["TrustedCertificates"]),
                         {"127.0.0.1\\%d" % server.port: second})
        # And from then on without a question.
        s.send("after the replacement", ["no question"])
        self.assertIn("Report 4 filed.", s.answer_message_box())
        self.assertEqual(receiver.reports(), ["0001", "0002", "0003", "0004"])
        self.assertEqual(s.other_windows(), [])

    def test_certificate_names_in_the_question_are_escaped(self):
        tmp = tempfile.mkdtemp(dir=os.environ["ORVICAP_SESSION_ROOT"])
        certs = tlspeer.Certificates(tmp)
        cert = certs.hostile("hostile", tlspeer.HOSTILE_SUBJECT, tlspeer.HOSTILE_SAN)
        receiver = Receiver(self)
        server = tlspeer.Nginx(tmp, receiver.port, cert)
        self.addCleanup(server.stop)
        write_profile({"Url": "https://127.0.0.1/insert_bug.aspx", "Port": server.port,
                       "Project": "3", "Email": "tester@example.com", "Username": "tester",
                       "Password": "pw"})

        s = Session(self)
        s.capture_screen()
        s.send("hostile names", ["refused"])
        text = s.app.message_box_text(15)
        self.assertEqual(tlspeer.unsafe_characters(text), [], text)
        lines = text.split("\n")
        for field in ("SHA-256: ", "Subject: ", "Issuer: ", "Valid from ", "Trust this "):
            self.assertEqual(len([line for line in lines if line.startswith(field)]), 1, text)
        self.assertIn("SHA-256: " + shown(tlspeer.fingerprint(cert[0])), lines)
        for field in ("Subject: ", "Issuer: "):
            line = next(line for line in lines if line.startswith(field))
            for cn in tlspeer.HOSTILE_CNS_SHOWN:
                self.assertIn(cn, line)
        self.assertIn("it is issued for another name (%s), not 127.0.0.1"
                      % tlspeer.HOSTILE_SAN_SHOWN, text)
        s.app.message_box().button("Cancel").click()
        self.assertEqual(receiver.reports(), [])

    def test_trust_through_a_proxy(self):
        # The certificate checked and trusted is the server's, at the end of squid's tunnel.
        tmp, certs, receiver, server = self.self_signed_server()
        proxy = SquidProxy(parent_dir=tmp, connect_ports=[server.port]).start()
        self.addCleanup(proxy.stop)
        os.environ["https_proxy"] = "http://127.0.0.1:%d" % proxy.port
        self.addCleanup(os.environ.pop, "https_proxy", None)

        s = Session(self)
        s.capture_screen()
        s.send("through a proxy", ["over TLS"])
        text = s.app.message_box_text(15)
        self.assertTrue(text.startswith(
            "The certificate of 127.0.0.1 port %d is not trusted: it is self-signed. Nothing was "
            "sent.\n\nSHA-256: %s\n" % (server.port,
                                          shown(tlspeer.fingerprint(certs.selfsigned[0])))), text)
        self.assertEqual(receiver.reports(), [])
        s.app.message_box().button("Trust this certificate").click()
        reply = s.answer_message_box()
        self.assertIn("Report 1 filed.", reply)
        self.assertEqual(receiver.reports(), ["0001"])
        tunnels = [line for line in proxy.access_log() if " CONNECT 127.0.0.1:%d " % server.port
                   in line]
        self.assertEqual(len(tunnels), 2, proxy.access_log())
        self.assertEqual(s.other_windows(), [])


if __name__ == "__main__":
    orvidesk.main()
