// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// Capture against a real X server and window manager: the active window's outer rectangle, and
// the whole sequence with a dialog that gets out of the way.
#include "capture/screencapture.h"
#include "platform/windowsystem.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

const QRgb kDialogColour = qRgb(255, 0, 255);

QString Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

int CountColour(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour;
    return count;
}

} // namespace

class TestX11Capture : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void foregroundWindowFrame();
    void captureWindowBehindDialog();
    void captureEntireScreen();
    void captureWindowWithNothingBehind();
    void grabPartlyOffScreen();
    void preparedGrabShowsTheScreenAfter();

private:
    void StartWindowBehind();
    void ShowDialog();

    QProcess m_xmessage;
    QString m_windowId;
    QRect m_expectedFrame;
    std::unique_ptr<QDialog> m_dialog;
};

void TestX11Capture::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X11 session");
}

void TestX11Capture::init()
{
    m_dialog = std::make_unique<QDialog>();
    m_dialog->setWindowTitle(QStringLiteral("capture test dialog"));
    QPalette palette = m_dialog->palette();
    palette.setColor(QPalette::Window, QColor(kDialogColour));
    m_dialog->setPalette(palette);
    m_dialog->setAutoFillBackground(true);
}

void TestX11Capture::cleanup()
{
    m_dialog.reset();
    if (m_xmessage.state() != QProcess::NotRunning) {
        m_xmessage.kill();
        m_xmessage.waitForFinished();
    }
}

// An 800 x 600 window of another program, its frame read with the desktop's own tools.
void TestX11Capture::StartWindowBehind()
{
    m_xmessage.start(QStringLiteral("xmessage"),
                     {QStringLiteral("-geometry"), QStringLiteral("800x600+60+40"),
                      QStringLiteral("the window behind")});
    QVERIFY(m_xmessage.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        !(m_windowId =
              Run(QStringLiteral("xdotool"),
                  {QStringLiteral("search"), QStringLiteral("--class"), QStringLiteral("xmessage")})
                  .section(QLatin1Char('\n'), 0, 0)
                  .trimmed())
             .isEmpty(),
        10000);
    const QRegularExpression extentsRe(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
    QRegularExpressionMatch extents;
    QTRY_VERIFY_WITH_TIMEOUT((extents = extentsRe.match(Run(
                                  QStringLiteral("xprop"), {QStringLiteral("-id"), m_windowId,
                                                            QStringLiteral("_NET_FRAME_EXTENTS")})))
                                 .hasMatch(),
                             10000);
    const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m_windowId});
    const int x = QRegularExpression(QStringLiteral("Absolute upper-left X:\\s+(-?\\d+)"))
                      .match(info)
                      .captured(1)
                      .toInt();
    const int y = QRegularExpression(QStringLiteral("Absolute upper-left Y:\\s+(-?\\d+)"))
                      .match(info)
                      .captured(1)
                      .toInt();
    const int left = extents.captured(1).toInt(), right = extents.captured(2).toInt();
    const int top = extents.captured(3).toInt(), bottom = extents.captured(4).toInt();
    QVERIFY(top > 0); // a title bar
    m_expectedFrame = QRect(x - left, y - top, 800 + left + right, 600 + top + bottom);
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_windowId});
}

// The dialog in front, covering part of the window behind.
void TestX11Capture::ShowDialog()
{
    m_dialog->setGeometry(300, 250, 400, 300);
    m_dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    m_dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dialog.get()));
    QTest::qWait(200);
}

void TestX11Capture::foregroundWindowFrame()
{
    StartWindowBehind();
    QTRY_COMPARE_WITH_TIMEOUT(ForegroundWindowFrame(), std::optional<QRect>(m_expectedFrame), 5000);
    QCOMPARE(m_expectedFrame.size(), QSize(802, 624)); // fluxbox's default frame
}

