# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""Peers for the transport tests: certificates made by openssl at test time, nginx with TLS (or
plain) in front of a local port, Python's own http.server over TLS or plain, and a server that
takes the TCP connection and never says a word. Everything runs unprivileged, from files in a
folder the test gives, on free loopback ports."""

import http.server
import os
import socket
import ssl
import subprocess
import threading
import time

OPENSSL = "openssl"
NGINX = "/usr/sbin/nginx"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _run(*args, cwd=None):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


# A subject whose common names (two in one RDN, as a CN holds 64 characters at most) forge lines
# of a message, and hold an OSC 52 sequence (which writes the clipboard), C1 and DEL, a line
# separator and a bidi override. The alternative name sets the terminal's title. All are shown
# escaped.
HOSTILE_SUBJECT = ("/CN=evil\nSHA-256: 00:11:22\nIssuer: CN=Trusted Root CA"
                   "+CN=\x1b]52;c;aGk=\x07\u2028\u202etxt.exe\u0085\x7f/O=orvicap tests")
HOSTILE_SAN = "DNS:x\x1b]0;owned\x07.example"
HOSTILE_CNS_SHOWN = ("CN=evil\\x0aSHA-256: 00:11:22\\x0aIssuer: CN=Trusted Root CA",
                     "CN=\\x1b]52;c;aGk=\\x07\\u2028\\u202etxt.exe\\u0085\\x7f")
HOSTILE_SAN_SHOWN = "x\\x1b]0;owned\\x07.example"


def unsafe_characters(text):
    """The characters of text that break a line (but LF), act on a terminal or reorder text."""
    return [c for c in text if c != "\n" and (
        ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f or c in "\u2028\u2029\u061c\u200e\u200f"
        or 0x202a <= ord(c) <= 0x202e or 0x2066 <= ord(c) <= 0x2069)]


def fingerprint(cert):
    """The SHA-256 fingerprint of a PEM certificate, lowercase hex without separators."""
    out = subprocess.run([OPENSSL, "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"],
                         check=True, capture_output=True, text=True).stdout
    return out.strip().split("=", 1)[1].replace(":", "").lower()


class Certificates:
    """A test CA and server certificates: `good` (from the CA, for 127.0.0.1 and localhost),
    `selfsigned` and `selfsigned2` (for 127.0.0.1), `expired` (from the CA, January 2020),
    `othername` (from the CA, for other.example only). Each is a (cert, key) pair of paths;
    `ca` is the CA's certificate, to be trusted through SSL_CERT_FILE."""

    def __init__(self, folder):
        self.dir = os.path.join(folder, "certs")
        os.makedirs(self.dir, exist_ok=True)
        d = self.dir
        self.ca = os.path.join(d, "ca.pem")
        _run(OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
             "-subj", "/CN=orvicap test CA/O=orvicap tests", "-keyout", os.path.join(d, "ca.key"),
             "-out", self.ca, "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        for name in ("selfsigned", "selfsigned2"):
            setattr(self, name, self._selfsigned(name))
        self.good = self._issued("good", "IP:127.0.0.1,DNS:localhost")
        self.othername = self._issued("othername", "DNS:other.example")
        self.expired = self._issued("expired", "IP:127.0.0.1,DNS:localhost",
                                    dates=("20200101000000Z", "20200201000000Z"))

    def _selfsigned(self, name, subject=None, san="IP:127.0.0.1,DNS:localhost"):
        cert, key = (os.path.join(self.dir, name + ext) for ext in (".pem", ".key"))
        _run(OPENSSL, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-utf8",
             "-multivalue-rdn", "-subj", subject or "/CN=" + name + "/O=orvicap tests",
             "-keyout", key, "-out", cert, "-addext", "subjectAltName=" + san)
        return cert, key

    def hostile(self, name, subject, san):
        """A self-signed certificate whose subject (openssl's -subj form, in UTF-8, '+' joining
        the parts of one RDN) and alternative names (-addext form) may hold any character but
        NUL; made when asked for."""
        return self._selfsigned(name, subject, san)

    def _issued(self, name, san, dates=None):
        d = self.dir
        cert, key, csr = (os.path.join(d, name + ext) for ext in (".pem", ".key", ".csr"))
        _run(OPENSSL, "req", "-new", "-newkey", "rsa:2048", "-nodes", "-subj",
             "/CN=" + name + "/O=orvicap tests", "-keyout", key, "-out", csr)
        ext = os.path.join(d, name + ".ext")
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\nsubjectAltName=%s\n"
                    "extendedKeyUsage=serverAuth\n" % san)
        # `openssl ca` is the one that takes dates in the past.
        db = os.path.join(d, "ca-" + name)
        os.makedirs(db, exist_ok=True)
        open(os.path.join(db, "index.txt"), "w").close()
        conf = os.path.join(db, "ca.cnf")
        with open(conf, "w") as f:
            f.write("[ca]\ndefault_ca=test\n[test]\ndir=%s\ndatabase=$dir/index.txt\n"
                    "new_certs_dir=$dir\nrand_serial=yes\ndefault_md=sha256\ndefault_days=30\n"
                    "policy=anything\nunique_subject=no\n[anything]\ncommonName=supplied\n"
                    "organizationName=optional\n" % db)
        args = [OPENSSL, "ca", "-batch", "-notext", "-config", conf, "-cert", self.ca,
                "-keyfile", os.path.join(d, "ca.key"), "-in", csr, "-out", cert,
                "-extfile", ext]
        if dates:
            args += ["-startdate", dates[0], "-enddate", dates[1]]
        _run(*args)
        return cert, key


