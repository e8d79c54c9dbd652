# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""Filing a bug with the real program, end to end, against the local receiver:
what a person configures, draws and types arrives exactly; what must not be
sent is not; the window stays alive while the server is silent."""

import email
import email.policy
import hashlib
import json
import locale
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import orvidesk
from orvidesk import key, type_text, wait_for

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RECEIVER = os.path.join(TOP, "tools", "receiver")
PYTHON = "/usr/bin/python3"

MAIN = "Velmira Screen Capture"
CAPTURE_NAME = "quorvant_screen_capture.jpeg"
SCREEN = (1920, 1080)
NEED_SETTINGS = "Please enter your settings, username, and password."
PROFILE_DIR = os.path.join(
    os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.environ["HOME"], ".config"),
    "Local AppWizard-Generated Applications")

URL = "Quorvant Url: (without the http:// part)"
PORT = "Quorvant Port:"
PROJECT = 'Project ID#:  (if you don\'t know, set to "0")'
EMAIL = "Your email address:"
USERNAME = "Your Quorvant username:"
PASSWORD = "Your Quorvant password:"

# Text travels as the locale's 8-bit bytes, as typed.
ENCODING = locale.getpreferredencoding(False)


def local(text):
    return text.encode(ENCODING)


# ---- the receiver ------------------------------------------------------------


class Receiver:
    """tools/receiver on a free loopback port, storing reports in its own folder."""

    def __init__(self, test, *args, port=0):
        self.dir = tempfile.mkdtemp(prefix="reports.", dir=os.environ["ORVICAP_SESSION_ROOT"])
        log = open(os.path.join(orvidesk.output_dir(), f"receiver.{test._testMethodName}.log"),
                   "a")
        self.proc = subprocess.Popen([PYTHON, RECEIVER, "--port", str(port), "--dir", self.dir,
                                      *args],
                                     stdout=subprocess.PIPE, stderr=log, text=True)
        log.close()
        test.addCleanup(self.stop)
        line = self.proc.stdout.readline()
        m = re.match(r"listening on 127\.0\.0\.1:(\d+)", line)
        if not m:
            raise AssertionError(f"the receiver did not start: {line!r}")
        self.port = m.group(1)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()

    def reports(self):
        """The numbered folders of the reports filed so far."""
        return sorted(n for n in os.listdir(self.dir) if n.isdigit())

    def report(self, number):
        """(fields, report, message bytes, jpeg bytes) of a stored report."""
        folder = os.path.join(self.dir, "%04d" % number)
        with open(os.path.join(folder, "fields.json")) as f:
            fields = json.load(f)
        with open(os.path.join(folder, "report.json")) as f:
            report = json.load(f)
        with open(os.path.join(folder, "message.eml"), "rb") as f:
            message = f.read()
        with open(os.path.join(folder, "capture.jpeg"), "rb") as f:
            jpeg = f.read()
        return fields, report, message, jpeg

    def wait_for_report(self, number, timeout=15):
        folder = os.path.join(self.dir, "%04d" % number)
        # The JPEG is the last file written.
        wait_for(lambda: os.path.exists(os.path.join(folder, "capture.jpeg")), timeout,
                 message=f"report {number} at the receiver")


# ---- the program, as a person uses it ----------------------------------------


def write_profile(values):
    """Complete Settings, as the Configure dialog would have left them; the
    receiver's test account may keep its password in the plain form."""
    os.makedirs(PROFILE_DIR, exist_ok=True)
    with open(os.path.join(PROFILE_DIR, "orvicap.conf"), "w") as f:
        f.write("[SETTINGS]\n" + "".join(f"{k}={v}\n" for k, v in values.items()))


def read_message(raw):
    """The report message as Python's mail parser reads it, with nothing it finds amiss."""
    message = email.message_from_bytes(raw, policy=email.policy.default)
    for part in [message, *message.iter_parts()]:
        if part.defects:
            raise AssertionError(f"the mail parser found {part.defects} in {raw[:400]!r}")
    return message


def capture_path(tmpdir):
    return os.path.join(os.path.realpath(tmpdir), CAPTURE_NAME)


def file_state(path):
    """(bytes, mtime, inode) of a file, None when nothing is there."""
    try:
        st = os.lstat(path)
        with open(path, "rb") as f:
            return f.read(), st.st_mtime_ns, st.st_ino
    except FileNotFoundError:
        return None


