// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The capture sequence where a window cannot bring itself back from minimised (Wayland): the
// dialog hides for the capture, comes back, and its modal loop goes on; the desktop's picture,
// error and note reach the caller as they are.
#include "capture/screencapture.h"
#include "platform/windowsystem.h"

#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

class CPortalLikeWindowSystem final : public IWindowSystem {
public:
    QWidget* m_dialog = nullptr;
    DesktopCapture m_answer;
    int m_calls = 0;
    bool m_dialogShowingAtCapture = true;
    bool m_minimizedAtCapture = true;

    std::optional<QRect> ForegroundWindowFrame() override { return std::nullopt; }
    QRect PrimaryScreenRect() override { return {0, 0, 1920, 1080}; }
    QImage GrabScreenRect(const QRect&) override { return {}; }
    std::optional<DesktopCapture> Capture(bool) override
    {
        ++m_calls;
        m_dialogShowingAtCapture = m_dialog->windowHandle()->isVisible();
        m_minimizedAtCapture = m_dialog->isMinimized();
        return m_answer;
    }
    bool CanRestoreMinimized() override { return false; }
};

} // namespace

class TestHideWhileCapturing : public QObject {
    Q_OBJECT

private slots:
    void init() { SetWindowSystemForTesting(&m_system); }
    void cleanup()
    {
        SetWindowSystemForTesting(nullptr);
        m_system = CPortalLikeWindowSystem();
    }
    void sequence_data();
    void sequence();

private:
    CPortalLikeWindowSystem m_system;
};

void TestHideWhileCapturing::sequence_data()
{
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("note");
    QTest::newRow("a picture") << true << ""
                               << "";
    QTest::newRow("a picture with a note") << true << ""
                                           << "the primary screen was captured.";
    QTest::newRow("refused") << false << "The screen could not be captured: the desktop refused."
                             << "";
}

void TestHideWhileCapturing::sequence()
{
    QFETCH(bool, succeeds);
    QFETCH(QString, error);
    QFETCH(QString, note);
    if (succeeds) {
        m_system.m_answer.image = QImage(300, 200, QImage::Format_ARGB32);
        m_system.m_answer.image.fill(Qt::green);
    }
    m_system.m_answer.error = error.toStdString();
    m_system.m_answer.note = note.toStdString();

    QDialog dialog;
    dialog.resize(400, 300);
    m_system.m_dialog = &dialog;
    QImage captured;
    QImage handed;
    std::string gotError, gotNote;
    bool shownAfter = false;
    // Inside the dialog's own modal loop, as the main dialog runs: hiding the dialog itself would
    // end that loop.
    QTimer::singleShot(0, &dialog, [&] {
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        captured = CaptureWithDialogHidden(
            dialog, false, [&](const QImage& image) { handed = image; }, &gotError, &gotNote);
        shownAfter = dialog.windowHandle()->isVisible() && dialog.isVisible();
        // From the loop itself, after the capture: only a loop still running gets there.
        QTimer::singleShot(20, &dialog, [&] { dialog.done(42); });
    });
    QCOMPARE(dialog.exec(), 42);

    QCOMPARE(m_system.m_calls, 1);
    QVERIFY2(!m_system.m_dialogShowingAtCapture, "hidden for the capture");
    QVERIFY2(!m_system.m_minimizedAtCapture, "not minimised: it could not come back");
    QVERIFY2(shownAfter, "back afterwards");
    QCOMPARE(captured.isNull(), !succeeds);
    QCOMPARE(handed.isNull(), !succeeds);
    if (succeeds) {
        QCOMPARE(captured.format(), QImage::Format_RGB32);
        QCOMPARE(captured.size(), QSize(300, 200));
    }
    QCOMPARE(QString::fromStdString(gotError), error);
    QCOMPARE(QString::fromStdString(gotNote), note);
}

QTEST_MAIN(TestHideWhileCapturing)
#include "tst_hidewhilecapturing.moc"
