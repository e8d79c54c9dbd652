# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""Trusting a self-hosted server's certificate from the window: a self-signed certificate is
refused with its facts and "Trust this certificate", which files the report at once and keeps the
choice; a replaced certificate is then refused with both fingerprints, and nothing reaches the
server. The same trust through squid, by CONNECT."""

import configparser
import os
import sys
import tempfile

import orvidesk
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

    def test_trust_a_self_signed_certificate_then_refuse_its_replacement(self):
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

        server.replace(certs.selfsigned2)
        s.send("replaced", ["must not arrive"])
        text = s.answer_message_box()
        self.assertIn("The certificate of 127.0.0.1 port %d has changed since you chose to trust "
                      "it" % server.port, text)
        self.assertIn("Trusted SHA-256: " + shown(first), text)
        self.assertIn("Presented SHA-256: " +
                      shown(tlspeer.fingerprint(certs.selfsigned2[0])), text)
        self.assertEqual(receiver.reports(), ["0001", "0002"])
        self.assertEqual(s.other_windows(), [])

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