class Session:
    """The main dialog of one running program and its parts."""

    def __init__(self, test, tmpdir=None, env_extra=None):
        env = dict(env_extra or {})
        if tmpdir:
            env["TMPDIR"] = tmpdir
        self.app = test.start_app(env_extra=env or None)
        self.dlg = self.app.window(MAIN)
        self.dlg.button("Start").wait(lambda w: w.focused)
        self.canvas = self.dlg.find(name="Picture")
        self.test = test

    def status_line(self):
        """The label below the picture area."""
        _, cy, _, ch = self.canvas.extents
        below = [w for w in self.dlg.find_all("label") if w.extents[1] >= cy + ch]
        self.test.assertEqual(len(below), 1, "one status line below the picture")
        return below[0]

    def capture_screen(self):
        self.dlg.button("Entire Screen").click()
        self.canvas.wait(lambda c: c.description == "1920 \u00d7 1080", timeout=15,
                         message="a capture of the whole screen")
        wait_for(lambda: self.dlg.showing and self.dlg.active, message="the dialog back")
        self.dlg.button("Send...").wait_enabled()

    def client_origin(self):
        # The picture is drawn inside the panel's 1-pixel sunken frame.
        x, y, _, _ = self.canvas.extents
        return x + 1, y + 1

    def client_size(self):
        _, _, w, h = self.canvas.extents
        return w - 2, h - 2

    def draw(self, points):
        """Drags one stroke through points given in the picture's client coordinates."""
        ox, oy = self.client_origin()
        path = []
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            path += [(x0 + (x1 - x0) * i / 12, y0 + (y1 - y0) * i / 12) for i in range(12)]
        path.append(points[-1])
        orvidesk.drag_path([(ox + int(x), oy + int(y)) for x, y in path])

    def open_send_bug(self):
        self.dlg.button("Send...").click()
        send_dlg = self.app.window("Send Bug")
        # With complete Settings nothing comes before it.
        self.test.assertEqual([w.name for w in self.other_windows()], ["Send Bug"])
        # Nothing typed for an earlier report is offered again.
        self.test.assertEqual(send_dlg.find("text", "Short Description:").text, "")
        self.test.assertEqual(send_dlg.find("text", "Comment:").text, "")
        # Typing starts the description.
        wait_for(lambda: send_dlg.find("text", "Short Description:").focused,
                 message="the focus in Short Description")
        return send_dlg

    def fill_send_bug(self, send_dlg, short_desc, comment_lines):
        if short_desc:
            send_dlg.find("text", "Short Description:").type(short_desc)
        if comment_lines:
            send_dlg.find("text", "Comment:").type(comment_lines[0])
            for line in comment_lines[1:]:
                key("ctrl+Return")
                type_text(line)
        # What the edits hold before sending: no keystroke lost.
        wait_for(lambda: send_dlg.find("text", "Short Description:").text == short_desc,
                 message="the short description as typed")
        wait_for(lambda: send_dlg.find("text", "Comment:").text == "\n".join(comment_lines),
                 message="the comment as typed")

    def send(self, short_desc="", comment_lines=(), enter=False):
        """Send..., the two texts, then Send Bug, clicked or (enter) by Enter in the last
        edit typed in; returns the time it was pressed."""
        send_dlg = self.open_send_bug()
        self.fill_send_bug(send_dlg, short_desc, list(comment_lines))
        if enter:
            key("Return")
        else:
            send_dlg.button("Send Bug").click()
        return time.monotonic()

    def answer_message_box(self, timeout=15):
        """The text of the message box that comes, after closing it with OK."""
        text = self.app.message_box_text(timeout)
        box = self.app.message_box()
        box.button("OK").click()
        wait_for(lambda: not box.showing, message="the message box closed")
        return text

    def other_windows(self):
        """Showing windows of the program besides the main dialog."""
        return [w for w in self.app.windows() if w.showing and w != self.dlg]

    def configure(self, values, password):
        self.dlg.button("Configure...").click()
        self.fill_configure(self.app.window("Configure"), values, password)

    def fill_configure(self, dlg, values, password, answer=None):
        """Types the values and presses OK; answer is the text of a message box that must come
        before Configure closes."""
        for name, text in values.items():
            dlg.find("text", name).type(text, clear=True)
            dlg.find("text", name).wait_text(text)
        dlg.find("password text", PASSWORD).type(password, clear=True)
        dlg.button("OK").click()
        if answer is not None:
            self.test.assertEqual(self.answer_message_box(), answer)
        wait_for(lambda: not dlg.showing, message="Configure closed")

    def paste_send_bug(self, send_dlg, short_desc, comment, kept=None):
        """Puts the texts in the edits whole, as a paste does, and waits until they hold them
        (the short description as kept by its limit)."""
        for name, text, held in (("Short Description:", short_desc, kept or short_desc),
                                 ("Comment:", comment, comment)):
            edit = send_dlg.find("text", name)
            edit.set_text(text)
            edit.wait_text(held)


