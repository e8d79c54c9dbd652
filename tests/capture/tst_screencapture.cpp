// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The capture sequence's decisions, with a stand-in window system: what is copied, and what a
// failure leaves.
#include "capture/screencapture.h"
#include "platform/windowsystem.h"

#include <QDialog>
#include <QTest>

namespace {

class CStandInWindowSystem final : public IWindowSystem {
public:
    // Empty means that no window is active.
    std::optional<QRect> m_foreground;
    QRect m_screen{0, 0, 1920, 1080};
    bool m_grabFails = false;
    QList<QRect> m_grabbed;
    DesktopPicture m_desktop;

    DesktopPicture CaptureDesktop() override { return m_desktop; }

    std::optional<QRect> ForegroundWindowFrame() override { return m_foreground; }
    QRect PrimaryScreenRect() override { return m_screen; }
    QImage GrabScreenRect(const QRect& rect) override
    {
        // Noted before the failure is decided, so a grab that fails is still counted.
        m_grabbed.append(rect);
        if (m_grabFails)
            return {};
        // Deliberately not RGB32, so that the test of the format shows the conversion done by the
        // capture code.
        QImage image(rect.size(), QImage::Format_ARGB32);
        image.fill(qRgb(1, 2, 3));
        return image;
    }
};

} // namespace

class TestScreenCapture : public QObject {
    Q_OBJECT

private slots:
    // Only the address is handed over; m_system is a member and outlives each test.
    void init() { SetWindowSystemForTesting(&m_system); }
    void cleanup()
    {
        // Taken out of use first, then reset in place, so rectangles and failure settings from one
        // row don't reach the next.
        SetWindowSystemForTesting(nullptr);
        m_system = CStandInWindowSystem();
    }
    void source_data();
    void source();
    void failureLeavesNoImage_data();
    void failureLeavesNoImage();
    void areaFromAScript_data();
    void areaFromAScript();

private:
    CStandInWindowSystem m_system;
};

void TestScreenCapture::source_data()
{
    QTest::addColumn<bool>("foregroundWindow");
    QTest::addColumn<std::optional<QRect>>("foreground");
    QTest::addColumn<QRect>("copied");
    const QRect window(59, 17, 802, 624);
    QTest::newRow("window: its outer rectangle") << true << std::optional<QRect>(window) << window;
    QTest::newRow("window, none active: the primary screen")
        << true << std::optional<QRect>() << QRect(0, 0, 1920, 1080);
    QTest::newRow("screen: the primary one, whatever is active")
        << false << std::optional<QRect>(window) << QRect(0, 0, 1920, 1080);
    // Spans x from -100 to 699 and y from 900 to 1499 on a screen 1080 high, and must be requested
    // without clipping.
    QTest::newRow("window partly off the screen: still its size")
        << true << std::optional<QRect>(QRect(-100, 900, 800, 600)) << QRect(-100, 900, 800, 600);
}

void TestScreenCapture::source()
{
    QFETCH(bool, foregroundWindow);
    QFETCH(std::optional<QRect>, foreground);
    QFETCH(QRect, copied);
    m_system.m_foreground = foreground;
    std::string error;
    const QImage image = GrabCaptureSource(foregroundWindow, &error);
    // Exactly one grab, of exactly this rectangle: a second attempt or an extra grab would
    // lengthen the list.
    QCOMPARE(m_system.m_grabbed, QList<QRect>{copied});
    QCOMPARE(image.size(), copied.size());
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QVERIFY(error.empty());
}