void TestX11Capture::captureWindowBehindDialog()
{
    StartWindowBehind();
    ShowDialog();
    const QPoint position = m_dialog->pos();

    QElapsedTimer clock;
    clock.start();
    qint64 copiedAfter = 0;
    bool minimisedWhileCopied = false;
    std::string error;
    const QImage image = CaptureWithDialogHidden(
        *m_dialog, true,
        [&](const QImage&) {
            copiedAfter = clock.elapsed();
            minimisedWhileCopied = m_dialog->isMinimized();
        },
        &error);
    QVERIFY2(!image.isNull(), error.c_str());
    QCOMPARE(image.size(), m_expectedFrame.size());
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QVERIFY(copiedAfter >= 1000);
    QVERIFY(minimisedWhileCopied);
    image.save(qEnvironmentVariable("ORVICAP_TEST_OUTPUT") + QStringLiteral("/window.png"));

    // The dialog was out of the way; the title bar is the manager's, not the window's content.
    QCOMPARE(CountColour(image, kDialogColour), 0);
    const QRgb content = image.pixel(image.width() / 2, image.height() - 20);
    QVERIFY(image.pixel(image.width() / 2, 5) != content);

    QTRY_VERIFY(!m_dialog->isMinimized());
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_dialog->pos(), position);
}

void TestX11Capture::captureEntireScreen()
{
    ShowDialog();
    const QPoint position = m_dialog->pos();
    std::string error;
    int calls = 0;
    const QImage image = CaptureWithDialogHidden(
        *m_dialog, false,
        [&](const QImage& captured) { calls += captured.size() == QSize(1920, 1080); }, &error);
    QVERIFY2(!image.isNull(), error.c_str());
    QCOMPARE(image.size(), QSize(1920, 1080));
    QCOMPARE(calls, 1);
    QCOMPARE(CountColour(image, kDialogColour), 0);
    QTRY_VERIFY(!m_dialog->isMinimized());
    QCOMPARE(m_dialog->pos(), position);
}

void TestX11Capture::captureWindowWithNothingBehind()
{
    ShowDialog();
    std::string error;
    // Once the only window is minimised fluxbox names no active window: the screen is taken.
    const QImage image = CaptureWithDialogHidden(*m_dialog, true, {}, &error);
    QVERIFY2(!image.isNull(), error.c_str());
    QCOMPARE(image.size(), QSize(1920, 1080));
}

void TestX11Capture::grabPartlyOffScreen()
{
    // What lies beyond the screen's edge comes out black, at the full requested size.
    const QImage image = WindowSystem().GrabScreenRect(QRect(1800, 1000, 300, 200));
    QCOMPARE(image.size(), QSize(300, 200));
    QCOMPARE(image.pixel(250, 150), qRgb(0, 0, 0));
    QVERIFY(WindowSystem().GrabScreenRect(QRect(3000, 3000, 10, 10)).isNull());
}

// The grab readied during the pause holds what the screen shows after it, never the pixels read
// while readying, at the screen's size and at a smaller rectangle in the same kept memory.
void TestX11Capture::preparedGrabShowsTheScreenAfter()
{
    const QRgb before = qRgb(0x10, 0x20, 0x30), after = qRgb(0x40, 0x50, 0x60);
    for (const QRect& rect : {QRect(0, 0, 1920, 1080), QRect(101, 77, 333, 211)}) {
        Run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QColor(before).name()});
        WindowSystem().PrepareCapture();
        Run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QColor(after).name()});
        const QImage image = WindowSystem().GrabScreenRect(rect);
        QCOMPARE(image.size(), rect.size());
        QCOMPARE(CountColour(image, before), 0);
        // fluxbox's toolbar covers a strip of the screen.
        QVERIFY(CountColour(image, after) > rect.width() * rect.height() * 9 / 10);
        QCOMPARE(image.pixel(0, 0), after);
    }
}

QTEST_MAIN(TestX11Capture)
#include "tst_x11capture.moc"
