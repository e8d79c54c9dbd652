# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""Two users of one machine sending one after the other with no TMPDIR: each capture file lives in
a folder of that user's alone under the shared, sticky /tmp, so neither stands in the other's way,
not even a folder planted at the other's name. Needs root, to run orvicap --send as two uids."""

import fcntl
import os
import pwd
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

BINARY = os.environ["ORVICAP_BINARY"]
RECEIVER = os.environ["ORVICAP_RECEIVER"]
NAMES = ("orvicap-user1", "orvicap-user2")


def user(name):
    """The uid of a system account for the test, made when missing, by one test at a time."""
    with open("/tmp/.orvicap-test-user.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            return pwd.getpwnam(name).pw_uid
        except KeyError:
            subprocess.run(["useradd", "--system", "--no-create-home", "--user-group",
                            "--shell", "/usr/sbin/nologin", name], check=True)
            return pwd.getpwnam(name).pw_uid


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
class TwoUsers(unittest.TestCase):
    def setUp(self):
        self.users = [user(name) for name in NAMES]
        # Where both users may read: the profile is read as that user, without privilege.
        self.tmp = tempfile.mkdtemp(prefix="orvicap-twousers.", dir="/tmp")
        os.chmod(self.tmp, 0o755)
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.reports = os.path.join(self.tmp, "reports")
        os.mkdir(self.reports)
        self.receiver = subprocess.Popen(
            [sys.executable, RECEIVER, "--port", "0", "--dir", self.reports],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (self.receiver.terminate(), self.receiver.wait()))
        for line in self.receiver.stdout:
            m = re.match(r"listening on 127\.0\.0\.1:(\d+)$", line.strip())
            if m:
                self.port = int(m.group(1))
                break
        self.png = os.path.join(self.tmp, "picture.png")
        Image.new("RGB", (64, 48), (10, 200, 30)).save(self.png)
        os.chmod(self.png, 0o644)
        for uid, name in zip(self.users, NAMES):
            self.addCleanup(self.remove_folders, uid, name)
            self.remove_folders(uid, name)

    @staticmethod
    def remove_folders(uid, name):
        for entry in os.listdir("/tmp"):
            if entry in (f"orvicap-{uid}", f"runtime-{name}") or \
                    entry.startswith(f"orvicap-{uid}."):
                shutil.rmtree(os.path.join("/tmp", entry), ignore_errors=True)

    def send_as(self, uid, summary):
        home = os.path.join(self.tmp, f"home-{uid}")
        profile = os.path.join(home, ".config", "Local AppWizard-Generated Applications")
        os.makedirs(profile, exist_ok=True)
        with open(os.path.join(profile, "orvicap.conf"), "w") as f:
            f.write(f"[SETTINGS]\nUrl=127.0.0.1/insert_bug.aspx\nPort={self.port}\nProject=1\n"
                    f"Email=u{uid}@example.org\nUsername=u{uid}\n")
        for top, dirs, files in os.walk(home):
            for name in [top] + [os.path.join(top, n) for n in dirs + files]:
                os.chown(name, uid, pwd.getpwuid(uid).pw_gid)
        env = {k: v for k, v in os.environ.items()
               if k not in ("TMPDIR", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "DISPLAY",
                            "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM")}
        env.update(HOME=home, ORVICAP_PASSWORD="pw")
        # Reading the build tree wherever it is checked out; writing only what the uid may.
        return subprocess.run(
            ["setpriv", f"--reuid={uid}", f"--regid={pwd.getpwuid(uid).pw_gid}", "--clear-groups",
             "--inh-caps=+dac_read_search", "--ambient-caps=+dac_read_search", "--",
             BINARY, "--send", "--summary", summary, "--image", self.png],
            env=env, capture_output=True, timeout=60)

    def assert_own_capture_file(self, folder, uid):
        st = os.lstat(folder)
        self.assertTrue(stat.S_ISDIR(st.st_mode))
        self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (uid, 0o700))
        st = os.lstat(os.path.join(folder, "quorvant_screen_capture.jpeg"))
        self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (uid, 0o600))

    def test_one_after_the_other_both_delivered(self):
        first, second = self.users
        for uid in (first, second, first):
            r = self.send_as(uid, f"from {uid}")
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertIn(b"filed.", r.stdout)
            self.assert_own_capture_file(f"/tmp/orvicap-{uid}", uid)
        self.assertEqual(sorted(d for d in os.listdir(self.reports) if d.isdigit()),
                         ["0001", "0002", "0003"])

    def test_a_folder_planted_at_the_name_is_not_used(self):
        first, second = self.users
        planted = f"/tmp/orvicap-{second}"
        os.mkdir(planted, 0o777)
        os.chown(planted, first, -1)
        os.chmod(planted, 0o777)
        r = self.send_as(second, "past a planted folder")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertIn(b"filed.", r.stdout)
        self.assertEqual(os.listdir(planted), [], "nothing written into another's folder")
        fresh = [n for n in os.listdir("/tmp") if n.startswith(f"orvicap-{second}.")]
        self.assertEqual(len(fresh), 1, fresh)
        self.assert_own_capture_file(os.path.join("/tmp", fresh[0]), second)


if __name__ == "__main__":
    unittest.main(verbosity=2)