# ---- checking the picture ----------------------------------------------------


def decode_jpeg(data):
    """The picture of JPEG bytes, decoded by PIL, as RGB; it must be a full-screen JPEG."""
    from io import BytesIO
    from PIL import Image
    image = Image.open(BytesIO(data))
    image.load()
    if (image.format, image.size) != ("JPEG", SCREEN):
        raise AssertionError(f"a {image.format} of {image.size}, not a JPEG of {SCREEN}")
    return image.convert("RGB")


def scale_factors(client, size=SCREEN):
    """Image pixels per display pixel of a capture of size (full-screen) fitted into client."""
    (w, h), (cw, ch) = size, client
    if w < cw and h < ch:
        dw, dh = w, h
    elif h / ch > w / cw:
        dw, dh = int(ch * w / h), ch
    else:
        dw, dh = cw, int(cw * h / w)
    return w / dw, h / dh


def polyline_samples(points, step=6):
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        n = max(1, int(max(abs(x1 - x0), abs(y1 - y0)) / step))
        for i in range(n + 1):
            yield x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n


def distance_to_polyline(p, points):
    px, py = p
    best = float("inf")
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / float(dx * dx + dy * dy)))
        best = min(best, ((px - x0 - t * dx) ** 2 + (py - y0 - t * dy) ** 2) ** 0.5)
    return best


def is_red(rgb):
    r, g, b = rgb[:3]
    return r > 150 and g < 100 and b < 100


def red_along(pixels, size, points, reach=3):
    """The samples of the path that have no red pixel within reach."""
    missing = []
    for x, y in polyline_samples(points):
        x, y = int(x), int(y)
        if not any(is_red(pixels[i, j])
                   for i in range(max(0, x - reach), min(size[0], x + reach + 1))
                   for j in range(max(0, y - reach), min(size[1], y + reach + 1))):
            missing.append((x, y))
    return missing


def red_elsewhere(pixels, size, points, margin=10):
    """Red pixels farther than margin from the path (on a coarse grid)."""
    return [(x, y) for y in range(0, size[1], 3) for x in range(0, size[0], 3)
            if is_red(pixels[x, y]) and distance_to_polyline((x, y), points) > margin]


def region(box):
    """The screen inside box (x, y, w, h), as RGB."""
    x, y, w, h = box
    return orvidesk.grab_screen().convert("RGB").crop((x, y, x + w, y + h))


def same_picture(a, b, tolerance=2.0):
    from PIL import ImageChops, ImageStat
    if a.size != b.size:
        return False
    return max(ImageStat.Stat(ImageChops.difference(a, b)).mean) <= tolerance


def mostly_white(image):
    from PIL import ImageStat
    return min(ImageStat.Stat(image).mean) > 240


def open_fds_to(pid, path):
    """The file descriptors of process pid that point at path."""
    fd_dir = f"/proc/{pid}/fd"
    found = []
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except FileNotFoundError:
            continue
        if target == path or target.startswith(path + " ("):
            found.append((fd, target))
    return found


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M).group(1))


def sanitized(pid):
    with open(f"/proc/{pid}/maps") as f:
        return "libasan" in f.read()


# ---- the tests ---------------------------------------------------------------


