# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""Configure in the real program: what a person types comes back after a
restart, and the password stays out of the profile and out of every output."""

import base64
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

import orvidesk

MAIN = "Velmira Screen Capture"
PROFILE = os.path.join(
    os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.environ["HOME"], ".config"),
    "Local AppWizard-Generated Applications", "orvicap.conf")
PASSWORD = "desk-s3cret-pw"
NOTE_TITLE = "orvicap"
NOTE_TEXT = "Waiting for the desktop's keyring...\nIf it asks for a password, answer it there."
NOT_SAVED = ("The password could not be saved in the desktop's secret store: {why}.\n"
             "It is kept only until the program ends.")

URL = "Quorvant Url: (without the http:// part)"
PORT = "Quorvant Port:"
PROJECT = 'Project ID#:  (if you don\'t know, set to "0")'
EMAIL = "Your email address:"
USERNAME = "Your Quorvant username:"
PASSWORD_FIELD = "Your Quorvant password:"

TYPED = {
    URL: "bugs.example/insert_bug.aspx",
    PORT: "8080",
    PROJECT: "7",
    EMAIL: "me@bugs.example",
    # Letters the session's keyboard layout has keys for: xdotool types any
    # other through a keycode it remaps for a moment, which a client can miss.
    USERNAME: "jérémie",
}


def password_forms(pw):
    b = pw.encode()
    return [b, b.hex().encode(), base64.b64encode(b)]


class Configure(orvidesk.DesktopTestCase):
    def setUp(self):
        # A --send here to a port where nothing listens leaves a report that the next start
        # would offer.
        orvidesk.clear_outbox()
        # The program's stdout and stderr, to show the password is in neither.
        self.logdir = tempfile.mkdtemp(prefix="orvicap-output.")
        self.log = os.path.join(self.logdir, "output.log")
        self.launcher = os.path.join(self.logdir, "orvicap-with-log")
        with open(self.launcher, "w") as f:
            f.write('#!/bin/sh\nexec "$ORVICAP_BINARY" "$@" >>"$ORVICAP_LOG" 2>&1\n')
        os.chmod(self.launcher, 0o755)

    def start(self):
        app = self.start_app(binary=self.launcher, env_extra={"ORVICAP_LOG": self.log})
        return app, app.window(MAIN)

    def open_configure(self, app, main):
        main.button("Configure...").press()
        return app.window("Configure")

    def fill_in(self, dlg, values):
        for name, text in values.items():
            dlg.find("text", name).type(text, clear=True)
        dlg.find("password text", PASSWORD_FIELD).type(PASSWORD, clear=True)
        box = dlg.find("check box", "Save password")
        self.assertFalse(box.checked)
        box.click()
        box.wait(lambda w: w.checked, message="Save password ticked")

    def exit(self, app, main):
        main.button("Exit").press()
        self.assertEqual(app.wait(), 0)

    def assert_password_nowhere(self):
        with open(PROFILE, "rb") as f:
            profile = f.read()
        with open(self.log, "rb") as f:
            output = f.read()
        for form in password_forms(PASSWORD):
            self.assertNotIn(form, profile)
            self.assertNotIn(form, output)
        return profile

    @orvidesk.unittest.skipUnless(os.environ.get("ORVICAP_SESSION") == "desktop",
                                  "needs the keyring")
    def test_values_and_saved_password_survive_a_restart(self):
        app, main = self.start()
        dlg = self.open_configure(app, main)
        self.assertEqual(dlg.find("text", URL).text, "quorvant.example/insert_bug.aspx")
        self.assertEqual(dlg.find("text", PORT).text, "80")
        self.assertEqual(dlg.find("text", PROJECT).text, "0")
        self.assertEqual(dlg.find("text", EMAIL).text, "")
        self.assertEqual(dlg.find("text", USERNAME).text, "")
        self.fill_in(dlg, TYPED)
        dlg.button("OK").click()
        orvidesk.wait_for(lambda: not dlg.showing, message="Configure closed")
        self.exit(app, main)

        profile = self.assert_password_nowhere()
        self.assertIn(b"[SETTINGS]", profile)
        self.assertIn(b"Password=", profile)
        self.assertIn(b"@ByteArray(", profile)

        # The secret store holds it, named by the profile's value.
        found = subprocess.run(
            ["secret-tool", "search", "--all", "server",
             "Local AppWizard-Generated Applications/orvicap"],
            capture_output=True, text=True)
        secrets = [line.split(" = ", 1)[1] for line in found.stdout.splitlines()
                   if line.startswith("secret = ")]
        self.assertEqual(len(secrets), 1, found.stdout + found.stderr)
        self.assertIn(secrets[0], (PASSWORD, base64.b64encode(PASSWORD.encode()).decode()))

        app, main = self.start()
        dlg = self.open_configure(app, main)
        for name, text in TYPED.items():
            self.assertEqual(dlg.find("text", name).text, text, name)
        self.assertFalse(dlg.find("check box", "Save password").checked)
        dlg.button("Cancel").press()
        orvidesk.wait_for(lambda: not dlg.showing, message="Configure closed")
        self.exit(app, main)
        self.assert_password_nowhere()

    @orvidesk.unittest.skipUnless(os.environ.get("ORVICAP_SESSION") == "no-secret-service",
                                  "needs a session without a secret store")
    def test_without_secret_store_the_user_is_told(self):
        app, main = self.start()
        dlg = self.open_configure(app, main)
        self.fill_in(dlg, {EMAIL: "me@bugs.example"})
        dlg.button("OK").click()
        # The bus's own reason: nothing answers as the Secret Service.
        self.assertRegex(app.message_box_text(), "^" + re.escape(NOT_SAVED).replace(
            re.escape("{why}"), ".*org\\.freedesktop\\.secrets.*") + "$")
        app.message_box().button("OK").press()
        orvidesk.wait_for(lambda: not dlg.showing, message="Configure closed")
        self.assertTrue(app.running)
        self.exit(app, main)

        profile = self.assert_password_nowhere()
        self.assertIn(b"Email=me@bugs.example", profile)
        self.assertNotIn(b"Password", profile)


    @orvidesk.unittest.skipUnless(os.environ.get("ORVICAP_SESSION") == "desktop",
                                  "one session is enough")
    def test_refuses_what_cannot_go_into_a_request(self):
        app, main = self.start()
        rows = {
            "CR LF Url": (URL, "127.0.0.1/x HTTP/1.0\r\nX-Pasted: 1\r\nY:",
                          "The Quorvant Url must be a single line: it holds a line break or "
                          "another control character."),
            "Url without a slash": (URL, "bugs.example.org",
                                    "The Quorvant Url names no server: enter the server's name, "
                                    "then the path of its insert page, for example "
                                    "quorvant.example/insert_bug.aspx."),
            "space in the host": (URL, "bugs example.org/insert_bug.aspx",
                                  "The server's name in the Quorvant Url must not hold a space."),
            "CR LF Email": (EMAIL, "me@x.example\r\nBcc: x@example.org",
                            "Your email address must be a single line: it holds a line break "
                            "or another control character."),
        }
        for name, (field, pasted, problem) in rows.items():
            with self.subTest(name):
                dlg = self.open_configure(app, main)
                edit = dlg.find("text", field)
                edit.set_text(pasted)  # as a paste brings it: no keystrokes
                edit.wait_text(pasted)
                dlg.button("OK").click()
                self.assertEqual(app.message_box_text(), problem)
                app.message_box().button("OK").press()
                # Still open, on the field to mend.
                edit.wait(lambda w: w.focused, message="the refused field focused")
                self.assertTrue(dlg.showing)
                dlg.button("Cancel").press()
                orvidesk.wait_for(lambda: not dlg.showing, message="Configure closed")
        self.assertFalse(os.path.exists(PROFILE), "nothing written")
        self.exit(app, main)

    @orvidesk.unittest.skipUnless(os.environ.get("ORVICAP_SESSION") == "desktop",
                                  "one session is enough")
    def test_a_profile_that_takes_no_writes_is_told(self):
        folder = os.path.dirname(PROFILE)
        typed = {URL: "127.0.0.1/insert_bug.aspx", PORT: "8080", EMAIL: "me@bugs.example",
                 USERNAME: "unsaved"}
        rows = {
            "the profile file replaced by a folder": f"{PROFILE} is a folder, not a file.",
            "read-only profile folder": f"no file can be created in {folder}: ",
        }
        for name, why in rows.items():
            with self.subTest(name):
                if name.startswith("the profile file"):
                    os.makedirs(PROFILE)
                    undo = lambda: shutil.rmtree(PROFILE)  # noqa: E731
                else:
                    os.makedirs(folder, exist_ok=True)
                    with open(PROFILE, "w") as f:
                        f.write("[SETTINGS]\nUrl=old.example/insert_bug.aspx\n")
                    if not make_read_only(folder):
                        self.skipTest("cannot make the profile folder read-only here")
                    undo = lambda: (make_read_only(folder, False), os.unlink(PROFILE))  # noqa
                try:
                    app, main = self.start()
                    dlg = self.open_configure(app, main)
                    for field, text in typed.items():
                        dlg.find("text", field).type(text, clear=True)
                        dlg.find("text", field).wait_text(text)
                    dlg.button("OK").click()
                    text = app.message_box_text()
                    self.assertTrue(text.startswith(
                        "These Settings could not be saved: Url, Port, Project, Email, "
                        "Username.\n" + why), text)
                    self.assertTrue(text.endswith(".\nThey are used until the program ends."),
                                    text)
                    app.message_box().button("OK").press()
                    orvidesk.wait_for(lambda: not dlg.showing, message="Configure closed")

                    # In use for this run: the next opening shows them.
                    dlg = self.open_configure(app, main)
                    for field, text in typed.items():
                        self.assertEqual(dlg.find("text", field).text, text, field)
                    dlg.button("Cancel").press()
                    orvidesk.wait_for(lambda: not dlg.showing, message="Configure closed")
                    self.exit(app, main)
                finally:
                    undo()

    @orvidesk.unittest.skipUnless(os.environ.get("ORVICAP_SESSION") == "no-secret-service",
                                  "starts a secret store of its own, without a keyring")
    def test_a_new_keyring_is_waited_for_while_the_window_repaints(self):
        keyring = OwnKeyring(self)
        self.addCleanup(lambda: os.path.exists(PROFILE) and os.unlink(PROFILE))
        app, main = self.start()
        dlg = self.open_configure(app, main)
        self.fill_in(dlg, {EMAIL: "me@bugs.example"})
        keyring.start_prompter()
        dlg.button("OK").click()

        # The keyring asks for a new keyring's password in a window of its own; the program
        # says what it waits for, and keeps waiting.
        prompt = orvidesk.wait_for(keyring.prompt_window, message="the keyring's prompt")
        note = app.window(NOTE_TITLE)
        self.assertEqual([c.text for c in note.find_all("label")], [NOTE_TEXT])
        self.assertTrue(dlg.showing)
        orvidesk.screenshot("keyring-note")

        # Covered by the prompt and uncovered again, Configure is painted afresh.
        x, y, w, h = dlg.extents
        nx, ny, nw, nh = note.extents
        before = orvidesk.grab_screen().crop((x, y, x + w, y + h))
        orvidesk.xdotool("windowmove", "--sync", prompt, str(x), str(y))
        time.sleep(0.5)
        covered = orvidesk.grab_screen().crop((x, y, x + w, y + h))
        orvidesk.xdotool("windowmove", "--sync", prompt, "0", str(y + h + 40))
        time.sleep(0.5)
        after = orvidesk.grab_screen().crop((x, y, x + w, y + h))
        self.assertNotEqual(list(covered.getdata()), list(before.getdata()), "prompt over it")
        for img in (before, after):  # the note is over Configure: leave it out
            img.paste((0, 0, 0), (nx - x, ny - y, nx - x + nw, ny - y + nh))
        self.assertEqual(list(after.getdata()), list(before.getdata()), "Configure repainted")

        # Longer than a call's limit on the bus: still waiting, still no message.
        time.sleep(27)
        self.assertTrue(dlg.showing)
        self.assertTrue(note.showing)
        keyring.answer(prompt, "new-keyring-pw", new_keyring=True)
        orvidesk.wait_for(lambda: not dlg.showing, message="Configure closed", timeout=20)
        self.assertFalse(note.showing)
        with self.assertRaises(orvidesk.Timeout):
            app.message_box(timeout=1)
        self.exit(app, main)

        self.assert_password_nowhere()
        found = subprocess.run(
            ["secret-tool", "search", "--all", "server",
             "Local AppWizard-Generated Applications/orvicap"],
            capture_output=True, text=True)
        self.assertIn("secret = " + base64.b64encode(PASSWORD.encode()).decode(),
                      found.stdout, found.stderr)

    @orvidesk.unittest.skipUnless(os.environ.get("ORVICAP_SESSION") == "no-secret-service",
                                  "starts a secret store of its own")
    def test_send_from_a_script_waits_for_the_keyring_to_be_unlocked(self):
        keyring = OwnKeyring(self, password="login-keyring-pw")
        self.addCleanup(lambda: os.path.exists(PROFILE) and os.unlink(PROFILE))
        with socket.socket() as s:  # a port where nothing listens
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        app, main = self.start()
        dlg = self.open_configure(app, main)
        self.fill_in(dlg, {URL: "127.0.0.1/insert_bug.aspx", PORT: str(port),
                           EMAIL: "me@bugs.example", USERNAME: "me"})
        dlg.button("OK").click()
        orvidesk.wait_for(lambda: not dlg.showing, message="Configure closed")
        self.exit(app, main)
        keyring.lock()
        picture = os.path.join(self.logdir, "picture.png")
        orvidesk.grab_screen().crop((0, 0, 64, 48)).save(picture)

        rows = {
            # The saved password was had: the send went on, to the port where nothing listens.
            "unlocked at its prompt": ("login-keyring-pw", 4, "Unable to connect"),
            "its prompt dismissed": (None, 3, "its keyring is locked, and its prompt to unlock "
                                     "it was dismissed or could not be shown"),
        }
        for name, (password, status, said) in rows.items():
            with self.subTest(name):
                keyring.lock()
                keyring.start_prompter()
                send = subprocess.Popen(
                    [os.environ["ORVICAP_BINARY"], "--send", "--summary", "s", "--image",
                     picture], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                prompt = orvidesk.wait_for(keyring.prompt_window, message="the keyring's prompt")
                time.sleep(1)
                keyring.answer(prompt, password)
                out, err = send.communicate(timeout=30)
                self.assertEqual(send.returncode, status, err)
                self.assertIn("orvicap: waiting for the desktop's keyring; if it asks for a "
                              "password, answer it there.\n", err)
                self.assertIn(said, err)
                for form in password_forms(PASSWORD):
                    self.assertNotIn(form.decode(), out + err)


class OwnKeyring:
    """A gnome-keyring of the test's own, stopped when the test ends: with no keyring yet, or
    with the login keyring made and unlocked with `password`; and the gcr prompter it shows its
    prompts with (not activated on this bus; it quits when idle for ten seconds, so it is
    started right before it is needed)."""

    def __init__(self, test, password=None):
        folder = tempfile.mkdtemp(prefix="orvicap-keyring.")
        env = dict(os.environ, HOME=folder, XDG_DATA_HOME=folder)
        self.daemon = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--components=secrets"]
            + (["--unlock"] if password else []), env=env,
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        self.daemon.stdin.write((password or "").encode())
        self.daemon.stdin.close()
        self.prompter = None
        test.addCleanup(self.stop)
        orvidesk.wait_for(lambda: on_bus("org.freedesktop.secrets"), timeout=10,
                          message="gnome-keyring on the bus")

    def start_prompter(self):
        self.prompter = subprocess.Popen(["/usr/libexec/gcr-prompter"],
                                         env=dict(os.environ, GSETTINGS_BACKEND="memory"))
        orvidesk.wait_for(lambda: on_bus("org.gnome.keyring.SystemPrompter"), timeout=10,
                          message="the gcr prompter on the bus")

    @staticmethod
    def lock():
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                        "--object-path", "/org/freedesktop/secrets", "--method",
                        "org.freedesktop.Secret.Service.Lock",
                        "[objectpath '/org/freedesktop/secrets/collection/login']"],
                       check=True, capture_output=True)

    @staticmethod
    def prompt_window():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "gcr-prompter"],
                               capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    @staticmethod
    def answer(window, password, new_keyring=False):
        orvidesk.xdotool("windowactivate", "--sync", window)
        time.sleep(0.2)
        if password is None:
            orvidesk.key("Escape")
            return
        orvidesk.type_text(password)
        if new_keyring:
            orvidesk.key("Tab")
            orvidesk.type_text(password)
        orvidesk.key("Return")

    def stop(self):
        for p in (self.prompter, self.daemon):
            if p and p.poll() is None:
                p.terminate()
                p.wait(10)
        orvidesk.wait_for(lambda: not on_bus("org.freedesktop.secrets"), timeout=10,
                          message="gnome-keyring gone from the bus")


def on_bus(name):
    out = subprocess.run(
        ["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
        capture_output=True, text=True).stdout
    return "true" in out


def make_read_only(folder, read_only=True):
    """A folder that takes no new file, also from root (the immutable attribute)."""
    if os.geteuid() == 0:
        return subprocess.run(["chattr", "+i" if read_only else "-i", folder],
                              capture_output=True).returncode == 0
    os.chmod(folder, 0o500 if read_only else 0o700)
    return True


if __name__ == "__main__":
    orvidesk.main()
