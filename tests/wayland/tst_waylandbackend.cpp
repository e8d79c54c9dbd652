// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The Wayland backend's own logic: the part of the portal's picture a capture keeps, and the
// focused window in the compositor's tree.
#include "platform/wayland/swayipc.h"
#include "platform/wayland/waylandcrop.h"

#include <QPainter>
#include <QTest>

namespace {

// Two outputs side by side, the primary one on the left: a picture of both, each output its
// own colour, with a mark at each output's top-left corner.
QImage TwoOutputs(int scale)
{
    // A new QImage holds undefined pixels; the two fills cover it whole, 1920 + 1920 = 3840
    // columns times the scale. The format has alpha, so the RGB32 that crop() expects is a real
    // conversion.
    QImage picture(3840 * scale, 1080 * scale, QImage::Format_ARGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 1920 * scale, 1080 * scale, QColor(0x33, 0x66, 0x99));
    painter.fillRect(1920 * scale, 0, 1920 * scale, 1080 * scale, QColor(0x99, 0x33, 0x66));
    // The marks are one desktop unit wide, 2 × 2 pixels at scale 2, and come after the fills,
    // which would paint over them.
    painter.fillRect(0, 0, scale, scale, Qt::white);
    painter.fillRect(1920 * scale, 0, scale, scale, Qt::yellow);
    painter.end();
    return picture;
}

// A tree as sway gives it, cut to what matters: an output, a workspace, one tiled window and
// one floating window with a title bar; focused marks which node has the focus.
QByteArray Tree(const char* focused)
{
    // A name that fits none of the three, such as "none", leaves every node without the focus.
    const auto is = [focused](const char* name) {
        return qstrcmp(focused, name) == 0 ? "true" : "false";
    };
    // The root and the output are never focused, so just the three marked nodes can be. All three
    // values go in with one arg call, in the order workspace, tiled, floating.
    return QStringLiteral(R"({"id": 1, "type": "root", "focused": false,
      "rect": {"x": 0, "y": 0, "width": 3840, "height": 1080},
      "nodes": [{"id": 3, "type": "output", "name": "HEADLESS-1", "focused": false,
        "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
        "nodes": [{"id": 4, "type": "workspace", "name": "1", "focused": %1,
          "rect": {"x": 0, "y": 0, "width": 1920, "height": 1080},
          "nodes": [{"id": 5, "type": "con", "name": "tiled", "focused": %2, "pid": 100,
            "rect": {"x": 0, "y": 24, "width": 1920, "height": 1056},
            "deco_rect": {"x": 0, "y": 0, "width": 1920, "height": 24},
            "window_rect": {"x": 2, "y": 0, "width": 1916, "height": 1054}, "nodes": []}],
          "floating_nodes": [{"id": 6, "type": "floating_con", "name": "floating",
            "focused": %3, "pid": 101,
            "rect": {"x": 58, "y": 40, "width": 804, "height": 602},
            "deco_rect": {"x": 58, "y": 16, "width": 804, "height": 24},
            "window_rect": {"x": 2, "y": 0, "width": 800, "height": 600}, "nodes": []}]}]}]})")
        .arg(QLatin1String(is("workspace")), QLatin1String(is("tiled")),
             QLatin1String(is("floating")))
        .toUtf8();
}

// A tree whose one focused window has the rect and deco_rect fields given.
QByteArray Window(const char* rect, const char* deco)
{
    // Both arguments are pasted in as raw JSON, so they must be complete "name": value pairs. They
    // are text, not numbers, so that a row can give values no int holds.
    return QStringLiteral(R"({"id": 1, "type": "root", "focused": false, "nodes": [
      {"id": 5, "type": "floating_con", "name": "w", "focused": true, "pid": 100,
       "rect": {%1}, "deco_rect": {"x": 0, "y": 0, "width": 10, %2}, "nodes": []}]})")
        .arg(QLatin1String(rect), QLatin1String(deco))
        .toUtf8();
}

} // namespace

Q_DECLARE_METATYPE(FocusedWindow::Kind)

class TestWaylandBackend : public QObject {
    Q_OBJECT

private slots:
    void crop_data();
    void crop();
    void focusedWindow_data();
    void focusedWindow();
};

