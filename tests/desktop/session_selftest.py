# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The desktop session that run-in-session builds, seen from inside and out.

Runs nested sessions of the wrapper; the inner side (`--inside`) reports
what a test sees as JSON, the outer side checks it and what is left behind."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
WRAPPER = os.environ.get("ORVICAP_SESSION_WRAPPER") or os.path.join(HERE, "run-in-session")
PYTHON = "/usr/bin/python3"


# ---- inside a session ------------------------------------------------------


def sh(*argv, timeout=10, input=None):
    r = subprocess.run(argv, capture_output=True, text=True, timeout=timeout, input=input)
    return r.returncode, r.stdout.strip(), r.stderr.strip()


def has_owner(name):
    _, out, _ = sh("dbus-send", "--session", "--print-reply=literal",
                   "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus.NameHasOwner", f"string:{name}")
    return "true" in out


def xprop(window, prop):
    _, out, _ = sh("xprop", *(["-root"] if window == "root" else ["-id", window]),
                   "-notype", prop)
    return out


def xmessage_facts():
    """A window of known size: does fluxbox make it active and frame it?"""
    proc = subprocess.Popen(["xmessage", "-geometry", "800x600+60+40", "harness check"],
                            stderr=subprocess.DEVNULL)
    try:
        _, wid, _ = sh("xdotool", "search", "--sync", "--onlyvisible", "--class", "Xmessage")
        wid = int(wid.split()[0])
        active = None
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            out = xprop("root", "_NET_ACTIVE_WINDOW")
            if "#" in out and int(out.split("#")[1].split(",")[0], 16) == wid:
                active = wid
                break
            time.sleep(0.02)
        extents = xprop(hex(wid), "_NET_FRAME_EXTENTS")
        _, info, _ = sh("xwininfo", "-id", hex(wid))
        size = [int(line.split(":")[1]) for line in info.splitlines()
                if line.strip().startswith(("Width:", "Height:"))]
        return {"active": active == wid,
                "frame_extents": [int(v) for v in extents.split("=")[1].split(",")]
                if "=" in extents else None,
                "size": size}
    finally:
        proc.kill()
        proc.wait()


def inside():
    env = os.environ
    root = env.get("ORVICAP_SESSION_ROOT", "")
    facts = {
        "env": {k: env.get(k) for k in (
            "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
            "XDG_RUNTIME_DIR", "TMPDIR", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY", "NO_AT_BRIDGE",
            "QT_QPA_PLATFORM", "ORVICAP_TEST_OUTPUT", "ORVICAP_SESSION",
            "ORVICAP_SESSION_ROOT")},
        "home": sorted(os.listdir(env["HOME"])),
        "runtime_mode": oct(os.stat(env["XDG_RUNTIME_DIR"]).st_mode & 0o777),
        "tempdir": tempfile.gettempdir(),
        "dirs_in_root": all(env[k].startswith(root + "/") for k in (
            "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
            "XDG_RUNTIME_DIR", "TMPDIR")),
    }
    if env.get("DISPLAY"):
        _, info, _ = sh("xdpyinfo")
        facts["dimensions"] = next((line.split()[1] for line in info.splitlines()
                                    if "dimensions:" in line), None)
        facts["depth"] = next((line.split(":")[1].split()[0] for line in info.splitlines()
                               if "depth of root window" in line), None)
        facts["wm_check"] = "window id" in xprop("root", "_NET_SUPPORTING_WM_CHECK")
        facts["xmessage"] = xmessage_facts()
        _, query, _ = sh("setxkbmap", "-query")
        facts["xkb_variant"] = next((line.split()[1] for line in query.splitlines()
                                     if line.startswith("variant:")), None)
    if env.get("DBUS_SESSION_BUS_ADDRESS"):
        facts["a11y_bus"] = has_owner("org.a11y.Bus")
        facts["secrets_owner"] = has_owner("org.freedesktop.secrets")
        started = time.monotonic()
        rc, _, err = sh("secret-tool", "store", "--label=selftest", "app", "selftest",
                        input="s3cret-é", timeout=30)
        facts["store_rc"] = rc
        facts["store_seconds"] = time.monotonic() - started
        rc, out, _ = sh("secret-tool", "lookup", "app", "selftest", timeout=30)
        facts["lookup"] = out if rc == 0 else None
    json.dump(facts, sys.stdout)


# ---- outside ---------------------------------------------------------------


