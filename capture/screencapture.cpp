// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "capture/screencapture.h"

#include "capture/areaselector.h"
#include "capture/capturelog.h"
#include "platform/windowsystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <thread>

Q_LOGGING_CATEGORY(lcCapture, "orvicap.capture", QtWarningMsg)

namespace {

using namespace std::chrono_literals;

void SetError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

// Handles events (by default everything but user input) until done() holds or the time is up.
template <typename Done>
void WaitWithoutInput(std::chrono::milliseconds limit, Done done,
                      QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeUserInputEvents)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents(flags);
        if (done() || clock.elapsed() >= limit.count())
            return;
        std::this_thread::sleep_for(5ms);
    }
}

bool IsExposed(const QWidget& dialog)
{
    const QWindow* window = dialog.windowHandle();
    return window && window->isExposed();
}

} // namespace

QRect CaptureSourceRect(bool foregroundWindow)
{
    IWindowSystem& system = WindowSystem();
    if (foregroundWindow) {
        if (const std::optional<QRect> frame = system.ForegroundWindowFrame())
            return *frame;
    }
    return system.PrimaryScreenRect();
}

QImage GrabCaptureSource(bool foregroundWindow, std::string* error, std::string* note)
{
    // What the desktop says of the window is this capture's alone.
    WindowSystem().ForgetForegroundWindow();
    if (std::optional<DesktopCapture> taken = WindowSystem().Capture(foregroundWindow)) {
        qCInfo(lcCapture) << (foregroundWindow ? "window" : "screen")
                          << "capture by the desktop:" << taken->image.size()
                          << taken->error.c_str();
        if (taken->image.isNull()) {
            SetError(error, taken->error);
            return {};
        }
        if (note)
            *note = taken->note;
        return taken->image.format() == QImage::Format_RGB32
                   ? taken->image
                   : taken->image.convertToFormat(QImage::Format_RGB32);
    }

    const QRect source = CaptureSourceRect(foregroundWindow);
    qCInfo(lcCapture) << (foregroundWindow ? "window" : "screen") << "capture of" << source;
    if (source.isEmpty()) {
        qCInfo(lcCapture) << "nothing to capture";
        SetError(error, foregroundWindow
                            ? "The window to capture has no size or lies off the screen."
                            : "There is no screen to capture.");
        return {};
    }
    QElapsedTimer clock;
    clock.start();
    QImage image = WindowSystem().GrabScreenRect(source);
    qCInfo(lcCapture) << "grab:" << image.size() << "in" << clock.elapsed() << "ms";
    if (image.isNull() || image.size() != source.size()) {
        SetError(error, "The screen could not be captured: the display gives no access to "
                        "its pixels.");
        return {};
    }
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

namespace {

// A small window that counts down the delay where the user can see it while the dialog is out
// of the way. It takes no focus, so the window behind stays the active one, and it is gone
// before the pause that precedes the copy, so it is never in the picture. A click on it gives
// the capture up.
class CCountdownWindow final : public QLabel {
public:
    CCountdownWindow()
        : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        // The dialog waits in a modal loop, and so would block the click; this window is the
        // one that takes input meanwhile.
        setWindowModality(Qt::ApplicationModal);
        setAlignment(Qt::AlignCenter);
        setWindowTitle(QStringLiteral("Capture countdown"));
        QFont big = font();
        big.setPointSize(std::max(big.pointSize(), 9) * 2);
        big.setBold(true);
        setFont(big);
        setStyleSheet(QStringLiteral("QLabel { background: #202020; color: white; "
                                     "border: 2px solid #3399ff; padding: 8px; }"));
        setFixedSize(QFontMetrics(big).horizontalAdvance(Text(88)) + 40,
                     QFontMetrics(big).height() + 32);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center().x() - width() / 2, area.top() + area.height() / 8);
        }
    }

    static QString Text(int seconds) { return QStringLiteral("Capture in %1 s").arg(seconds); }

    // Assistive tools hear the seconds as they are shown.
    void SetSeconds(int seconds)
    {
        setText(Text(seconds));
        setAccessibleName(text());
    }

    bool m_bCancelled = false;

protected:
    void mousePressEvent(QMouseEvent*) override { m_bCancelled = true; }
};

// Counts the delay down; false when the user gave the capture up, with Escape (wherever the
// focus is: the countdown takes none) or a click on the countdown.
bool ShowCountdown(int delaySeconds)
{
    if (delaySeconds <= 0)
        return true;
    CCountdownWindow countdown;
    const std::unique_ptr<CKeyWatch> escape =
        WindowSystem().WatchEscapeKey([&countdown] { countdown.m_bCancelled = true; });
    for (int left = delaySeconds; left > 0 && !countdown.m_bCancelled; --left) {
        countdown.SetSeconds(left);
        if (left == delaySeconds)
            countdown.show();
        qCInfo(lcCapture) << "capture in" << left << "s";
        QElapsedTimer second;
        second.start();
        // User input too, for the click. The dialog is out of the way, so the countdown is the
        // one window of ours that can take any.
        WaitWithoutInput(
            1000ms, [&] { return countdown.m_bCancelled || second.elapsed() >= 1000; },
            QEventLoop::AllEvents);
    }
    countdown.hide();
    if (countdown.m_bCancelled) {
        qCInfo(lcCapture) << "capture given up during the countdown";
        return false;
    }
    // Gone from the screen before the pause begins.
    WaitWithoutInput(
        200ms, [&] { return !countdown.windowHandle() || !countdown.windowHandle()->isExposed(); });
    return true;
}

