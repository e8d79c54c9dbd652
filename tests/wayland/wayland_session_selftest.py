# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The headless Wayland session of run-in-session, from outside: as whom it runs, its own
/tmp, the exit status passed on, and nothing of it left once it ends, however it ends; and
inside a chroot whose / is not a mount point, as package builders make them."""

import os
import pwd
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

WRAPPER = os.environ["ORVICAP_SESSION_WRAPPER"]
INSIDE = r'''
echo "root=$ORVICAP_SESSION_ROOT"
echo "uid=$(id -u)"
echo "tmp=$(awk '$5 == "/tmp" { print $4 }' /proc/self/mountinfo | tail -n 1)"
swaymsg -t get_version >/dev/null && echo "sway=yes"
sleep 600 & setsid sleep 601 &
'''


sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "desktop"))
from session_selftest import session_pids  # noqa: E402


def mount_points():
    try:
        with open("/proc/self/mountinfo") as f:
            return {line.split()[4] for line in f}
    except OSError:
        return set()


# Run where neither / nor /tmp is a mount point (in a chroot), the sessions share /tmp.
SHARED_TMP = not {"/", "/tmp"} & mount_points()
# Sessions sharing /tmp take turns with the wlr portal's /tmp/out.png, so one with the portal
# may wait behind another test's for minutes; these need none.
PORTAL = ["--no-portal"] if SHARED_TMP else []


def facts(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


class WaylandSession(unittest.TestCase):
    def assert_cleaned(self, f, timeout=0):
        deadline = time.monotonic() + timeout
        while session_pids(f["root"]) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(session_pids(f["root"]), [], "no process of the session is left")

    def test_runs_and_ends_whole(self):
        r = subprocess.run([WRAPPER, "--wayland=sway", *PORTAL, "--", "sh", "-c",
                            INSIDE + "exit 3"], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 3, r.stderr)
        f = facts(r.stdout)
        self.assertEqual(f.get("sway"), "yes", r.stderr)
        if os.geteuid() == 0:
            self.assertEqual(int(f["uid"]), pwd.getpwnam("orvicap-test").pw_uid,
                             "sway refuses root: the session runs unprivileged")
            if SHARED_TMP:
                self.assertIn("neither / nor /tmp is a mount point here", r.stderr)
                self.assertEqual(f["tmp"], "", "the host's /tmp")
                self.assert_cleaned(f)
                return
            # Where its /tmp comes from, within the file system that holds it.
            private = f["tmp"]
            self.assertTrue(os.path.basename(private).startswith("orvicap-tmp."),
                            f"a /tmp of its own: {f}")
            if not private.startswith("/tmp/"):
                private = "/tmp" + private  # /tmp is a file system of its own
            self.assertFalse(os.path.exists(private), "its /tmp is removed")
        self.assert_cleaned(f)

    def test_terminated_wrapper_stops_everything(self):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory(dir=".") as out:
                ready = os.path.join(os.path.abspath(out), "facts")
                proc = subprocess.Popen(
                    [WRAPPER, "--wayland=sway", *PORTAL, "--output-dir", out, "--", "sh", "-c",
                     '{ ' + INSIDE + ' } > "$ORVICAP_TEST_OUTPUT/facts.tmp"; '
                     'mv "$ORVICAP_TEST_OUTPUT/facts.tmp" "$ORVICAP_TEST_OUTPUT/facts"; '
                     'sleep 602'], stderr=subprocess.PIPE)
                deadline = time.monotonic() + 30
                while not os.path.exists(ready) and time.monotonic() < deadline:
                    time.sleep(0.05)
                with open(ready) as f:
                    f = facts(f.read())
                self.assertTrue(session_pids(f["root"]), "the session runs")
                proc.send_signal(sig)
                proc.communicate(timeout=30)
                self.assert_cleaned(f, timeout=10 if sig == signal.SIGKILL else 0)
                if os.geteuid() == 0 and not SHARED_TMP:
                    private = f["tmp"] if f["tmp"].startswith("/tmp/") else "/tmp" + f["tmp"]
                    wait_until = time.monotonic() + 10
                    while os.path.exists(private) and time.monotonic() < wait_until:
                        time.sleep(0.1)
                    self.assertFalse(os.path.exists(private), "its /tmp is removed")

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and shutil.which("chroot"),
                         "a chroot needs root and util-linux")
    @unittest.skipUnless("/" in mount_points(),
                         "in a chroot already: no private mount namespace for one inside it")
    def test_in_a_chroot(self):
        # The chroot: a plain folder of binds (so its / is not a mount point), made in a mount
        # namespace of its own so that none of its binds is seen outside. Its /tmp is a plain
        # folder too, or a mount of its own.
        wrapper = os.path.realpath(WRAPPER)
        needed = {p.split("/")[1] for p in (wrapper, os.getcwd(), sys.executable)}
        for tmp_is_mounted in (False, True):
            with self.subTest(tmp_is_mounted=tmp_is_mounted), \
                    tempfile.TemporaryDirectory(dir="/var/tmp") as top:
                root = os.path.join(top, "root")
                os.mkdir(root)
                binds = []
                for name in sorted({"usr", "etc", "var", "proc", "dev", "sys", "run", "root",
                                    "home", "opt"} | needed):
                    if name == "tmp" or not os.path.isdir("/" + name):
                        continue
                    if os.path.islink("/" + name):
                        os.symlink(os.readlink("/" + name), os.path.join(root, name))
                        continue
                    os.mkdir(os.path.join(root, name))
                    binds.append(f"mount --rbind /{name} {root}/{name}")
                for name in ("bin", "sbin", "lib", "lib32", "lib64", "libx32"):
                    if os.path.islink("/" + name) and not os.path.lexists(f"{root}/{name}"):
                        os.symlink(os.readlink("/" + name), os.path.join(root, name))
                os.mkdir(os.path.join(root, "tmp"), 0o1777)
                os.chmod(os.path.join(root, "tmp"), 0o1777)
                # The chroot's /tmp as it sees it: the folder, or what is mounted over it.
                tmp = os.path.join(root, "tmp")
                if tmp_is_mounted:
                    tmp = os.path.join(top, "tmp")
                    os.mkdir(tmp, 0o1777)
                    os.chmod(tmp, 0o1777)
                    binds.insert(0, f"mount --bind {tmp} {root}/tmp")
                # A checkout under /tmp (a CI clone, say) is bound in under the chroot's /tmp.
                tmp_tops = {p.split("/")[2] for p in (wrapper, os.getcwd())
                            if p.startswith("/tmp/")}
                for name in sorted(tmp_tops):
                    os.mkdir(os.path.join(tmp, name))
                    binds.append(f"mount --rbind /tmp/{name} {root}/tmp/{name}")
                inside = shlex.join([wrapper, "--wayland=sway", "--", "sh", "-c",
                                     INSIDE + "exit 3"])
                script = " && ".join(binds + [f"chroot {root} sh -c {shlex.quote(inside)}"])
                r = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh",
                                    "-c", script], capture_output=True, text=True, timeout=60,
                                   cwd="/")
                self.assertEqual(r.returncode, 3, r.stderr)
                f = facts(r.stdout)
                self.assertEqual(f.get("sway"), "yes", r.stderr)
                self.assertEqual(int(f["uid"]), pwd.getpwnam("orvicap-test").pw_uid)
                if tmp_is_mounted:
                    self.assertTrue(os.path.basename(f["tmp"]).startswith("orvicap-tmp."),
                                    f"a /tmp of its own: {f}")
                else:
                    self.assertIn("neither / nor /tmp is a mount point here", r.stderr)
                left = [name for name in os.listdir(tmp)
                        if not (name.startswith(".orvicap-") and name.endswith(".lock"))]
                self.assertEqual(sorted(left), sorted(tmp_tops), "nothing left in its /tmp")


if __name__ == "__main__":
    unittest.main(verbosity=2)