class Nginx:
    """nginx on a free loopback port in front of 127.0.0.1:upstream_port, with TLS from the
    (cert, key) pair, or plain HTTP when it is None. The request goes on as it came, Host
    header and body unchanged."""

    def __init__(self, folder, upstream_port, certificate=None, port=None):
        self.folder = folder
        self.upstream_port = upstream_port
        self.port = port or free_port()
        self.proc = None
        self.start(certificate)

    def start(self, certificate):
        prefix = os.path.join(self.folder, "nginx-%d" % self.port)
        os.makedirs(prefix, exist_ok=True)
        tls = ""
        if certificate:
            tls = (" ssl;\n    ssl_certificate %s;\n    ssl_certificate_key %s;\n"
                   "    ssl_protocols TLSv1.2 TLSv1.3" % certificate)
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""daemon off;
master_process off;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log info;
events {{ worker_connections 64; }}
http {{
  access_log {prefix}/access.log;
  client_body_temp_path {prefix}/body;
  proxy_temp_path {prefix}/proxy;
  fastcgi_temp_path {prefix}/fastcgi;
  uwsgi_temp_path {prefix}/uwsgi;
  scgi_temp_path {prefix}/scgi;
  client_max_body_size 64m;
  server {{
    listen 127.0.0.1:{self.port}{tls};
    location / {{
      proxy_pass http://127.0.0.1:{self.upstream_port};
      proxy_http_version 1.0;
      proxy_set_header Host $http_host;
      proxy_buffering off;
    }}
  }}
}}
""")
        self.error_log = os.path.join(prefix, "error.log")
        self.proc = subprocess.Popen([NGINX, "-p", prefix, "-c", conf, "-e", self.error_log],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                with open(self.error_log) as f:
                    raise RuntimeError("nginx did not start: " + f.read())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("nginx did not listen on port %d" % self.port)

    def replace(self, certificate):
        """The same port, served with another certificate."""
        self.stop()
        self.start(certificate)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


class PythonHttp:
    """Python's http.server on a free loopback port, with TLS from the (cert, key) pair or plain
    when it is None. It reads each POST whole and answers 200 with `body`, the way its handler
    does: the head in one write (end_headers), the body in the next, `pause` seconds on, as a
    handler that is still working its body out writes it; over TLS each comes in a record of its own. `posts`
    counts the requests read."""

    def __init__(self, certificate=None, body=b"Report 17 filed.\r\n", pause=0.02):
        peer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                self.rfile.read(int(self.headers["Content-Length"]))
                peer.posts += 1
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                time.sleep(pause)
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.posts = 0
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*certificate)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Stall:
    """A server that accepts TCP connections, reads what comes and never answers."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.received = b""
        self.conns = []
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.conns.append(conn)
            threading.Thread(target=self._read, args=(conn,), daemon=True).start()

    def _read(self, conn):
        while True:
            try:
                data = conn.recv(65536)
            except OSError:
                return
            if not data:
                return
            self.received += data

    def stop(self):
        self.sock.close()
        for c in self.conns:
            c.close()