void TestWaylandBackend::crop_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRgb>("topLeft");
    // The colour at the result's last pixel, or at (100, 50) when the area starts left of the
    // desktop; crop() makes that choice.
    QTest::addColumn<QRgb>("inside");
    const QRgb white = qRgb(255, 255, 255), yellow = qRgb(255, 255, 0);
    const QRgb left = qRgb(0x33, 0x66, 0x99), right = qRgb(0x99, 0x33, 0x66);
    const QRgb black = qRgb(0, 0, 0);
    QTest::newRow("the primary output of two")
        << 1 << QRect(0, 0, 1920, 1080) << QSize(1920, 1080) << white << left;
    // Yellow at the corner shows that the cut starts at column 1920 exactly; one column off would
    // give a plain fill colour.
    QTest::newRow("the other output")
        << 1 << QRect(1920, 0, 1920, 1080) << QSize(1920, 1080) << yellow << right;
    // The area is in desktop units and the result in the picture's pixels: 1920 × 1080 becomes
    // 3840 × 2160.
    QTest::newRow("scale 2: every device pixel kept")
        << 2 << QRect(0, 0, 1920, 1080) << QSize(3840, 2160) << white << left;
    // Columns 1500 to 2299 cross the edge at 1920: the first 420 are the left output's, the other
    // 380 the right one's. Both corners are tested, so both parts have to be there.
    QTest::newRow("a window across both outputs")
        << 1 << QRect(1500, 100, 800, 600) << QSize(800, 600) << left << right;
    // The result keeps the full 300 × 200 instead of shrinking to the visible part. The desktop's
    // origin lands at 0 + 100, 0 + 50, so its white mark is expected at (100, 50) and black at (0,
    // 0).
    QTest::newRow("a window partly off the desktop: black outside")
        << 1 << QRect(-100, -50, 300, 200) << QSize(300, 200) << black << white;
}

void TestWaylandBackend::crop()
{
    QFETCH(int, scale);
    QFETCH(QRect, area);
    QFETCH(QSize, size);
    QFETCH(QRgb, topLeft);
    QFETCH(QRgb, inside);
    // The desktop stays 3840 × 1080 at either scale and no scale is passed, so it has to come from
    // the picture's size: 7680 / 3840 = 2.
    const QImage image = CropDesktopPicture(TwoOutputs(scale), QRect(0, 0, 3840, 1080), area);
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image.pixel(0, 0), topLeft);
    if (area.x() < 0)
        QCOMPARE(image.pixel(100, 50), inside);
    else
        QCOMPARE(image.pixel(size.width() - 1, size.height() - 1), inside);
}

void TestWaylandBackend::focusedWindow_data()
{
    QTest::addColumn<QByteArray>("tree");
    QTest::addColumn<FocusedWindow::Kind>("kind");
    QTest::addColumn<QRect>("frame");
    // The frame joins deco_rect and rect: it starts at the title bar's y of 16 and is 24 + 602 =
    // 626 high. window_rect, the part inside the borders, does not count.
    QTest::newRow("floating: borders and the title bar above them")
        << Tree("floating") << FocusedWindow::Window << QRect(58, 16, 804, 626);
    // The title bar's 24 rows and the window's 1056 below them make up the full 1080.
    QTest::newRow("tiled") << Tree("tiled") << FocusedWindow::Window << QRect(0, 0, 1920, 1080);
    // An empty workspace can have the focus itself, and that must not pass for a window the size
    // of the screen.
    QTest::newRow("only the workspace focused")
        << Tree("workspace") << FocusedWindow::NoWindow << QRect();
    QTest::newRow("nothing focused") << Tree("none") << FocusedWindow::NoWindow << QRect();
    // Text that cannot be parsed is kept apart from a good tree without a focused window, so a
    // caller can tell "no answer" from "no window".
    QTest::newRow("not a tree") << QByteArray("[1, 2") << FocusedWindow::CannotAsk << QRect();
    // What the tree says is another program's word: no number in it decides what is allocated.
    QTest::newRow("past every limit: cut to the desktop")
        << Window(R"("x": -5, "y": 2147483000, "width": 1e300, "height": 2147483647)",
                  R"("height": 2147483647)")
        << FocusedWindow::Window << QRect(0, 0, 3840, 1080);
    // With the title bar the frame runs from y = -100 - 24 = -124 for 624 rows, down to 500; cut
    // at 0 that leaves 500. Across, 3000 to 5000 is cut at 3840, which leaves 840.
    QTest::newRow("partly beyond the desktop: the part on it")
        << Window(R"("x": 3000, "y": -100, "width": 2000, "height": 600)", R"("height": 24)")
        << FocusedWindow::Window << QRect(3000, 0, 840, 500);
    // Cutting leaves nothing, and that is told as NoWindow rather than as a window with an empty
    // frame.
    QTest::newRow("wholly beyond the desktop: no window to capture")
        << Window(R"("x": 5000, "y": 0, "width": 800, "height": 600)", R"("height": 24)")
        << FocusedWindow::NoWindow << QRect();
}

void TestWaylandBackend::focusedWindow()
{
    QFETCH(QByteArray, tree);
    QFETCH(FocusedWindow::Kind, kind);
    QFETCH(QRect, frame);
    const FocusedWindow focused = FocusedWindowInTree(tree, QRect(0, 0, 3840, 1080));
    QCOMPARE(focused.kind, kind);
    // Compared for the rows without a window too, where the frame has to be a null rectangle.
    QCOMPARE(focused.frame, frame);
}

QTEST_GUILESS_MAIN(TestWaylandBackend)
#include "tst_waylandbackend.moc"
