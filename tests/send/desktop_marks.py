# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""Marks, the clipboard and files with the real program: undo and redo from the keyboard,
redactions that send nothing of what they cover, copy and paste through the X clipboard
(xclip on the other side), and "Save picture as..." through the file dialog."""

import io
import math
import os
import struct
import subprocess
import tempfile
import time

import orvidesk
from orvidesk import key, type_text, wait_for
from desktop_send import Receiver, Session, capture_path, write_profile

CLIENT_GAP = 0.6  # seconds for a popup menu to open before its mnemonic is typed
NO_PICTURE = "The clipboard holds no picture to paste."


def png_bytes(image):
    out = io.BytesIO()
    image.save(out, "PNG")
    return out.getvalue()


def decode(data):
    from PIL import Image
    image = Image.open(io.BytesIO(data))
    image.load()
    return image.convert("RGB")


def clipboard_put_png(data):
    """Offers a PNG on the clipboard from another program, as an image viewer would."""
    with tempfile.NamedTemporaryFile(suffix=".png", dir=os.environ["ORVICAP_SESSION_ROOT"],
                                     delete=False) as f:
        f.write(data)
    # xclip stays behind to serve the selection until another program takes it.
    subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", f.name],
                   check=True)


def clipboard_put_text(text):
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), check=True)


def clipboard_get_png():
    return wait_for(lambda: subprocess.run(
        ["xclip", "-selection", "clipboard", "-t", "image/png", "-o"],
        capture_output=True).stdout, message="a PNG on the clipboard")


def text_picture(size, text_box, with_text, background=(235, 240, 250)):
    """A picture with (or without) dark text in text_box; the rest is a fixed pattern of
    coloured bands, the same either way."""
    from PIL import Image, ImageDraw
    image = Image.new("RGB", size, background)
    draw = ImageDraw.Draw(image)
    for x in range(0, size[0], 37):
        draw.rectangle((x, 0, x + 11, size[1]), fill=(40 + x % 180, 140, 200 - x % 150))
    x0, y0, x1, y1 = text_box
    draw.rectangle(text_box, fill=(255, 255, 255))
    if with_text:
        for row, y in enumerate(range(y0 + 4, y1 - 10, 14)):
            draw.text((x0 + 4, y), f"password: hunter{row}2 token=AKIA{row}XZ9Q", fill=(0, 0, 0))
    return image


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def redacted_area(start, end, image_size, client):
    """The image pixels a redaction dragged between two display points covers, as the
    program computes them: the factors in single precision, the edges outward."""
    (w, h), (cw, ch) = image_size, client
    if w < cw and h < ch:
        dw, dh = w, h
    elif f32(h / ch) > f32(w / cw):
        dw, dh = int(ch * w / h), ch
    else:
        dw, dh = cw, int(cw * h / w)
    sx, sy = f32(w / dw), f32(h / dh)
    return (max(0, math.floor(start[0] * sx)), max(0, math.floor(start[1] * sy)),
            min(w, math.ceil(end[0] * sx)), min(h, math.ceil(end[1] * sy)))


def darkest(image, box=None):
    """The brightest channel value in box: 0 where all is black."""
    return max(max(p) for p in (image.crop(box) if box else image).getdata())


def blackest(image):
    """The darkest pixel's brightest channel."""
    return min(max(p) for p in image.getdata())