void TestScreenCapture::failureLeavesNoImage_data()
{
    QTest::addColumn<bool>("foregroundWindow");
    QTest::addColumn<std::optional<QRect>>("foreground");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<bool>("grabFails");
    QTest::addColumn<QString>("message");
    // Only the beginning of the message is compared, so a reason may follow it.
    QTest::newRow("no pixels from the display")
        << false << std::optional<QRect>() << QRect(0, 0, 1920, 1080) << true
        << "The screen could not be captured";
    QTest::newRow("active window of no size")
        << true << std::optional<QRect>(QRect(10, 10, 0, 50)) << QRect(0, 0, 1920, 1080) << false
        << "The window to capture has no size or lies off the screen.";
    // A default QRect is empty and stands for a missing screen. Here and in the row above grabs
    // are left working, so the failure comes from the rectangle alone.
    QTest::newRow("no screen") << false << std::optional<QRect>() << QRect() << false
                               << "There is no screen to capture.";
}

void TestScreenCapture::failureLeavesNoImage()
{
    QFETCH(bool, foregroundWindow);
    QFETCH(std::optional<QRect>, foreground);
    QFETCH(QRect, screen);
    QFETCH(bool, grabFails);
    QFETCH(QString, message);
    m_system.m_foreground = foreground;
    m_system.m_screen = screen;
    m_system.m_grabFails = grabFails;

    QDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Counts calls of the function that receives the picture; after a failure it must not have
    // been called.
    int handed = 0;
    std::string error;
    const QImage image = CaptureWithDialogHidden(
        dialog, foregroundWindow, [&](const QImage&) { ++handed; }, &error);
    QVERIFY(image.isNull());
    QCOMPARE(handed, 0);
    QVERIFY2(QString::fromLocal8Bit(error).startsWith(message), error.c_str());
    // Checked as soon as the call returns: a failure too has to bring the dialog back before the
    // caller goes on.
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.isMinimized());
}

void TestScreenCapture::areaFromAScript_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QString>("message"); // empty: taken
    QTest::newRow("inside") << QRect(10, 20, 30, 40) << QString();
    QTest::newRow("the whole desktop") << QRect(0, 0, 300, 200) << QString();
    // Ends exactly at the edge, 299 + 1 = 300 and 199 + 1 = 200, and is still accepted.
    QTest::newRow("the last pixel") << QRect(299, 199, 1, 1) << QString();
    // 200 + 101 = 301 is one more than the width of 300. The area is refused, not trimmed to fit.
    QTest::newRow("one pixel too wide")
        << QRect(200, 0, 101, 10)
        << "The area 200,0,101,10 does not lie within the desktop, which is 300 x 200 pixels.";
    QTest::newRow("wholly beyond")
        << QRect(400, 300, 5, 5)
        << "The area 400,300,5,5 does not lie within the desktop, which is 300 x 200 pixels.";
}

void TestScreenCapture::areaFromAScript()
{
    QFETCH(QRect, area);
    QFETCH(QString, message);
    // Every pixel tells where it is.
    QImage desktop(300, 200, QImage::Format_RGB32);
    // Red and blue together hold x, green holds y: x = 299 gives red 43 and blue 1. No two pixels
    // are alike, so a cut at a wrong offset can't pass the comparison below.
    for (int y = 0; y < desktop.height(); ++y)
        for (int x = 0; x < desktop.width(); ++x)
            desktop.setPixel(x, y, qRgb(x % 256, y, x / 256));
    m_system.m_desktop.image = desktop;

    std::string error;
    const QImage image = GrabDesktopArea(area, &error);
    if (!message.isEmpty()) {
        QVERIFY(image.isNull());
        QCOMPARE(QString::fromStdString(error), message);
        // The rest applies only to areas that are accepted.
        return;
    }
    QVERIFY2(!image.isNull(), error.c_str());
    QCOMPARE(image.size(), area.size());
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image, desktop.copy(area));

    // No picture of the desktop: its reason.
    m_system.m_desktop = DesktopPicture{{}, {}, "the desktop refused"};
    // The same area has just been accepted, so this failure can only come from the desktop
    // picture, whose reason must arrive unchanged.
    QVERIFY(GrabDesktopArea(area, &error).isNull());
    QCOMPARE(error, std::string("the desktop refused"));
}

QTEST_MAIN(TestScreenCapture)
#include "tst_screencapture.moc"