def session_pids(root):
    """Processes that still carry the session's root in their environment."""
    marker = f"ORVICAP_SESSION_ROOT={root}\0".encode()
    pids = []
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open(f"/proc/{p}/environ", "rb") as f:
                if marker in f.read():
                    pids.append(int(p))
        except OSError:
            pass
    return pids


class SessionTest(unittest.TestCase):
    def run_wrapper(self, *opts, command=None, timeout=60):
        command = command or [PYTHON, os.path.abspath(__file__), "--inside"]
        return subprocess.run([WRAPPER, *opts, "--", *command], capture_output=True,
                              text=True, timeout=timeout)

    def facts(self, *opts):
        r = self.run_wrapper(*opts)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def check_fresh_dirs(self, f):
        self.assertEqual(f["home"], [], "HOME starts empty")
        self.assertEqual(f["runtime_mode"], "0o700")
        self.assertTrue(f["dirs_in_root"])
        self.assertEqual(f["tempdir"], f["env"]["TMPDIR"])
        self.assertEqual(len({f["env"][k] for k in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                   "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                                   "TMPDIR")}), 6)

    def check_desktop(self, f):
        self.check_fresh_dirs(f)
        self.assertEqual(f["dimensions"], "1920x1080")
        self.assertEqual(f["depth"], "24")
        self.assertTrue(f["wm_check"])
        self.assertTrue(f["xmessage"]["active"], "fluxbox sets _NET_ACTIVE_WINDOW")
        self.assertEqual(f["xmessage"]["size"], [800, 600])
        extents = f["xmessage"]["frame_extents"]
        self.assertIsNotNone(extents, "fluxbox sets _NET_FRAME_EXTENTS")
        self.assertEqual(len(extents), 4)
        self.assertGreater(extents[2], 0, "a title bar above the window")
        self.assertEqual(f["xkb_variant"], "altgr-intl")
        self.assertTrue(f["a11y_bus"])
        for var, value in (("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"),
                           ("QT_ACCESSIBILITY", "1"), ("NO_AT_BRIDGE", "0")):
            self.assertEqual(f["env"][var], value)

    def test_desktop_session_with_keyring(self):
        f = self.facts("--platform", "xcb")
        self.check_desktop(f)
        self.assertEqual(f["env"]["ORVICAP_SESSION"], "desktop")
        self.assertEqual(f["env"]["QT_QPA_PLATFORM"], "xcb")
        self.assertTrue(f["secrets_owner"])
        self.assertEqual(f["store_rc"], 0)
        self.assertEqual(f["lookup"], "s3cret-é")

    def test_no_secret_service_has_no_store_at_all(self):
        f = self.facts("--no-secret-service")
        self.check_desktop(f)
        self.assertEqual(f["env"]["ORVICAP_SESSION"], "no-secret-service")
        self.assertFalse(f["secrets_owner"])
        self.assertNotEqual(f["store_rc"], 0)
        self.assertLess(f["store_seconds"], 10, "the store fails at once, it does not hang")
        self.assertIsNone(f["lookup"])

    def test_isolate_only_has_fresh_dirs_and_no_desktop(self):
        env = dict(os.environ, DISPLAY=":999", DBUS_SESSION_BUS_ADDRESS="unix:path=/nowhere",
                   QT_QPA_PLATFORM="minimal")
        r = subprocess.run([WRAPPER, "--isolate-only", "--", PYTHON, os.path.abspath(__file__),
                            "--inside"], capture_output=True, text=True, timeout=60, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        f = json.loads(r.stdout)
        self.check_fresh_dirs(f)
        self.assertIsNone(f["env"]["DISPLAY"], "the caller's display does not leak in")
        self.assertIsNone(f["env"]["DBUS_SESSION_BUS_ADDRESS"])
        self.assertEqual(f["env"]["QT_QPA_PLATFORM"], "minimal", "kept without --platform")
        self.assertEqual(f["env"]["ORVICAP_SESSION"], "isolated")
        self.assertNotIn("dimensions", f)

    def test_output_dir_is_exported_and_kept(self):
        with tempfile.TemporaryDirectory() as out:
            target = os.path.join(out, "nested", "dir")
            r = self.run_wrapper("--isolate-only", "--output-dir", target, command=[
                "sh", "-c", 'echo "$ORVICAP_TEST_OUTPUT"; touch "$ORVICAP_TEST_OUTPUT/shot.png"'])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.strip(), target)
            self.assertTrue(os.path.exists(os.path.join(target, "shot.png")))

    def test_exit_status_passed_on_with_logs_on_failure(self):
        ok = self.run_wrapper(command=["true"])
        self.assertEqual(ok.returncode, 0)
        self.assertNotIn("-----", ok.stderr, "no logs when the command succeeds")

        failed = self.run_wrapper(command=["sh", "-c", "exit 3"])
        self.assertEqual(failed.returncode, 3)
        self.assertIn("command exited with status 3", failed.stderr)
        self.assertIn("----- xvfb.log -----", failed.stderr)

        killed = self.run_wrapper("--isolate-only", command=["sh", "-c", "kill -9 $$"])
        self.assertEqual(killed.returncode, 128 + signal.SIGKILL)

        missing = self.run_wrapper("--isolate-only", command=["/nonexistent/test"])
        self.assertEqual(missing.returncode, 127)

    def test_nothing_left_behind(self):
        # Background children, one in a session of its own and one that
        # ignores SIGTERM: all of them end with the session.
        script = ('echo "$ORVICAP_SESSION_ROOT $DISPLAY"; sleep 600 & setsid sleep 601 & '
                  '(trap "" TERM; exec sleep 602) & sleep 0.2')
        r = self.run_wrapper(command=["sh", "-c", script])
        self.assertEqual(r.returncode, 0, r.stderr)
        root, display = r.stdout.split()
        self.assert_cleaned(root, display)

    def test_terminated_wrapper_stops_everything(self):
        # SIGTERM: Ctrl-C or a stopped job. SIGKILL: what a CTest timeout
        # sends, with no chance to clean up in the wrapper itself.
        for sig in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                self.check_terminated(sig)

    def check_terminated(self, sig):
        with tempfile.TemporaryDirectory() as tmp:
            ready = os.path.join(tmp, "ready")
            proc = subprocess.Popen([WRAPPER, "--", "sh", "-c",
                                     f'echo "$ORVICAP_SESSION_ROOT $DISPLAY" > {ready}.tmp; '
                                     f'mv {ready}.tmp {ready}; sleep 600 & sleep 601'],
                                    stderr=subprocess.PIPE, text=True)
            deadline = time.monotonic() + 30
            while not os.path.exists(ready) and time.monotonic() < deadline:
                time.sleep(0.05)
            with open(ready) as f:
                root, display = f.read().split()
            self.assertTrue(session_pids(root), "the session runs")
            proc.send_signal(sig)
            _, err = proc.communicate(timeout=30)
            expected = 128 + sig if sig != signal.SIGKILL else -sig
            self.assertEqual(proc.returncode, expected, err)
            self.assert_cleaned(root, display, wait=sig == signal.SIGKILL)

    def assert_cleaned(self, root, display, wait=False):
        deadline = time.monotonic() + (10 if wait else 0)
        while wait and (session_pids(root) or os.path.exists(root)) \
                and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(session_pids(root), [], "no process of the session is left")
        self.assertFalse(os.path.exists(root), "the temporary root is removed")
        # Another session may hold the number by now, but not a dead server.
        self.assertTrue(_lock_owner_alive(display.lstrip(":")), "no stale display lock")

    def test_start_failure_is_reported(self):
        env = dict(os.environ, PATH="/nonexistent")
        r = subprocess.run([WRAPPER, "--", "/bin/true"], capture_output=True, text=True,
                           timeout=60, env=env)
        self.assertEqual(r.returncode, 1)
        self.assertIn("could not start the desktop session", r.stderr)
        self.assertIn("Xvfb", r.stderr)

    def test_parallel_sessions_are_separate(self):
        procs = [subprocess.Popen([WRAPPER, "--", PYTHON, os.path.abspath(__file__), "--inside"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                 for _ in range(4)]
        results = [p.communicate(timeout=120) + (p.returncode,) for p in procs]
        for out, err, rc in results:
            self.assertEqual(rc, 0, err)
        facts = [json.loads(out) for out, _, _ in results]
        for f in facts:
            self.check_desktop(f)
            self.assertEqual(f["lookup"], "s3cret-é")
        for key in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "HOME"):
            self.assertEqual(len({f["env"][key] for f in facts}), 4, key)


def _lock_owner_alive(n):
    """True unless the display's lock file names a process that is gone."""
    try:
        with open(f"/tmp/.X{n}-lock") as f:
            pid = int(f.read().strip())
    except FileNotFoundError:
        return True
    except (OSError, ValueError):
        return False
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


if __name__ == "__main__":
    if sys.argv[1:] == ["--inside"]:
        inside()
    else:
        unittest.main(verbosity=2)
