# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""Configure in the real program: what a person types comes back after a
restart, and the password stays out of the profile and out of every output."""

import base64
import os
import subprocess
import tempfile

import orvidesk

MAIN = "Velmira Screen Capture"
PROFILE = os.path.join(
    os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.environ["HOME"], ".config"),
    "Local AppWizard-Generated Applications", "orvicap.conf")
PASSWORD = "desk-s3cret-pw"
NOT_SAVED = ("The password could not be saved in the desktop's secret store. "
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
        self.assertEqual(app.message_box_text(), NOT_SAVED)
        app.message_box().button("OK").press()
        orvidesk.wait_for(lambda: not dlg.showing, message="Configure closed")
        self.assertTrue(app.running)
        self.exit(app, main)

        profile = self.assert_password_nowhere()
        self.assertIn(b"Email=me@bugs.example", profile)
        self.assertNotIn(b"Password", profile)


if __name__ == "__main__":
    orvidesk.main()
