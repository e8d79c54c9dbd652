# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""orvicap --send through a real HTTP proxy (squid) in front of the local receiver: the report
that arrives is the one that arrives directly, squid's access log shows the POST in absolute
form; squid asking for Basic credentials, given in the proxy's URL or not, and never logged;
a proxy that refuses the connection; no_proxy going around it; a proxy of a kind not taken.
An https Url through squid by CONNECT to nginx with TLS in front of the receiver: the report that
arrives is the direct one, squid's access log shows the CONNECT; squid's 407, its refusal of the
port, a server it cannot reach; a certificate the system does not trust, refused as it is
without the proxy. A SOCKS5 case runs where microsocks is installed."""

import base64
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tlspeer  # noqa: E402
from squidproxy import SquidProxy, free_port  # noqa: E402

BINARY = os.environ["ORVICAP_BINARY"]
RECEIVER = os.environ["ORVICAP_RECEIVER"]
PROFILE_DIR = os.path.join(os.environ.get("XDG_CONFIG_HOME") or
                           os.path.join(os.environ["HOME"], ".config"),
                           "Local AppWizard-Generated Applications")
NO_REPLY = 4
UNTRUSTED = 6
PROXY_VARS = ("http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
              "NO_PROXY", "HTTP_PROXY")


KEPT = b"The report is kept in the outbox, to be sent again.\n"
MAYBE_FILED = (b"The report is kept in the outbox; the whole request went out, so the server may "
               b"already have filed it.\n")


class Receiver:
    def __init__(self, test, *options):
        self.dir = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
        self.proc = subprocess.Popen([sys.executable, RECEIVER, "--port", "0", "--dir", self.dir,
                                      *options], stdout=subprocess.PIPE, text=True)
        test.addCleanup(lambda: (self.proc.terminate(), self.proc.wait(), self.proc.stdout.close()))
        for line in self.proc.stdout:
            m = re.match(r"listening on 127\.0\.0\.1:(\d+)$", line.strip())
            if m:
                self.port = int(m.group(1))
                break

    def reports(self):
        return sorted(d for d in os.listdir(self.dir) if d.isdigit())

    def files(self, number):
        """What the receiver stored of a report, its number left out."""
        folder = os.path.join(self.dir, "%04d" % number)
        out = {}
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                out[name] = f.read()
        out["report.json"] = re.sub(rb'"number": \d+', b'"number": 0', out["report.json"])
        return out


class ProxyCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(dir=os.environ.get("TMPDIR"))
        self.png = os.path.join(self.tmp, "picture.png")
        Image.new("RGB", (64, 48), (30, 90, 200)).save(self.png)
        self.receiver = Receiver(self)
        self.write_profile(self.receiver.port)

    def write_profile(self, port, url="http://127.0.0.1/insert_bug.aspx"):
        os.makedirs(PROFILE_DIR, exist_ok=True)
        with open(os.path.join(PROFILE_DIR, "orvicap.conf"), "w") as f:
            f.write("[SETTINGS]\nUrl=%s\nPort=%d\nProject=7\nEmail=tester@example.org\n"
                    "Username=tester\nPassword=not-a-secret\n" % (url, port))

    def squid(self, **options):
        proxy = SquidProxy(parent_dir=self.tmp, **options).start()
        self.addCleanup(proxy.stop)
        return proxy

    def send(self, extra_env=None, **proxy_env):
        env = {k: v for k, v in os.environ.items() if k not in PROXY_VARS}
        env.update(extra_env or {})
        env.update(proxy_env)
        env["QT_LOGGING_RULES"] = "orvicap.*=true"
        r = subprocess.run([BINARY, "--send", "--summary", "Through a proxy", "--comment",
                            "one line", "--image", self.png], env=env, capture_output=True,
                           timeout=60)
        # A report the proxy kept from the server waits in the outbox, and the last line says
        # so (r.maybe_filed tells which); the messages checked here are the proxy's, before it.
        r.maybe_filed = r.stderr.endswith(MAYBE_FILED)
        if r.returncode != 0:
            kept = MAYBE_FILED if r.maybe_filed else KEPT
            self.assertTrue(r.stderr.endswith(kept), r.stderr)
            r.stderr = r.stderr[:-len(kept)]
        return r


    def check_credentials(self, proxy, variable, answer, send, logs_proxy=False):
        """Sends through proxy, which takes alice's password only, with no credentials in the
        proxy URL of variable, a wrong password and the right one percent-encoded: each refusal
        with its message (quoting the proxy's answer), the delivery, and no secret in the log."""
        named = "127.0.0.1 port %d (from %s)" % (proxy.port, variable)
        cases = [
            # (name, proxy URL, exit status, standard error's message)
            ("none given", "http://127.0.0.1:%d" % proxy.port, NO_REPLY,
             "The proxy %s asks for a user name and password (%s): put them in its URL, before "
             "its host (user:password@host)." % (named, answer)),
            ("wrong password", "http://alice:wrong@127.0.0.1:%d" % proxy.port, NO_REPLY,
             "The proxy %s did not accept the user name and password in its URL (%s)."
             % (named, answer)),
            ("given, percent-encoded", "http://alice:pr0xy%%3Ap%%40ss@127.0.0.1:%d/" % proxy.port,
             0, None),
        ]
        for name, url, status, message in cases:
            with self.subTest(name):
                before = self.receiver.reports()
                r = send(**{variable: url})
                self.assertEqual(r.returncode, status, r.stderr)
                log = r.stderr.decode()
                if message is None:
                    self.assertIn(b"Report 1 filed.", r.stdout)
                    self.assertEqual(len(self.receiver.reports()), len(before) + 1)
                else:
                    self.assertTrue(log.endswith("orvicap: %s\n" % message), log)
                    self.assertEqual(self.receiver.reports(), before)
                if logs_proxy:
                    self.assertIn("through the proxy %s" % named, log)
                for secret in ("pr0xy", "p%40ss", "wrong",
                               base64.b64encode(b"alice:pr0xy:p@ss").decode()):
                    self.assertNotIn(secret, log)


class ThroughProxy(ProxyCase):
    def test_report_through_squid_is_the_direct_one(self):
        direct = self.send()
        self.assertEqual(direct.returncode, 0, direct.stderr)
        proxy = self.squid()
        proxied = self.send(http_proxy="http://127.0.0.1:%d" % proxy.port)
        self.assertEqual(proxied.returncode, 0, proxied.stderr)
        self.assertIn(b"Report 2 filed.", proxied.stdout)
        # Byte for byte, but for the Host header, which squid makes anew from the request's
        # absolute form, port and all.
        through, straight = self.receiver.files(2), self.receiver.files(1)
        self.assertIn(b'"host": "127.0.0.1:%d"' % self.receiver.port, through["report.json"])
        through["report.json"] = through["report.json"].replace(
            b'"host": "127.0.0.1:%d"' % self.receiver.port, b'"host": "127.0.0.1"')
        self.assertEqual(through, straight)
        posts = [line for line in proxy.access_log() if " POST " in line]
        self.assertEqual(len(posts), 1, proxy.access_log())
        self.assertIn(" POST http://127.0.0.1:%d/insert_bug.aspx " % self.receiver.port, posts[0])
        self.assertIn(" HIER_DIRECT/127.0.0.1 ", posts[0])

    def test_server_the_proxy_cannot_reach(self):
        # Squid answers 503 as soon as it has the head. When that comes before the whole request
        # went out, it is the reply, shown as any reply is; when after, it is a gateway error
        # (see below), which squid's timing decides.
        proxy = self.squid()
        port = free_port()
        self.write_profile(port)
        r = self.send(http_proxy="http://127.0.0.1:%d" % proxy.port)
        if r.returncode == 0:
            self.assertTrue(r.stdout.startswith(b"HTTP/1.1 503 Service Unavailable\r\n"),
                            r.stdout)
            self.assertIn(b"X-Squid-Error: ERR_CONNECT_FAIL", r.stdout)
            self.assertLessEqual(len(r.stdout), 1024)
        else:
            self.assertEqual(r.returncode, NO_REPLY, r.stderr)
            self.assertTrue(r.maybe_filed, r.stderr)
            self.assertIn(b'which answered "HTTP/1.1 503 Service Unavailable".\n', r.stderr)
        self.assertEqual(self.receiver.reports(), [])

    def test_no_reply_behind_the_proxy_may_be_filed(self):
        # The proxy's 502, 503 or 504 after the whole request: it could not get the server's
        # reply, and cannot tell whether the server filed the report (an origin server's 503
        # passed on looks the same). Squid answers 502 for a server that read the request and
        # closed, here after filing it.
        closing = Receiver(self, "--fault", "close")
        proxy = self.squid()
        self.write_profile(closing.port)
        r = self.send(http_proxy="http://127.0.0.1:%d" % proxy.port)
        self.assertEqual(r.returncode, NO_REPLY, r.stderr)
        self.assertEqual(r.stdout, b"")
        self.assertTrue(r.maybe_filed, r.stderr)
        self.assertTrue(r.stderr.endswith(
            b"orvicap: No reply from 127.0.0.1 port %d came through the proxy 127.0.0.1 port %d "
            b"(from http_proxy), which answered \"HTTP/1.1 502 Bad Gateway\".\n"
            % (closing.port, proxy.port)), r.stderr)
        self.assertEqual(closing.reports(), ["0001"])

    def test_credentials(self):
        proxy = self.squid(user="alice", password="pr0xy:p@ss")
        self.check_credentials(proxy, "http_proxy", "HTTP/1.1 407 Proxy Authentication Required",
                               self.send, logs_proxy=True)
        denied = [line for line in proxy.access_log() if "TCP_DENIED/407" in line]
        self.assertEqual(len(denied), 2, proxy.access_log())

    def test_password_with_url_delimiters(self):
        """A proxy password holding "/", "?", "#" and "@" as typed, not percent-encoded, is the
        password: squid takes it, and a wrong one of that kind still reaches squid, not a host
        made of its pieces. Nothing of either password is in standard output, standard error or
        the outbox's files."""
        password = "s3cr/et?x#y@z"
        proxy = self.squid(user="bob", password=password)
        state = os.path.join(self.tmp, "state")
        named = "127.0.0.1 port %d (from http_proxy)" % proxy.port
        cases = [
            # (name, proxy URL, exit status, standard error's last message)
            ("taken", "http://bob:%s@127.0.0.1:%d/" % (password, proxy.port), 0, None),
            ("a wrong one that reads as a port and a path",
             "http://bob:12345/x@127.0.0.1:%d" % proxy.port, NO_REPLY,
             "The proxy %s did not accept the user name and password in its URL "
             "(HTTP/1.1 407 Proxy Authentication Required)." % named),
            ("in a value that cannot be used", "http://bob:%s@127.0.0.1:31x8" % password,
             NO_REPLY, "The proxy in http_proxy cannot be used (http://127.0.0.1:31x8: its port "
             "is not a number from 1 to 65535). The report was not sent."),
        ]
        for name, url, status, message in cases:
            with self.subTest(name):
                r = self.send({"XDG_STATE_HOME": state}, http_proxy=url)
                self.assertEqual(r.returncode, status, r.stderr)
                if message is None:
                    self.assertIn(b"Report 1 filed.", r.stdout)
                else:
                    self.assertTrue(r.stderr.decode().endswith("orvicap: %s\n" % message),
                                    r.stderr)
                outputs = [r.stdout, r.stderr]
                for folder, _, names in os.walk(state):
                    for n in names:
                        with open(os.path.join(folder, n), "rb") as f:
                            outputs.append(f.read())
                for secret in (b"s3cr", b"et?x", b"12345/x", b"12345",
                               base64.b64encode(b"bob:" + password.encode()),
                               base64.b64encode(b"bob:12345/x")):
                    for output in outputs:
                        self.assertNotIn(secret, output)
        self.assertEqual(len(self.receiver.reports()), 1)
        # The two that failed wait in the outbox, each with its attempt noted.
        attempts = [n for _, _, names in os.walk(state) for n in names
                    if re.match(r"attempt-\d{3}\.json$", n)]
        self.assertEqual(len(attempts), 2, attempts)

    def test_proxy_that_refuses(self):
        port = free_port()
        r = self.send(http_proxy="http://127.0.0.1:%d" % port)
        self.assertEqual(r.returncode, NO_REPLY, r.stderr)
        self.assertTrue(r.stderr.endswith(
            b"orvicap: Unable to connect to the proxy 127.0.0.1 port %d (from http_proxy)\n" % port),
            r.stderr)
        self.assertEqual(self.receiver.reports(), [])

    def test_no_proxy_goes_straight_to_the_server(self):
        refusing = "http://127.0.0.1:%d" % free_port()
        for name, env in [("host", {"no_proxy": "localhost,127.0.0.1"}),
                          ("network, upper case", {"NO_PROXY": "127.0.0.0/8"}),
                          ("star", {"no_proxy": "*"})]:
            with self.subTest(name):
                r = self.send(http_proxy=refusing, **env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn(b"through the proxy", r.stderr)
        # curl's rule: HTTP_PROXY is not taken for plain HTTP.
        r = self.send(HTTP_PROXY=refusing)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(self.receiver.reports()), 4)

    def test_proxy_of_a_kind_not_taken(self):
        r = self.send(all_proxy="socks4://user:hidden@127.0.0.1:1080")
        self.assertEqual(r.returncode, NO_REPLY, r.stderr)
        self.assertTrue(r.stderr.endswith(
            b"orvicap: The proxy in all_proxy cannot be used (socks4://127.0.0.1:1080: orvicap "
            b"takes http://, socks5:// and socks5h:// proxies, not socks4://). The report was "
            b"not sent.\n"), r.stderr)
        self.assertNotIn(b"hidden", r.stderr)
        self.assertEqual(self.receiver.reports(), [])


    @unittest.skipUnless(shutil.which("microsocks"), "microsocks is not installed")
    def test_socks5(self):
        port = microsocks(self)
        for number, scheme in [(1, "socks5"), (2, "socks5h")]:
            with self.subTest(scheme):
                r = self.send(all_proxy="%s://bob:s0cks@127.0.0.1:%d" % (scheme, port))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"Report %d filed." % number, r.stdout)
                self.assertNotIn(b"s0cks", r.stderr)
        r = self.send(all_proxy="socks5://127.0.0.1:%d" % port)
        self.assertEqual(r.returncode, NO_REPLY, r.stderr)
        self.assertIn(b"asks for a user name and password", r.stderr)


