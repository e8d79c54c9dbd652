# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The markup tools with the real program: each tool chosen by its button's name or by its key,
a mark drawn with it, and the JPEG that reaches the receiver showing every mark."""

import io
import time

import orvidesk
from orvidesk import key, type_text, wait_for
from desktop_send import Receiver, Session, write_profile
from desktop_marks import clipboard_put_png, decode, f32, png_bytes

SIZE = (420, 260)
WHITE = (255, 255, 255)


def near(pixel, colour, by=60):
    return all(abs(a - b) <= by for a, b in zip(pixel, colour))


def display_size(image, client):
    """The size a picture is shown at, as the program fits it."""
    (w, h), (cw, ch) = image, client
    if w < cw and h < ch:
        return w, h
    if f32(h / ch) > f32(w / cw):
        return int(ch * w / h), ch
    return cw, int(cw * h / w)


def redness(image):
    """How red each pixel is over white: 0 for white, 255 for pure red."""
    return [max(0, r - max(g, b)) for r, g, b in image.getdata()]


def ink_box(image, by=100):
    """The bounding box of the pixels that are clearly red."""
    w = image.size[0]
    inked = [i for i, v in enumerate(redness(image)) if v > by]
    if not inked:
        return None
    xs, ys = [i % w for i in inked], [i // w for i in inked]
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


class Tools(orvidesk.DesktopTestCase):
    def setUp(self):
        from PIL import Image
        self.receiver = Receiver(self)
        write_profile({"Url": "127.0.0.1/insert_bug.aspx", "Port": self.receiver.port,
                       "Project": "3", "Email": "tester@example.com", "Username": "tester",
                       "Password": "pw"})
        self.s = Session(self)
        clipboard_put_png(png_bytes(Image.new("RGB", SIZE, WHITE)))
        key("ctrl+v")
        self.s.canvas.wait(lambda c: c.description == f"{SIZE[0]} \u00d7 {SIZE[1]}",
                           message="the pasted picture shown")

    def button(self, name):
        # Qt shows a button that stays pressed as a check box.
        hits = [w for w in self.s.dlg.find_all(name=name)
                if w.role in ("check box", "toggle button", "push button")]
        self.assertEqual(len(hits), 1, f"one button {name!r}")
        return hits[0]

    def choose(self, name, by_key=None):
        """Chooses a tool, colour or width by clicking its button, or by its key."""
        if by_key:
            key(by_key)
        else:
            self.button(name).click()
        self.button(name).wait(lambda b: b.checked, message=f"{name} chosen")

    def at(self, x, y):
        ox, oy = self.s.client_origin()
        return ox + x, oy + y

    def drag(self, start, end):
        orvidesk.drag(self.at(*start), self.at(*end), steps=8)

    def click(self, x, y):
        orvidesk.click_at(*self.at(x, y))

    def test_each_tool_by_name_and_key_reaches_the_receiver(self):
        s = self.s
        self.assertTrue(self.button("Pen").checked, "Pen is chosen at the start")
        self.assertTrue(self.button("Red").checked and self.button("Medium").checked)
        self.choose("Arrow")
        self.drag((20, 20), (140, 20))
        self.choose("Blue")
        self.choose("Rectangle", "r")
        self.drag((20, 50), (120, 90))
        self.choose("Red")
        self.choose("Text", "t")
        self.click(150, 15)
        editor = wait_for(lambda: [w for w in s.dlg.find_all("text", "Text") if w.showing],
                          message="the text editor")[0]
        # Keys of the tools are letters like any other while typing.
        type_text("rex")
        key("Return")
        wait_for(lambda: not editor.showing, message="the text done")
        self.assertTrue(self.button("Text").checked, "typing chose no other tool")
        self.choose("Number")
        self.click(300, 40)
        self.choose("Yellow")
        self.choose("Highlighter", "h")
        self.drag((150, 120), (350, 120))
        self.choose("Redact", "x")
        self.drag((20, 150), (120, 200))
        self.choose("Green")
        self.choose("Thick")
        self.choose("Line")
        self.drag((150, 200), (350, 200))
        self.choose("Ellipse", "e")
        self.drag((300, 150), (400, 190))
        self.choose("Pen", "p")
        self.drag((20, 235), (120, 235))
        # Select the line and delete it; then the arrow moved down by Select's drag.
        self.choose("Select", "v")
        self.click(250, 200)
        time.sleep(0.2)
        key("Delete")
        self.choose("Select")
        self.drag((80, 20), (80, 30))
        time.sleep(0.3)
        orvidesk.screenshot("tools-drawn")

        s.send("report 1")
        self.assertIn("Report 1 filed.", s.answer_message_box())
        jpeg = decode(self.receiver.report(1)[3])
        self.assertEqual(jpeg.size, SIZE)
        px = jpeg.getpixel
        self.assertTrue(near(px((100, 30)), (255, 0, 0)), f"the arrow, moved: {px((100, 30))}")
        self.assertTrue(near(px((100, 20)), WHITE), "nothing where the arrow was")
        self.assertTrue(near(px((20, 70)), (0, 90, 255)), f"the rectangle: {px((20, 70))}")
        self.assertTrue(near(px((70, 70)), WHITE), "an outline only")
        text = [px((x, y)) for x in range(150, 200) for y in range(15, 40)]
        self.assertTrue(any(near(p, (255, 0, 0), 80) for p in text), "the text")
        self.assertTrue(near(px((300 + 11, 40)), (255, 0, 0)), f"the number: {px((311, 40))}")
        self.assertTrue(near(px((250, 120)), (255, 240, 160), 50), f"highlight: {px((250, 120))}")
        self.assertTrue(near(px((70, 175)), (0, 0, 0), 20), "the redaction")
        self.assertTrue(near(px((250, 200)), WHITE), f"the line deleted: {px((250, 200))}")
        self.assertTrue(near(px((300, 170)), (0, 170, 0)), f"the ellipse: {px((300, 170))}")
        self.assertTrue(near(px((70, 235)), (0, 170, 0)), f"the pen: {px((70, 235))}")

        # Crop keeps a part: the next report is that part.
        self.choose("Crop", "c")
        self.drag((10, 10), (410, 250))
        self.button("Select").wait(lambda b: b.checked, message="back to the tool before")
        s.send("report 2")
        self.assertIn("Report 2 filed.", s.answer_message_box())
        cropped = decode(self.receiver.report(2)[3])
        self.assertEqual(cropped.size, (400, 240))
        self.assertTrue(near(cropped.getpixel((60, 165)), (0, 0, 0), 20))
        # Undo brings the whole capture back.
        key("ctrl+z")
        s.send("report 3")
        self.assertIn("Report 3 filed.", s.answer_message_box())
        self.assertEqual(decode(self.receiver.report(3)[3]).size, SIZE)

        # Zoomed in around the pointer, Space + drag moves the view; the focused button is not
        # pressed by that Space.
        orvidesk.mouse_move(*self.at(60, 170))
        for _ in range(3):
            key("ctrl+plus")
        time.sleep(0.3)
        ox, oy = s.client_origin()
        cw, ch = s.client_size()
        view = (ox, oy, ox + cw - 30, oy + ch - 30)
        before = orvidesk.grab_screen().convert("RGB").crop(view)
        focused = [b.name for b in s.dlg.find_all("push button") if b.focused]
        self.assertEqual(len(focused), 1, "a button has the focus")
        orvidesk.xdotool("keydown", "space", "sleep", 0.1)
        orvidesk.drag(self.at(300, 300), self.at(100, 150), steps=8)
        orvidesk.xdotool("keyup", "space")
        time.sleep(0.3)
        after = orvidesk.grab_screen().convert("RGB").crop(view)
        self.assertEqual(s.other_windows(), [], f"{focused[0]} not pressed")
        self.assertEqual(s.canvas.description, f"{SIZE[0]} \u00d7 {SIZE[1]}", "no new capture")
        self.assertNotEqual(list(before.getdata()), list(after.getdata()), "the view moved")
        key("ctrl+0")

    def test_a_text_changed_looks_while_typed_as_it_arrives(self):
        """A text changed with Select, on a picture shown reduced: the screen while it is typed
        and the JPEG at the receiver, scaled to the screen's size, show the same text in the
        same place and size, and nothing of the text it replaced."""
        from PIL import Image
        s = self.s
        client = s.client_size()
        size = (client[0] * 8 // 5, client[1] * 8 // 5)
        clipboard_put_png(png_bytes(Image.new("RGB", size, WHITE)))
        key("ctrl+v")
        s.canvas.wait(lambda c: c.description == f"{size[0]} \u00d7 {size[1]}",
                      message="the larger picture shown")
        shown = display_size(size, client)

        def editor():
            return wait_for(lambda: [w for w in s.dlg.find_all("text", "Text") if w.showing],
                            message="the text editor")[0]
        self.choose("Text", "t")
        self.click(40, 60)
        typed = editor()
        type_text("Wrong total 1234")
        key("Return")
        wait_for(lambda: not typed.showing, message="the first text done")
        self.choose("Select", "v")
        orvidesk.click_at(*self.at(50, 68), repeat=2)
        typed = editor()
        key("ctrl+a")
        type_text("Right: 42")
        typed.wait(lambda e: e.text == "Right: 42", message="the new text in the editor")
        ox, oy = s.client_origin()
        view = (ox, oy, ox + shown[0], oy + shown[1])

        def settled():
            # The editor painted what it holds: two screens alike, with the text's ink.
            a = orvidesk.grab_screen().convert("RGB").crop(view)
            b = orvidesk.grab_screen().convert("RGB").crop(view)
            return a if a.tobytes() == b.tobytes() and ink_box(a) else None
        typing = wait_for(settled, message="the typed text on the screen")
        typing.save(f"{orvidesk.output_dir()}/text-typed.png")
        # The cursor is the one column of ink as tall as the line: white for what follows.
        x0, y0, x1, y1 = ink_box(typing)
        for x in range(x0, x1):
            if all(redness(typing.crop((x, y, x + 1, y + 1)))[0] > 100 for y in (y0, y1 - 1)):
                for y in range(y0, y1):
                    typing.putpixel((x, y), WHITE)
        key("Return")
        wait_for(lambda: not typed.showing, message="the text entered")

        s.send("text")
        self.assertIn("filed", s.answer_message_box())
        jpeg = decode(self.receiver.report(1)[3])
        self.assertEqual(jpeg.size, size)
        sent = jpeg.resize(shown, Image.BOX)
        sent.save(f"{orvidesk.output_dir()}/text-sent-scaled.png")
        on_screen, arrived = ink_box(typing), ink_box(sent)
        self.assertIsNotNone(arrived, "the text in the JPEG")
        for a, b in zip(on_screen, arrived):
            self.assertLessEqual(abs(a - b), 2,
                                 f"the text's extent: typed {on_screen}, sent {arrived}")
        x0, y0, x1, y1 = (min(on_screen[0], arrived[0]) - 4, min(on_screen[1], arrived[1]) - 4,
                          max(on_screen[2], arrived[2]) + 4, max(on_screen[3], arrived[3]) + 4)
        box = (x0, y0, max(x1, 360), y1)  # where the longer old text reached too
        a, b = redness(typing.crop(box)), redness(sent.crop(box))
        error = sum(abs(p - q) for p, q in zip(a, b)) / len(a)
        self.assertLess(error, 12, "the typed text's pixels are the sent text's")

if __name__ == "__main__":
    orvidesk.main()
