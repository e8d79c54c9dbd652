# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""squid as a real HTTP proxy for tests: started in the foreground (squid -N) on a free loopback
port with its own configuration, logs and pid file in a folder of its own, no cache, optionally
asking for Basic credentials checked by squid's own basic_ncsa_auth against an htpasswd file made
here, optionally letting CONNECT reach only some ports. Under root, squid runs as its
cache_effective_user (proxy), so the folder is that user's, in /tmp, and removed by stop().
stop() ends squid by its pid."""

import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time

SQUID = shutil.which("squid") or "/usr/sbin/squid"
NCSA_AUTH = "/usr/lib/squid/basic_ncsa_auth"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SquidProxy:
    def __init__(self, user=None, password=None, parent_dir=None, connect_ports=None):
        """user and password: the credentials squid asks for (Basic); None for none.
        connect_ports: the ports CONNECT may reach, as squid's own configuration keeps them to
        443 (SSL_ports); None for any."""
        # Under root the folder is squid's user's, where that user can reach it: a test's own
        # TMPDIR is closed to other users.
        base = "/tmp" if os.geteuid() == 0 else (parent_dir or os.environ.get("TMPDIR"))
        self.dir = tempfile.mkdtemp(prefix="orvicap-squid.", dir=base)
        self.port = free_port()
        self.proc = None
        lines = [
            "http_port 127.0.0.1:%d" % self.port,
            "pid_filename %s/squid.pid" % self.dir,
            "access_log stdio:%s/access.log" % self.dir,
            "cache_log %s/cache.log" % self.dir,
            "cache_store_log none",
            "coredump_dir %s" % self.dir,
            "netdb_filename none",
            "cache deny all",
            "cache_mem 8 MB",
            "shutdown_lifetime 0 seconds",
            # The tests' servers are on this machine.
            "acl client src 127.0.0.1/32 ::1",
        ]
        if connect_ports is not None:
            lines += [
                "acl SSL_ports port %s" % " ".join(str(p) for p in connect_ports),
                "acl CONNECT method CONNECT",
                "http_access deny CONNECT !SSL_ports",
            ]
        if user is not None:
            htpasswd = os.path.join(self.dir, "htpasswd")
            digest = subprocess.run(["openssl", "passwd", "-apr1", password], check=True,
                                    capture_output=True, text=True).stdout.strip()
            with open(htpasswd, "w") as f:
                f.write("%s:%s\n" % (user, digest))
            lines += [
                "auth_param basic program %s %s" % (NCSA_AUTH, htpasswd),
                "auth_param basic realm orvicap-test",
                "auth_param basic children 1 startup=1 idle=1",
                "acl authenticated proxy_auth REQUIRED",
                "http_access allow client authenticated",
            ]
        else:
            lines.append("http_access allow client")
        lines.append("http_access deny all")
        if os.geteuid() == 0:
            # Squid gives up root for this user; it must reach its folder and files.
            lines.append("cache_effective_user proxy")
            entry = pwd.getpwnam("proxy")
            for path in [self.dir] + [os.path.join(self.dir, n) for n in os.listdir(self.dir)]:
                os.chown(path, entry.pw_uid, entry.pw_gid)
            os.chmod(self.dir, 0o700)
        self.conf = os.path.join(self.dir, "squid.conf")
        with open(self.conf, "w") as f:
            f.write("\n".join(line for line in lines if line) + "\n")

    def start(self, timeout=20):
        self.proc = subprocess.Popen([SQUID, "-N", "-f", self.conf], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("squid ended at start: %s\n%s" % (
                    self.proc.stderr.read().decode(errors="replace"), self.cache_log()))
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return self
            except OSError:
                time.sleep(0.1)
        self.stop()
        raise RuntimeError("squid did not listen on port %d:\n%s" % (self.port, self.cache_log()))

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc and self.proc.stderr:
            self.proc.stderr.close()
        if os.geteuid() == 0:
            shutil.rmtree(self.dir, ignore_errors=True)

    def access_log(self):
        """The access log's lines: squid writes each when the request has ended."""
        path = os.path.join(self.dir, "access.log")
        deadline = time.monotonic() + 5
        while True:
            lines = []
            if os.path.exists(path):
                with open(path) as f:
                    lines = f.read().splitlines()
            if lines or time.monotonic() > deadline:
                return lines
            time.sleep(0.1)

    def cache_log(self):
        path = os.path.join(self.dir, "cache.log")
        return open(path, errors="replace").read() if os.path.exists(path) else ""