class HttpsThroughProxy(ProxyCase):
    """The certificates are made once; each test has its receiver, nginx and squid."""

    @classmethod
    def setUpClass(cls):
        cls.certs = tlspeer.Certificates(tempfile.mkdtemp(dir=os.environ.get("TMPDIR")))

    def setUp(self):
        super().setUp()
        self.nginx = tlspeer.Nginx(self.tmp, self.receiver.port, self.certs.good)
        self.addCleanup(self.nginx.stop)
        self.write_profile(self.nginx.port, url="https://127.0.0.1/insert_bug.aspx")
        self.trust = {"SSL_CERT_FILE": self.certs.ca}

    def nginx_requests(self):
        with open(os.path.join(os.path.dirname(self.nginx.error_log), "access.log")) as f:
            return f.read().splitlines()

    def test_report_through_connect_is_the_direct_one(self):
        direct = self.send(self.trust)
        self.assertEqual(direct.returncode, 0, direct.stderr)
        proxy = self.squid(connect_ports=[self.nginx.port])
        # An https Url takes https_proxy, never http_proxy.
        refusing = "http://127.0.0.1:%d" % free_port()
        for number, env in [(2, {"https_proxy": "http://127.0.0.1:%d" % proxy.port,
                                 "http_proxy": refusing}),
                            (3, {"HTTPS_PROXY": "127.0.0.1:%d" % proxy.port}),
                            (4, {"all_proxy": "http://127.0.0.1:%d/" % proxy.port})]:
            with self.subTest(next(iter(env))):
                r = self.send(self.trust, **env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"Report %d filed." % number, r.stdout)
                self.assertIn(b"through the proxy 127.0.0.1 port %d (from %s)" % (
                    proxy.port, next(iter(env)).encode()), r.stderr)
                # Inside the tunnel the request is the one sent straight: byte for byte.
                self.assertEqual(self.receiver.files(number), self.receiver.files(1))
        tunnels = [line for line in proxy.access_log() if " CONNECT " in line]
        self.assertEqual(len(tunnels), 3, proxy.access_log())
        for line in tunnels:
            self.assertIn(" TCP_TUNNEL/200 ", line)
            self.assertIn(" CONNECT 127.0.0.1:%d " % self.nginx.port, line)
        self.assertFalse([line for line in proxy.access_log() if " POST " in line])
        # http_proxy alone leaves an https Url to go straight, as curl does.
        r = self.send(self.trust, http_proxy=refusing)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(b"through the proxy", r.stderr)

    def test_credentials_for_connect(self):
        proxy = self.squid(user="alice", password="pr0xy:p@ss")
        self.check_credentials(proxy, "https_proxy", "Authentication required",
                               lambda **env: self.send(self.trust, **env))
        log = proxy.access_log()
        self.assertTrue([line for line in log if "TCP_DENIED/407" in line and " CONNECT " in line],
                        log)
        self.assertEqual(len([line for line in log if "TCP_TUNNEL/200" in line]), 1, log)

    def test_proxy_refuses_or_cannot_reach(self):
        # squid's own default: CONNECT to 443 only.
        strict = self.squid(connect_ports=[443])
        r = self.send(self.trust, https_proxy="http://127.0.0.1:%d" % strict.port)
        self.assertEqual(r.returncode, NO_REPLY, r.stderr)
        self.assertTrue(r.stderr.endswith(
            b"orvicap: The proxy 127.0.0.1 port %d (from https_proxy) refused to connect to "
            b"127.0.0.1 port %d (Proxy denied connection).\n" % (strict.port, self.nginx.port)),
            r.stderr)
        self.assertIn(" TCP_DENIED/403 ", "\n".join(strict.access_log()))
        # A port nothing listens on: squid answers 503.
        proxy = self.squid()
        nobody = free_port()
        self.write_profile(nobody, url="https://127.0.0.1/insert_bug.aspx")
        r = self.send(self.trust, https_proxy="http://127.0.0.1:%d" % proxy.port)
        self.assertEqual(r.returncode, NO_REPLY, r.stderr)
        self.assertTrue(r.stderr.endswith(
            b"orvicap: The proxy 127.0.0.1 port %d (from https_proxy) could not connect to "
            b"127.0.0.1 port %d: Connection refused.\n" % (proxy.port, nobody)), r.stderr)
        # No proxy there at all.
        port = free_port()
        r = self.send(self.trust, https_proxy="http://127.0.0.1:%d" % port)
        self.assertEqual(r.returncode, NO_REPLY, r.stderr)
        self.assertTrue(r.stderr.endswith(
            b"orvicap: Unable to connect to the proxy 127.0.0.1 port %d (from https_proxy)\n"
            % port), r.stderr)
        self.assertEqual(self.receiver.reports(), [])
        self.assertEqual(self.nginx_requests(), [])

    def test_proxy_that_never_answers_connect(self):
        stall = tlspeer.Stall()
        self.addCleanup(stall.stop)
        start = time.monotonic()
        r = self.send(self.trust, https_proxy="http://alice:hidden@127.0.0.1:%d" % stall.port)
        elapsed = time.monotonic() - start
        self.assertEqual(r.returncode, NO_REPLY, r.stderr)
        self.assertTrue(r.stderr.endswith(
            b"orvicap: Unable to connect to the proxy 127.0.0.1 port %d (from https_proxy)\n"
            % stall.port), r.stderr)
        self.assertGreaterEqual(elapsed, 9.5)
        self.assertLess(elapsed, 30)
        # The proxy got the CONNECT and nothing else: no credentials before it asks for them.
        self.assertTrue(stall.received.startswith(
            b"CONNECT 127.0.0.1:%d HTTP/1.1\r\n" % self.nginx.port), stall.received)
        self.assertTrue(stall.received.endswith(b"\r\n\r\n"), stall.received)
        self.assertNotIn(b"Proxy-Authorization", stall.received)
        self.assertEqual(self.nginx_requests(), [])

    def test_untrusted_certificate_through_the_proxy(self):
        proxy = self.squid()
        url = "http://127.0.0.1:%d" % proxy.port
        direct = self.send()  # the test CA not trusted
        through = self.send(https_proxy=url)
        self.assertEqual(direct.returncode, UNTRUSTED, direct.stderr)
        self.assertEqual(through.returncode, UNTRUSTED, through.stderr)
        message = direct.stderr.decode().split("orvicap: ", 1)[1]
        self.assertIn("The certificate of 127.0.0.1 port %d is not trusted: it is issued by an "
                      "authority this system does not know. Nothing was sent." % self.nginx.port,
                      message)
        self.assertTrue(through.stderr.decode().endswith("orvicap: " + message), through.stderr)
        # The tunnel was made, and the handshake in it stopped before the request.
        self.assertIn(" CONNECT 127.0.0.1:%d " % self.nginx.port, "\n".join(proxy.access_log()))
        self.assertEqual(self.receiver.reports(), [])
        self.assertEqual(self.nginx_requests(), [])

    @unittest.skipUnless(shutil.which("microsocks"), "microsocks is not installed")
    def test_socks5_https(self):
        port = microsocks(self)
        for number, scheme in [(1, "socks5"), (2, "socks5h")]:
            with self.subTest(scheme):
                r = self.send(self.trust, https_proxy="%s://bob:s0cks@127.0.0.1:%d" % (scheme, port))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(b"Report %d filed." % number, r.stdout)
                self.assertNotIn(b"s0cks", r.stderr)


def microsocks(test):
    """microsocks on a free port, asking for bob and s0cks; returns the port."""
    port = free_port()
    socks = subprocess.Popen(["microsocks", "-i", "127.0.0.1", "-p", str(port), "-u", "bob",
                              "-P", "s0cks"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    test.addCleanup(lambda: (socks.terminate(), socks.wait()))
    deadline = time.monotonic() + 10
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return port
        except OSError:
            test.assertLess(time.monotonic(), deadline, "microsocks did not listen")
            time.sleep(0.05)


if __name__ == "__main__":
    unittest.main()
