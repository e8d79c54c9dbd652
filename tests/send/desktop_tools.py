# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""The markup tools with the real program: each tool chosen by its button's name or by its key,
a mark drawn with it, and the JPEG that reaches the receiver showing every mark."""

import io
import time

import orvidesk
from orvidesk import key, type_text, wait_for
from desktop_send import Receiver, Session, write_profile
from desktop_marks import clipboard_put_png, decode, png_bytes

SIZE = (420, 260)
WHITE = (255, 255, 255)


def near(pixel, colour, by=60):
    return all(abs(a - b) <= by for a, b in zip(pixel, colour))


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


if __name__ == "__main__":
    orvidesk.main()