// The sequence every capture shares: out of the way, the delay, the pause, take(), back again.
// A countdown given up takes nothing (cancelled).
QImage WithDialogHidden(QWidget& dialog, int delaySeconds, const std::function<QImage()>& take,
                        const std::function<void(const QImage&)>& onCaptured, bool* cancelled)
{
    const QPoint position = dialog.pos();
    // A Wayland window may minimise itself but cannot come back by itself: it hides instead. The
    // native window goes, not the widget: hiding a dialog would end its modal loop.
    QWindow* window = dialog.windowHandle();
    const bool hide = window && !WindowSystem().CanRestoreMinimized();

    // Out of the way first so the window behind us becomes active, and let the window manager act
    // on it before the pause: our request must have left and the window must be off the screen.
    QElapsedTimer clock;
    clock.start();
    if (hide)
        window->hide();
    else
        dialog.showMinimized();
    WaitWithoutInput(500ms, [&] { return !IsExposed(dialog); });
    qCInfo(lcCapture) << "out of the way in" << clock.elapsed() << "ms";

    QImage image;
    if (ShowCountdown(delaySeconds)) {
        // The pause handles nothing: the other windows repaint themselves on the uncovered
        // screen. It readies the grab first, so the picture comes as quickly the first time as
        // later.
        const auto pauseEnd = std::chrono::steady_clock::now() + 1000ms;
        QElapsedTimer preparing;
        preparing.start();
        WindowSystem().PrepareCapture();
        qCInfo(lcCapture) << "grab prepared in" << preparing.elapsed() << "ms";
        std::this_thread::sleep_until(pauseEnd);

        image = take();
        if (!image.isNull() && onCaptured)
            onCaptured(image);
    } else if (cancelled) {
        *cancelled = true;
    }

    if (hide) {
        window->show();
        window->requestActivate();
    } else {
        dialog.showNormal();
    }
    WaitWithoutInput(500ms, [&] { return IsExposed(dialog); });
    if (!hide && dialog.pos() != position)
        dialog.move(position);
    qCInfo(lcCapture) << "capture" << (image.isNull() ? "failed" : "done") << "after"
                      << clock.elapsed() << "ms";
    return image;
}

} // namespace

QImage CaptureWithDialogHidden(QWidget& dialog, bool foregroundWindow,
                               const std::function<void(const QImage&)>& onCaptured,
                               std::string* error, std::string* note, int delaySeconds,
                               bool* cancelled)
{
    if (cancelled)
        *cancelled = false;
    return WithDialogHidden(
        dialog, delaySeconds, [&] { return GrabCaptureSource(foregroundWindow, error, note); },
        onCaptured, cancelled);
}

QImage CaptureAreaWithDialogHidden(QWidget& dialog,
                                   const std::function<void(const QImage&)>& onCaptured,
                                   std::string* error, bool* cancelled, int delaySeconds)
{
    if (cancelled)
        *cancelled = false;
    return WithDialogHidden(
        dialog, delaySeconds,
        [&]() -> QImage {
            const DesktopPicture desktop = WindowSystem().CaptureDesktop();
            qCInfo(lcCapture) << "desktop for an area:" << desktop.image.size()
                              << desktop.error.c_str();
            if (desktop.image.isNull()) {
                SetError(error, desktop.error);
                return {};
            }
            const std::optional<QRect> area = SelectDesktopArea(desktop);
            if (!area) {
                if (cancelled)
                    *cancelled = true;
                SetError(error, "No area was chosen.");
                return {};
            }
            return desktop.image.copy(*area);
        },
        onCaptured, cancelled);
}

QImage GrabDesktopArea(const QRect& area, std::string* error)
{
    const DesktopPicture desktop = WindowSystem().CaptureDesktop();
    if (desktop.image.isNull()) {
        SetError(error, desktop.error);
        return {};
    }
    const QRect bounds = desktop.image.rect();
    if (area.isEmpty() || !bounds.contains(area)) {
        SetError(error, QStringLiteral("The area %1,%2,%3,%4 does not lie within the desktop, "
                                       "which is %5 x %6 pixels.")
                            .arg(area.x())
                            .arg(area.y())
                            .arg(area.width())
                            .arg(area.height())
                            .arg(bounds.width())
                            .arg(bounds.height())
                            .toStdString());
        return {};
    }
    qCInfo(lcCapture) << "area capture of" << area;
    return desktop.image.copy(area);
}