class SendFlow(orvidesk.DesktopTestCase):
    def setUp(self):
        # The tests of this process share one HOME and TMPDIR: each starts with no Settings,
        # no capture file and nothing in the outbox.
        orvidesk.clear_outbox()
        for leftover in (os.path.join(PROFILE_DIR, "orvicap.conf"),
                         capture_path(os.environ["TMPDIR"])):
            if os.path.isdir(leftover) and not os.path.islink(leftover):
                shutil.rmtree(leftover)
            elif os.path.lexists(leftover):
                os.unlink(leftover)

    def complete_profile(self, receiver, password="pw"):
        write_profile({"Url": "127.0.0.1/insert_bug.aspx", "Port": receiver.port,
                       "Project": "3", "Email": "tester@example.com",
                       "Username": "tester", "Password": password})

    def test_report_arrives_as_configured_drawn_and_typed(self):
        password = "p&ss=w+rd \u00e9"
        receiver = Receiver(self, "--username", "j\u00e9r\u00e9mie", "--password", password)
        # Something of known colour on the screen, apart from where the stroke goes.
        other = subprocess.Popen(["xmessage", "-title", "behind", "-geometry", "400x300+1450+720",
                                  "behind"], stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (other.kill(), other.wait()))
        wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^behind$"],
                                        capture_output=True).returncode == 0,
                 message="the window behind on screen")
        s = Session(self)
        s.configure({URL: "127.0.0.1/insert_bug.aspx", PORT: receiver.port, PROJECT: "42",
                     EMAIL: "me+bugs@example.com", USERNAME: "j\u00e9r\u00e9mie"}, password)
        s.capture_screen()
        self.assertEqual(s.status_line().text, "")

        cw, ch = s.client_size()
        stroke = [(40, 50), (cw // 2, ch // 2 + 60), (cw - 60, 80)]
        s.draw(stroke)
        short_desc = "Crash & burn = 1+1 \u00e9t\u00e9"
        lines = ["First line: a+b=c & more", "Second l\u00e9ne"]
        s.send(short_desc, lines)

        reply = s.answer_message_box()
        self.assertRegex(reply, r"^HTTP/1\.0 200 OK")
        self.assertIn("Report 1 filed.", reply)
        self.assertEqual(s.status_line().text, f"Report sent to 127.0.0.1 port {receiver.port}.")
        path = capture_path(os.environ["TMPDIR"])
        self.assertEqual(receiver.reports(), ["0001"])
        self.assertEqual(s.other_windows(), [])

        fields, report, message, jpeg = receiver.report(1)
        expected = {"username": "j\u00e9r\u00e9mie", "from": "me+bugs@example.com",
                    "short_desc": short_desc, "projectid": "42"}
        for name, text in expected.items():
            # The receiver keeps each field as latin-1 text of the bytes that came.
            self.assertEqual([v.encode("latin-1") for v in fields[name]], [local(text)], name)
        self.assertEqual(fields["foo"], ["bar"])
        self.assertEqual(report["password_sha256"], hashlib.sha256(local(password)).hexdigest())
        self.assertEqual(report["path"], "/insert_bug.aspx")
        self.assertEqual(report["host"], "127.0.0.1")
        self.assertEqual(fields["message"][0].encode("latin-1"), message)

        # The report message, as a mail reader sees it: the texts in the charset declared.
        head = message.split(b"\r\n", 3)
        self.assertEqual(head[0], b"From: me+bugs@example.com")
        parsed = read_message(message)
        self.assertEqual(parsed["Subject"], short_desc)
        self.assertEqual(parsed.get_content_type(), "multipart/mixed")
        parts = parsed.get_payload()
        self.assertEqual([p.get_content_type() for p in parts], ["text/plain", "image/jpeg"])
        self.assertEqual(parts[0].get_content_charset(), "iso-8859-1")
        self.assertEqual(parts[0].get_content(), "\r\n".join(lines))
        latin1 = [line.encode("latin-1") for line in lines]
        self.assertIn(b"\r\n\r\n" + latin1[0] + b"\r\n" + latin1[1] + b"\r\n--", message)
        self.assertEqual(parts[1].get_payload(decode=True), jpeg)

        # The picture: the capture file that is still there, at full size, with the stroke
        # drawn along its scaled path and nowhere else.
        with open(path, "rb") as f:
            self.assertEqual(f.read(), jpeg)
        image = decode_jpeg(jpeg)
        self.assertTrue(mostly_white(image.crop((1500, 800, 1800, 1000))), "the window behind")
        image.save(os.path.join(orvidesk.output_dir(), "received.png"))
        sx, sy = scale_factors((cw, ch))
        scaled = [(x * sx, y * sy) for x, y in stroke]
        pixels = image.load()
        self.assertEqual(red_along(pixels, image.size, scaled), [])
        self.assertEqual(red_elsewhere(pixels, image.size, scaled)[:10], [])

    def test_exit_asks_while_marks_are_unsent_and_not_once_they_are_sent(self):
        receiver = Receiver(self)
        self.complete_profile(receiver)
        s = Session(self)
        s.capture_screen()
        s.draw([(40, 50), (200, 120)])
        # Every way out asks; Cancel, the default and Escape's button, keeps all as it was.
        for way, leave, answer in (
                ("Exit", lambda: s.dlg.button("Exit").click(), lambda box: key("Return")),
                ("Escape", lambda: key("Escape"), lambda box: box.button("Cancel").click()),
                ("Exit, then Escape", lambda: s.dlg.button("Exit").click(),
                 lambda box: key("Escape"))):
            with self.subTest(way=way):
                leave()
                box = s.app.message_box(timeout=10)
                self.assertEqual(s.app.message_box_text(), "Discard the capture and its marks?")
                self.assertEqual(sorted(b.name for b in box.find_all("push button")),
                                 ["Cancel", "Discard"])
                answer(box)
                wait_for(lambda: not box.showing, message="the question answered")
                self.assertTrue(s.app.running)
                self.assertTrue(s.dlg.showing)
                self.assertEqual(s.canvas.description, "1920 \u00d7 1080")
                self.assertEqual(s.other_windows(), [])

        s.send("Sent before leaving")
        self.assertIn("Report 1 filed.", s.answer_message_box())
        s.dlg.button("Exit").click()
        self.assertEqual(s.app.wait(10), 0)
        self.assertEqual(receiver.reports(), ["0001"])

    def test_cancel_touches_nothing_and_each_send_replaces_the_file(self):
        receiver = Receiver(self)
        self.complete_profile(receiver)
        s = Session(self)
        s.capture_screen()
        path = capture_path(os.environ["TMPDIR"])
        cw, ch = s.client_size()

        def cancel(how):
            status = s.status_line().text
            before = file_state(path)
            send_dlg = s.open_send_bug()
            # Typed at once, a space first: it goes into the short description and presses
            # nothing.
            type_text(" never sent")
            send_dlg.find("text", "Short Description:").wait_text(" never sent")
            send_dlg.find("text", "Comment:").type("nor this")
            send_dlg.find("text", "Comment:").wait_text("nor this")
            self.assertTrue(send_dlg.showing)
            self.assertEqual([w.name for w in s.other_windows()], ["Send Bug"])
            if how == "Cancel":
                send_dlg.button("Cancel").click()
            else:
                key("Escape")
            wait_for(lambda: not send_dlg.showing, message="Send Bug closed")
            wait_for(lambda: s.dlg.active, message="the main dialog active again")
            self.assertEqual(s.other_windows(), [])
            self.assertEqual(s.status_line().text, status)
            self.assertEqual(file_state(path), before)

        cancel("Cancel")
        self.assertFalse(os.path.lexists(path))

        strokes = [[(30, 30), (cw - 30, ch // 3)], [(30, ch // 2), (cw - 30, ch // 2)]]
        s.draw(strokes[0])
        s.send("first")
        self.assertIn("Report 1 filed.", s.answer_message_box())
        first = file_state(path)
        self.assertEqual(first[0], receiver.report(1)[3])
        self.assertEqual(s.status_line().text, f"Report sent to 127.0.0.1 port {receiver.port}.")

        s.draw(strokes[1])
        cancel("Escape")
        self.assertEqual(receiver.reports(), ["0001"])

        s.send("second", ["Enter here sends"], enter=True)
        self.assertIn("Report 2 filed.", s.answer_message_box())
        second = file_state(path)
        self.assertNotEqual(second[0], first[0], "the second stroke is in the new file")
        self.assertNotEqual(second[1:], first[1:], "a new file replaced the first")
        self.assertEqual(second[0], receiver.report(2)[3])
        self.assertEqual(receiver.report(2)[0]["short_desc"], ["second"])
        self.assertEqual(receiver.report(2)[1]["comment"], "Enter here sends")
        # The capture and its strokes stay after a send: the second report has both.
        image = decode_jpeg(second[0])
        sx, sy = scale_factors((cw, ch))
        for stroke in strokes:
            self.assertEqual(red_along(image.load(), image.size,
                                       [(x * sx, y * sy) for x, y in stroke]), [])
        self.assertEqual(os.listdir(os.environ["TMPDIR"]).count(CAPTURE_NAME), 1)
        self.assertEqual([n for n in os.listdir(os.environ["TMPDIR"])
                          if CAPTURE_NAME in n and n != CAPTURE_NAME], [], "no leftovers")

        # Each send composes a full-size picture (8 MB) and lets it go again: more sends
        # do not make the program grow by a picture each.
        if not sanitized(s.app.pid):
            before = rss_kib(s.app.pid)
            for n in (3, 4, 5):
                s.send(f"again {n}")
                self.assertIn(f"Report {n} filed.", s.answer_message_box())
            grown = rss_kib(s.app.pid) - before
            self.assertLess(grown, 1920 * 1080 * 4 // 1024, f"grew by {grown} KiB in 3 sends")

    def test_incomplete_settings_and_configure_cancelled_end_quietly(self):
        receiver = Receiver(self)
        s = Session(self)
        s.capture_screen()
        path = capture_path(os.environ["TMPDIR"])

        s.dlg.button("Send...").click()
        self.assertEqual(s.app.message_box_text(), NEED_SETTINGS)
        self.assertEqual([w.name for w in s.other_windows()], ["orvicap"],
                         "the message comes before the Configure dialog")
        s.answer_message_box()
        configure = s.app.window("Configure")
        configure.button("Cancel").click()
        wait_for(lambda: not configure.showing, message="Configure closed")
        wait_for(lambda: s.dlg.active, message="the main dialog active again")
        # Nothing follows: no second message, no Send Bug dialog.
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            self.assertEqual(s.other_windows(), [])
            time.sleep(0.1)
        self.assertFalse(os.path.lexists(path))
        self.assertEqual(receiver.reports(), [])

        # Completed in the Configure dialog, the same Send... goes on to the Send Bug dialog.
        s.dlg.button("Send...").click()
        self.assertEqual(s.answer_message_box(), NEED_SETTINGS)
        s.fill_configure(s.app.window("Configure"),
                         {URL: "127.0.0.1/insert_bug.aspx", PORT: receiver.port,
                          EMAIL: "late@example.com", USERNAME: "late"}, "pw")
        send_dlg = s.app.window("Send Bug")
        send_dlg.button("Send Bug").click()
        self.assertIn("Report 1 filed.", s.answer_message_box())
        self.assertEqual(receiver.report(1)[0]["username"], ["late"])

    def test_silent_server_window_repaints_and_capture_file_is_released(self):
        receiver = Receiver(self, "--fault", "silent")
        self.complete_profile(receiver)
        s = Session(self)
        s.capture_screen()
        path = capture_path(os.environ["TMPDIR"])
        cw, ch = s.client_size()
        dh = int(SCREEN[1] / scale_factors((cw, ch))[1])
        # Red on black: a picture that no blank or stale fill of the window passes for.
        for y in range(40, dh - 40, 60):
            s.draw([(30, y), (cw - 30, y + 20)])
        dialog_area = s.dlg.extents
        picture = s.canvas.extents
        picture_before = region(picture)

        send_dlg = s.open_send_bug()
        # Accessibility actions pass by the modal dialog: they must start nothing meanwhile.
        s.dlg.button("Send...").press()
        s.fill_send_bug(send_dlg, "no answer", [])
        self.assertEqual([w.name for w in s.other_windows()], ["Send Bug"])
        send_dlg.button("Send Bug").click()
        sent_at = time.monotonic()
        # The request has arrived: the program now waits for the reply.
        receiver.wait_for_report(1)
        # Only screenshots and /proc from here to the cover's end: an accessibility call would
        # wait for a program that does not answer and so hide that it does not paint either.
        self.assertTrue(os.path.exists(path))
        self.assertEqual(open_fds_to(s.app.pid, path), [],
                         "no handle on the capture file while the exchange waits")
        # The Send Bug dialog has gone from the screen and the picture shows again.
        wait_for(lambda: same_picture(region(picture), picture_before), timeout=4,
                 message="the picture repainted where the Send Bug dialog was")
        orvidesk.screenshot("waiting-for-the-server")

        # Covered by another window and uncovered again, the dialog paints itself anew.
        dialog_before = region(dialog_area)
        x, y, w, h = dialog_area
        cover = subprocess.Popen(["xmessage", "-title", "cover", "-geometry",
                                  f"{w}x{h}+{x}+{y}", "cover"], stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: cover.poll() is None and (cover.kill(), cover.wait()))
        wait_for(lambda: mostly_white(region(picture)), timeout=4,
                 message="the cover over the dialog")
        cover.kill()
        cover.wait()
        wait_for(lambda: same_picture(region(dialog_area), dialog_before), timeout=4,
                 message="the dialog repainted after the cover went")
        # The window says what it is doing, and nothing can be started meanwhile.
        self.assertEqual(s.status_line().text, f"Sending to 127.0.0.1 port {receiver.port}...")
        # The tool strip too, as the buttons: the picture does not change under the send.
        for name in ("Start", "Send...", "Configure...", "Entire Screen", "Area", "Exit",
                     "Pen", "Red", "Thick"):
            self.assertFalse(s.dlg.find(name=name).enabled, name)
        self.assertEqual([w.role for w in s.other_windows()], [],
                         "still waiting: no message yet, and nothing else started")
        self.assertTrue(s.dlg.showing)
        self.assertLess(time.monotonic() - sent_at, 9.5)

        text = s.app.message_box_text(timeout=15)
        waited = time.monotonic() - sent_at
        self.assertEqual(text, f"No reply from 127.0.0.1 port {receiver.port} within 10 seconds.\n"
                         "The report is kept in the outbox; the whole request went out, so the "
                         "server may already have filed it.")
        self.assertGreater(waited, 9.0)
        self.assertLess(waited, 13.0)
        s.answer_message_box()
        self.assertEqual(s.status_line().text,
                         f"Report not delivered to 127.0.0.1 port {receiver.port}: kept in the "
                         "outbox. 1 report is waiting to be sent.")
        for name in ("Start", "Send...", "Configure...", "Entire Screen", "Area", "Exit",
                     "Pen", "Red", "Thick"):
            self.assertTrue(s.dlg.find(name=name).enabled, name)
        self.assertTrue(s.app.running)
        self.assertEqual(s.other_windows(), [])
        self.assertEqual(receiver.reports(), ["0001"])
        self.assertTrue(os.path.exists(path), "the capture file stays")
        self.assertEqual(open_fds_to(s.app.pid, path), [])

        # The report the server never answered is offered again, not typed anew.
        s.dlg.button("Send...").click()
        send_dlg = s.app.window("Send Bug")
        self.assertEqual(send_dlg.find("text", "Short Description:").text, "no answer")
        send_dlg.button("Cancel").click()
        wait_for(lambda: s.other_windows() == [], message="the Send Bug dialog closed")

    def test_failed_save_sends_nothing(self):
        receiver = Receiver(self)
        self.complete_profile(receiver)
        tmpdir = os.path.join(os.environ["ORVICAP_SESSION_ROOT"], "program-tmp")
        os.mkdir(tmpdir, 0o700)
        s = Session(self, tmpdir=tmpdir)
        s.capture_screen()
        path = capture_path(tmpdir)
        cw, ch = s.client_size()

        with self.subTest("a folder stands at the capture file's path"):
            os.mkdir(path)
            s.send("never sent")
            text = s.answer_message_box()
            self.assertIn(f"Could not save {path}: Is a directory", text)
            self.assertIn("The report was not sent.", text)
            self.assertEqual(receiver.reports(), [])
            self.assertEqual(os.listdir(tmpdir), [CAPTURE_NAME], "no leftovers")
            self.assertEqual(s.other_windows(), [])
            os.rmdir(path)

        s.send("sent")
        self.assertIn("Report 1 filed.", s.answer_message_box())
        older = file_state(path)

        with self.subTest("the folder takes no new file; the older capture file stays"):
            if subprocess.run(["chattr", "+i", tmpdir], capture_output=True).returncode != 0:
                self.skipTest("the file system has no immutable folders")
            self.addCleanup(subprocess.run, ["chattr", "-i", tmpdir])
            s.draw([(20, 20), (cw - 20, ch - 120)])
            s.send("must not go with the older picture")
            text = s.answer_message_box()
            subprocess.run(["chattr", "-i", tmpdir], check=True)
            self.assertIn(f"Could not save {path}:", text)
            self.assertIn("The report was not sent.", text)
            self.assertEqual(receiver.reports(), ["0001"])
            self.assertEqual(file_state(path), older)

        with self.subTest("the temporary folder is gone"):
            moved = tmpdir + ".moved"
            os.rename(tmpdir, moved)
            try:
                s.send("nowhere to save")
                text = s.answer_message_box()
            finally:
                os.rename(moved, tmpdir)
            self.assertIn("the temporary directory does not exist", text)
            self.assertIn("The report was not sent.", text)
            self.assertEqual(receiver.reports(), ["0001"])

    def test_texts_arrive_as_typed(self):
        """Whatever the texts hold, the report keeps its shape: no header of the user's text,
        no extra part, every character as typed in the charset its part declares."""
        receiver = Receiver(self)
        self.complete_profile(receiver)
        s = Session(self)
        s.capture_screen()
        delimiter = "------=...my_boundary.........."
        hebrew = "\u05e9\u05dc\u05d5\u05dd \U0001F600 \u05e2\u05d5\u05dc\u05dd"
        emoji = "\U0001F600"
        rows = [
            # name, how, short description, comment, Subject as read, text part's charset
            ("pasted Bcc", "paste", "subj\r\nBcc: x@example.org", "c",
             "subj  Bcc: x@example.org", "iso-8859-1"),
            ("boundary comment", "paste", "b",
             f"x\n{delimiter}\nContent-Type: text/html\n\n<b>extra</b>\n{delimiter}--", "b",
             "iso-8859-1"),
            ("placeholder subject", "type", "p $.$BODY$.$", "the comment", "p $.$BODY$.$",
             "iso-8859-1"),
            ("\u00e9", "type", "caf\u00e9", "r\u00e9sum\u00e9", "caf\u00e9", "iso-8859-1"),
            ("Hebrew with emoji", "paste", hebrew, hebrew, hebrew, "utf-8"),
            ("50 emoji", "paste", emoji * 50, emoji * 50, emoji * 50, "utf-8"),
            ("81 emoji: the first 80 kept", "paste", emoji * 81, "c", emoji * 80,
             "iso-8859-1"),
        ]
        for number, (name, how, short_desc, comment, subject, charset) in enumerate(rows, 1):
            with self.subTest(name):
                send_dlg = s.open_send_bug()
                if how == "type":
                    s.fill_send_bug(send_dlg, short_desc, comment.split("\n"))
                else:
                    s.paste_send_bug(send_dlg, short_desc, comment, kept=subject
                                     if name.startswith("81") else None)
                send_dlg.button("Send Bug").click()
                self.assertIn(f"Report {number} filed.", s.answer_message_box())

                fields, report, raw, jpeg = receiver.report(number)
                message = read_message(raw)
                self.assertEqual(message.keys(), ["From", "To", "Subject", "MIME-Version",
                                                  "Content-Type"])
                self.assertEqual(message["Subject"], subject)
                parts = message.get_payload()
                self.assertEqual([p.get_content_type() for p in parts],
                                 ["text/plain", "image/jpeg"])
                self.assertEqual(parts[0].get_content_charset(), charset)
                self.assertEqual(parts[0].get_content(), comment.replace("\n", "\r\n"))
                self.assertEqual(parts[1].get_payload(decode=True), jpeg)
                decode_jpeg(jpeg)

    def test_hand_edited_profile_is_refused_at_send(self):
        receiver = Receiver(self)
        complete = {"Url": "127.0.0.1/insert_bug.aspx", "Port": receiver.port,
                    "Project": "3", "Email": "tester@example.com", "Username": "tester",
                    "Password": "pw"}
        # The profile's own escapes: \r\n in a value reads as CR LF.
        rows = {
            "CR LF Url": ({"Url": "127.0.0.1/x HTTP/1.0\\r\\nX-Pasted: 1\\r\\nY:"},
                          "The Quorvant Url must be a single line"),
            "Url without a slash": ({"Url": "127.0.0.1"}, "The Quorvant Url names no server"),
            "CR LF Email": ({"Email": "me@x.example\\r\\nBcc: x@example.org"},
                            "Your email address must be a single line"),
        }
        s = Session(self)
        s.capture_screen()
        for name, (edit, problem) in rows.items():
            with self.subTest(name):
                write_profile({**complete, **edit})
                s.send("never sent")
                text = s.answer_message_box()
                self.assertTrue(text.startswith(problem), text)
                self.assertTrue(text.endswith("\nThe report was not sent."), text)
                self.assertEqual(receiver.reports(), [])
                self.assertEqual(s.other_windows(), [])
        write_profile(complete)
        s.send("now sent")
        self.assertIn("Report 1 filed.", s.answer_message_box())

    def test_settings_the_profile_does_not_take_serve_the_send(self):
        receiver = Receiver(self)
        profile = os.path.join(PROFILE_DIR, "orvicap.conf")
        os.makedirs(profile)  # a folder where the file belongs: no write lands
        s = Session(self)
        s.capture_screen()
        s.dlg.button("Send...").click()
        self.assertEqual(s.answer_message_box(), NEED_SETTINGS)
        s.fill_configure(s.app.window("Configure"),
                         {URL: "127.0.0.1/insert_bug.aspx", PORT: receiver.port,
                          EMAIL: "unsaved@example.com", USERNAME: "unsaved"}, "pw",
                         answer="These Settings could not be saved: Url, Port, Project, Email, "
                                f"Username.\n{profile} is a folder, not a file.\n"
                                "They are used until the program ends.")
        # The send that asked for them goes on.
        send_dlg = s.app.window("Send Bug")
        send_dlg.button("Send Bug").click()
        self.assertIn("Report 1 filed.", s.answer_message_box())
        self.assertEqual(receiver.report(1)[0]["username"], ["unsaved"])
        # And the next one does not ask for them again.
        s.send("second")
        self.assertIn("Report 2 filed.", s.answer_message_box())
        self.assertEqual(receiver.report(2)[0]["from"], ["unsaved@example.com"])
        self.assertTrue(os.path.isdir(profile))


if __name__ == "__main__":
    orvidesk.main()