class Marks(orvidesk.DesktopTestCase):
    def setUp(self):
        for leftover in (capture_path(os.environ["TMPDIR"]),):
            if os.path.lexists(leftover):
                os.unlink(leftover)
        self.receiver = Receiver(self)
        write_profile({"Url": "127.0.0.1/insert_bug.aspx", "Port": self.receiver.port,
                       "Project": "3", "Email": "tester@example.com", "Username": "tester",
                       "Password": "pw"})
        self.s = Session(self)

    # ---- as a person does it ----

    def picture_menu(self, mnemonic):
        """Right click on the picture, then the item's mnemonic."""
        x, y = self.s.client_origin()
        orvidesk.click_at(x + 5, y + 5, button=3)
        time.sleep(CLIENT_GAP)
        key(mnemonic)

    def redact(self, start, end, shift=False):
        """Drags a redaction between two client points: with Shift held, or after choosing
        "Redact area" in the picture's menu."""
        ox, oy = self.s.client_origin()
        (x0, y0), (x1, y1) = start, end
        if not shift:
            self.picture_menu("d")
        args = ["keydown", "shift"] if shift else []
        args += ["mousemove", ox + x0, oy + y0, "sleep", 0.05, "mousedown", 1]
        for i in range(1, 9):
            args += ["sleep", 0.02, "mousemove", ox + x0 + (x1 - x0) * i // 8,
                     oy + y0 + (y1 - y0) * i // 8]
        args += ["sleep", 0.05, "mouseup", 1]
        if shift:
            args += ["keyup", "shift"]
        orvidesk.xdotool(*args)

    def paste(self, data, size):
        clipboard_put_png(data)
        self.picture_menu("p")
        self.s.canvas.wait(lambda c: c.description == f"{size[0]} \u00d7 {size[1]}",
                           message="the pasted picture shown")

    def send(self, number):
        self.s.send(f"report {number}")
        self.assertIn(f"Report {number} filed.", self.s.answer_message_box())
        return self.receiver.report(number)[3]

    def save_as(self, path):
        self.picture_menu("s")
        dialog = self.s.app.window("Save picture as")
        key("ctrl+a")
        type_text(path)
        key("Return")
        wait_for(lambda: not dialog.showing, message="the file dialog closed")

    def canvas_region(self, box):
        ox, oy = self.s.client_origin()
        x0, y0, x1, y1 = box
        return orvidesk.grab_screen().convert("RGB").crop((ox + x0, oy + y0, ox + x1, oy + y1))

    # ---- the tests ----

    def test_clipboard_file_and_undo(self):
        s = self.s
        with self.subTest("an empty clipboard"):
            key("ctrl+v")
            self.assertEqual(s.answer_message_box(), NO_PICTURE)
            clipboard_put_text("no picture here")
            self.picture_menu("p")
            self.assertEqual(s.answer_message_box(), NO_PICTURE)
            self.assertEqual(s.canvas.description, "")
            self.assertFalse(s.dlg.button("Send...").enabled)

        size = (420, 260)
        original = text_picture(size, (40, 40, 300, 120), True)
        self.paste(png_bytes(original), size)
        s.dlg.button("Send...").wait_enabled()
        self.assertEqual(s.status_line().text, "", "the status line as after a capture")

        # At 1:1 the redaction covers exactly the pixels between the corners.
        self.redact((30, 30), (310, 130))
        expected = original.copy()
        expected.paste((0, 0, 0), (30, 30, 310, 130))
        # A stroke undone and redone and undone again leaves nothing; one redone stays.
        s.draw([(20, 200), (400, 210)])
        key("ctrl+z")
        key("ctrl+shift+z")
        key("ctrl+z")
        s.draw([(20, 160), (400, 160)])
        key("ctrl+z")
        key("ctrl+y")
        time.sleep(0.3)
        key("ctrl+c")
        copied = decode(clipboard_get_png())
        self.assertEqual(copied.size, size)
        diff = [(x, y) for y in range(size[1]) for x in range(size[0])
                if copied.getpixel((x, y)) != expected.getpixel((x, y))]
        self.assertTrue(diff, "the stroke redone is in the copy")
        self.assertTrue(all(155 <= y <= 165 for _, y in diff), f"only the last stroke: {diff[:5]}")
        self.assertTrue(all(copied.getpixel((x, y)) == (255, 0, 0) for x, y in diff))
        self.assertEqual(self.canvas_region((31, 31, 309, 129)).getcolors(), [(278 * 98, (0, 0, 0))],
                         "the same solid fill on screen")

        # The copy pasted back is the capture: no marks, what was copied.
        self.picture_menu("p")
        time.sleep(0.5)
        key("ctrl+z")
        folder = tempfile.mkdtemp(dir=os.environ["ORVICAP_SESSION_ROOT"])
        png = os.path.join(folder, "saved picture.png")
        self.save_as(png)
        with open(png, "rb") as f:
            self.assertEqual(list(decode(f.read()).getdata()), list(copied.getdata()))
        jpg = os.path.join(folder, "saved.JPG")
        self.save_as(jpg)
        with open(jpg, "rb") as f:
            data = f.read()
        self.assertEqual(data[:3], b"\xff\xd8\xff")
        self.assertEqual(decode(data).size, size)

        with self.subTest("a path that cannot be written"):
            blocker = os.path.join(folder, "a file")
            with open(blocker, "w") as f:
                f.write("kept")
            self.save_as(os.path.join(blocker, "x.png"))
            self.assertEqual(s.answer_message_box(),
                             f"Could not save {blocker}/x.png: Not a directory")
            self.assertEqual(sorted(os.listdir(folder)), ["a file", "saved picture.png",
                                                          "saved.JPG"])

        # The pasted picture goes out with a send.
        received = decode(self.send(1))
        self.assertEqual(received.size, size)
        from PIL import ImageChops, ImageStat
        self.assertLess(max(ImageStat.Stat(ImageChops.difference(received, copied)).mean), 6.0)

    def test_redaction_sends_nothing_of_what_it_covers(self):
        s = self.s
        cw, ch = s.client_size()
        self.assertTrue(cw > 500 and ch > 360, "room for the 1:1 picture")
        reports = 0
        sent = {}
        # Each capture follows a paste, so that the picture shown changes every time.
        for with_text in (True, False):
            for case in ("1:1", "fitted"):
                with self.subTest(case=case, text=with_text):
                    if case == "1:1":
                        size, box = (500, 360), (60, 50, 380, 170)
                        picture = text_picture(size, box, with_text)
                        self.paste(png_bytes(picture), size)
                        scale = 1.0
                    else:
                        size, box = (1920, 1080), (700, 420, 1240, 560)
                        picture = text_picture(size, box, with_text)
                        path = os.path.join(os.environ["ORVICAP_SESSION_ROOT"], "root.png")
                        picture.save(path)
                        subprocess.run([os.environ["ORVICAP_PAINTROOT"], path], check=True)
                        s.capture_screen()
                        scale = min(cw / 1920, ch / 1080)
                    # The drag in display pixels, a few beyond the text on every side.
                    drag = [int(box[0] * scale) - 3, int(box[1] * scale) - 3,
                            int(box[2] * scale) + 4, int(box[3] * scale) + 4]
                    if with_text:
                        self.assertLess(blackest(self.canvas_region(drag)), 80, "text shown")
                    self.redact(drag[:2], drag[2:], shift=(case == "fitted"))
                    inner = (drag[0] + 1, drag[1] + 1, drag[2] - 1, drag[3] - 1)
                    self.assertEqual({c for _, c in self.canvas_region(inner).getcolors()},
                                     {(0, 0, 0)}, "the fill on screen")
                    # Something drawn after the redaction shows over it.
                    s.draw([(drag[0] - 10, drag[3] + 20), (drag[2] + 10, drag[3] + 20)])
                    reports += 1
                    jpeg = self.send(reports)
                    image = decode(jpeg)
                    self.assertEqual(image.size, size)
                    image.save(os.path.join(orvidesk.output_dir(),
                                            f"redacted-{case}-{with_text}.png"))
                    # Inside the rectangle every pixel is black but for the coder's error, which
                    # comes from the colours outside and so fades within a block (16 pixels of
                    # 4:2:0) of the edge.
                    x0, y0, x1, y1 = area = redacted_area(drag[:2], drag[2:], size, (cw, ch))
                    self.assertLessEqual(darkest(image, area), 48)
                    self.assertLessEqual(darkest(image, (x0 + 16, y0 + 16, x1 - 16, y1 - 16)), 4)
                    sent[case, with_text] = jpeg
        # With the text under it or without: the same bytes, so nothing of it got out.
        for case in ("1:1", "fitted"):
            self.assertEqual(sent[case, True], sent[case, False], f"{case}: the text leaks")


if __name__ == "__main__":
    orvidesk.main()
