// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// Capture on one X screen of 3200 x 1080 split into two RandR monitors: a secondary one at the
// origin, 1280 x 1024 (the strip below it is on no monitor), and the primary one beside it,
// 1920 x 1080 at 1280,0. The root is painted with a picture whose every place differs, and every
// grab must equal the picture's pixels at the place asked for, exactly. Runs under several
// sessions: with and without MIT-SHM on the server, and with Qt scaling by 2.
#include "capture/screencapture.h"
#include "platform/screengrab.h"
#include "platform/windowsystem.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <thread>

namespace {

const QRect kRoot(0, 0, 3200, 1080);
const QRect kSecondary(0, 0, 1280, 1024);
const QRect kPrimary(1280, 0, 1920, 1080);

// Each monitor its own colour with a marker block, the strip below the secondary a third colour,
// and a fine pattern so that a grab one pixel off cannot match.
QImage Painting()
{
    QImage image(kRoot.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(kRoot, QColor(120, 120, 120));
    painter.fillRect(kSecondary, QColor(40, 90, 200));
    painter.fillRect(kPrimary, QColor(230, 160, 30));
    painter.fillRect(QRect(100, 100, 200, 200), QColor(30, 200, 90));
    painter.fillRect(QRect(kPrimary.x() + 1500, 700, 240, 240), QColor(200, 40, 160));
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] ^= qRgb(x & 7, y & 7, (x + y) & 3) & 0x00ffffff;
    }
    return image;
}

// What a capture of rect must hold: the painting, black off the root and off every monitor.
QImage Expected(const QImage& painting, const QRect& rect)
{
    QImage image(rect.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (const QRect& monitor : {kSecondary, kPrimary}) {
        const QRect part = rect & monitor;
        painter.drawImage(part.topLeft() - rect.topLeft(), painting, part);
    }
    return image;
}

// Whether address lies in a System V shared memory segment of this process.
bool InSharedMemory(const void* address)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const auto at = reinterpret_cast<quintptr>(address);
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (!line.contains("/SYSV"))
            continue;
        const QList<QByteArray> range = line.left(line.indexOf(' ')).split('-');
        if (range.size() == 2 && range[0].toULongLong(nullptr, 16) <= at &&
            at < range[1].toULongLong(nullptr, 16))
            return true;
    }
    return false;
}

bool ServerHasShm()
{
    QProcess xdpyinfo;
    xdpyinfo.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-queryExtensions")});
    xdpyinfo.waitForFinished(10000);
    return xdpyinfo.readAllStandardOutput().contains("MIT-SHM");
}

} // namespace

class TestX11Monitors : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void primaryScreen();
    void grab_data();
    void grab();
    void entireScreen();
    void heldCaptureStaysIntact();
    void pixelsWhereTheServerPutThem();

private:
    QImage m_painting;
};

void TestX11Monitors::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X11 session");
    QCOMPARE(QGuiApplication::screens().size(), 2);
    m_painting = Painting();
    const QString file = qEnvironmentVariable("ORVICAP_TEST_OUTPUT") + QStringLiteral("/root.png");
    QVERIFY(m_painting.save(file));
    QCOMPARE(QProcess::execute(QStringLiteral(ORVICAP_PAINTROOT), {file}), 0);
}

void TestX11Monitors::primaryScreen()
{
    QCOMPARE(WindowSystem().PrimaryScreenRect(), kPrimary);
    // Qt's own report, whatever its scale factor: the origin stays the server's.
    QCOMPARE(PrimaryScreenDeviceRect(), kPrimary);
}

void TestX11Monitors::grab_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::newRow("the primary monitor") << kPrimary;
    QTest::newRow("the secondary monitor") << kSecondary;
    QTest::newRow("a window on the secondary") << QRect(59, 17, 802, 624);
    QTest::newRow("a window on the primary") << QRect(2200, 300, 802, 624);
    QTest::newRow("a window across both") << QRect(900, 300, 802, 624);
    QTest::newRow("a window over the strip on no monitor") << QRect(1000, 900, 600, 150);
    QTest::newRow("the whole root") << kRoot;
    QTest::newRow("the seam, two pixels") << QRect(1279, 500, 2, 1);
    QTest::newRow("partly beyond the right edge") << QRect(3000, 900, 400, 300);
    QTest::newRow("partly beyond the top-left corner") << QRect(-50, -40, 200, 100);
}

// The root window's own pixels and Qt's screens pieced together give the same picture.
void TestX11Monitors::grab()
{
    QFETCH(QRect, rect);
    const QImage expected = Expected(m_painting, rect);
    const QImage image = WindowSystem().GrabScreenRect(rect);
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image.size(), rect.size());
    if (image != expected) {
        image.save(qEnvironmentVariable("ORVICAP_TEST_OUTPUT") + QStringLiteral("/grab.png"));
        QFAIL("the grab differs from the painting (grab.png)");
    }
    QVERIFY2(GrabScreenPixels(rect) == expected, "Qt's screens pieced together");
}

void TestX11Monitors::entireScreen()
{
    QCOMPARE(CaptureSourceRect(false), kPrimary);
    std::string error;
    const QImage image = GrabCaptureSource(false, &error);
    QVERIFY2(!image.isNull(), error.c_str());
    QVERIFY(image == Expected(m_painting, kPrimary));
    QVERIFY(WindowSystem().GrabScreenRect(QRect(3200, 0, 10, 10)).isNull());
}

// A capture that is still held (by the canvas, by a send on another thread) keeps its pixels
// while the next one is taken, and letting it go anywhere makes room for the one after.
void TestX11Monitors::heldCaptureStaysIntact()
{
    const QRect first(100, 100, 640, 480), second(2000, 200, 640, 480);
    QImage held = WindowSystem().GrabScreenRect(first);
    QVERIFY(held == Expected(m_painting, first));
    for (int i = 0; i < 3; ++i)
        QVERIFY(WindowSystem().GrabScreenRect(second) == Expected(m_painting, second));
    QVERIFY(held == Expected(m_painting, first));
    std::thread([image = std::move(held)]() mutable { image = QImage(); }).join();
    QVERIFY(WindowSystem().GrabScreenRect(kPrimary) == Expected(m_painting, kPrimary));
}

// With MIT-SHM the capture's pixels are the kept segment the server wrote; without it they are
// still a capture of the right pixels.
void TestX11Monitors::pixelsWhereTheServerPutThem()
{
    const QImage image = WindowSystem().GrabScreenRect(kPrimary);
    QVERIFY(image == Expected(m_painting, kPrimary));
    QCOMPARE(InSharedMemory(image.constBits()), ServerHasShm());
}

QTEST_MAIN(TestX11Monitors)
#include "tst_x11monitors.moc"
