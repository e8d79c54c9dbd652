// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "capture/screencapture.h"

#include "capture/capturelog.h"
#include "platform/windowsystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>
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

// Handles everything but user input until done() holds or the time is up.
template <typename Done> void WaitWithoutInput(std::chrono::milliseconds limit, Done done)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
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

QImage CaptureWithDialogHidden(QWidget& dialog, bool foregroundWindow,
                               const std::function<void(const QImage&)>& onCaptured,
                               std::string* error, std::string* note)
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

    // The pause handles nothing: the other windows repaint themselves on the uncovered screen.
    // It readies the grab first, so the picture comes as quickly the first time as later.
    const auto pauseEnd = std::chrono::steady_clock::now() + 1000ms;
    QElapsedTimer preparing;
    preparing.start();
    WindowSystem().PrepareCapture();
    qCInfo(lcCapture) << "grab prepared in" << preparing.elapsed() << "ms";
    std::this_thread::sleep_until(pauseEnd);

    QImage image = GrabCaptureSource(foregroundWindow, error, note);
    if (!image.isNull() && onCaptured)
        onCaptured(image);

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
