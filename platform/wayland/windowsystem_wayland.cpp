// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/screengrab.h"
#include "platform/wayland/kwinscreenshot.h"
#include "platform/wayland/kwinscript.h"
#include "platform/wayland/portalscreenshot.h"
#include "platform/wayland/swayipc.h"
#include "platform/wayland/waylandcrop.h"
#include "platform/windowsystem_platform.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace {

// The desktop in the logical coordinates Qt and the compositor share: every output's rectangle.
QRect DesktopRect()
{
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    return desktop;
}

// The most pixels a picture of the whole desktop may hold: every output at the highest scale of
// any, and room for a compositor that renders at more than the scale it tells Qt.
QSize LargestDesktopPicture()
{
    qreal ratio = 1;
    for (const QScreen* screen : QGuiApplication::screens())
        ratio = std::max(ratio, screen->devicePixelRatio());
    const int factor = 2 * int(std::ceil(ratio));
    return DesktopRect().size() * factor;
}

QRect PrimaryOutputRect()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

qreal PrimaryRatio()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QRect Scaled(const QRect& rect, qreal ratio)
{
    return QRect(qRound(rect.x() * ratio), qRound(rect.y() * ratio), qRound(rect.width() * ratio),
                 qRound(rect.height() * ratio));
}

// The compositor's own word on the focused window: sway (and other i3-IPC compositors) over
// its socket, KWin through a script; GNOME tells an unsandboxed program nothing.
FocusedWindow AskFocusedWindowOfDesktop()
{
    const QString i3 = I3IpcSocketPath();
    if (!i3.isEmpty())
        return AskFocusedWindow(i3, DesktopRect());
    return AskKWinActiveWindow(DesktopRect());
}

// KWin and GNOME Shell name their version on the session bus.
std::string AskShellOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return {};
    constexpr int kLimitMs = 2000;
    if (bus.interface()->isServiceRegistered(QStringLiteral("org.kde.KWin"))) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"), QStringLiteral("org.kde.KWin"),
            QStringLiteral("supportInformation"));
        const QDBusReply<QString> info = bus.call(call, QDBus::Block, kLimitMs);
        const QRegularExpressionMatch version =
            QRegularExpression(QStringLiteral("^KWin version: *(\\S+)"),
                               QRegularExpression::MultilineOption)
                .match(info.isValid() ? info.value() : QString());
        return version.hasMatch() ? "KWin " + version.captured(1).toStdString() : "KWin";
    }
    if (bus.interface()->isServiceRegistered(QStringLiteral("org.gnome.Shell"))) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call.setArguments({QStringLiteral("org.gnome.Shell"), QStringLiteral("ShellVersion")});
        const QDBusReply<QDBusVariant> version = bus.call(call, QDBus::Block, kLimitMs);
        return version.isValid()
                   ? "GNOME Shell " + version.value().variant().toString().toStdString()
                   : "GNOME Shell";
    }
    return {};
}

// A Wayland compositor shows its pixels to no client: the desktop portal takes the picture, of
// every output at once, and the capture keeps the part it wants.
class CWaylandWindowSystem final : public IWindowSystem {
public:
    std::optional<QRect> ForegroundWindowFrame() override
    {
        const FocusedWindow focused = AskFocusedWindowOfDesktop();
        if (focused.kind != FocusedWindow::Window)
            return std::nullopt;
        m_lastForeground = focused.facts;
        return Scaled(focused.frame, PrimaryRatio());
    }

    QRect PrimaryScreenRect() override { return PrimaryScreenDeviceRect(); }

    std::string ShellName() override
    {
        if (const QString i3 = I3IpcSocketPath(); !i3.isEmpty()) {
            const std::string version = AskCompositorVersion(i3);
            const char* name = qEnvironmentVariableIsSet("SWAYSOCK") ? "sway" : "i3";
            return version.empty() ? name : std::string(name) + " " + version;
        }
        return AskShellOnBus();
    }

    QImage GrabScreenRect(const QRect& rect) override
    {
        const qreal ratio = PrimaryRatio();
        const QRect logical(qRound(rect.x() / ratio), qRound(rect.y() / ratio),
                            qRound(rect.width() / ratio), qRound(rect.height() / ratio));
        return CaptureArea(logical).image;
    }

    std::optional<DesktopCapture> Capture(bool foregroundWindow) override
    {
        if (!foregroundWindow)
            return CaptureArea(PrimaryOutputRect());

        const FocusedWindow focused = AskFocusedWindowOfDesktop();
        if (focused.kind == FocusedWindow::Window) {
            DesktopCapture window = CaptureArea(focused.frame);
            if (!window.image.isNull())
                m_lastForeground = focused.facts;
            return window;
        }
        if (focused.kind == FocusedWindow::NoWindow)
            return CaptureArea(PrimaryOutputRect());

        // Nothing tells us where the window is: the desktop's own chooser lets the user pick it.
        PortalPicture chosen = RequestPortalScreenshot(true, LargestDesktopPicture());
        if (chosen.outcome != PortalPicture::Refused)
            return DesktopCapture{std::move(chosen.image), std::move(chosen.error), {}};
        DesktopCapture screen = CaptureArea(PrimaryOutputRect());
        if (!screen.image.isNull())
            screen.note = "This desktop lets no window be chosen: the primary screen was "
                          "captured.";
        return screen;
    }

    // The picture of every output (KWin's or the portal's) is the desktop: its pixels are the
    // device pixels, each output at the scale the compositor drew it.
    DesktopPicture CaptureDesktop() override
    {
        DesktopPicture desktop;
        const QRect logical = DesktopRect();
        if (logical.isEmpty()) {
            desktop.error = "There is no screen to capture.";
            return desktop;
        }
        QImage picture = WholeDesktopImage(desktop.error);
        if (picture.isNull())
            return desktop;
        desktop.image = picture.format() == QImage::Format_RGB32
                            ? std::move(picture)
                            : picture.convertToFormat(QImage::Format_RGB32);
        const double sx = double(desktop.image.width()) / logical.width();
        const double sy = double(desktop.image.height()) / logical.height();
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect g = screen->geometry().translated(-logical.topLeft());
            const QPoint topLeft(qRound(g.x() * sx), qRound(g.y() * sy));
            const QPoint end(qRound((g.x() + g.width()) * sx), qRound((g.y() + g.height()) * sy));
            desktop.monitors.append(
                {screen, QRect(topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y()))});
        }
        return desktop;
    }

    bool CanRestoreMinimized() override { return false; }

private:
    // The whole desktop: from KWin itself where it grants us its screenshots (no file, no
    // Pictures folder), from the desktop portal elsewhere.
    static QImage WholeDesktopImage(std::string& error)
    {
        const QSize largest = LargestDesktopPicture();
        KWinPicture kwin = RequestKWinWorkspace(largest);
        if (!kwin.image.isNull())
            return std::move(kwin.image);
        PortalPicture picture = RequestPortalScreenshot(false, largest);
        if (picture.image.isNull())
            error = std::move(picture.error);
        return std::move(picture.image);
    }

    static DesktopCapture CaptureArea(const QRect& area)
    {
        DesktopCapture capture;
        if (area.isEmpty()) {
            capture.error = "There is no screen to capture.";
            return capture;
        }
        const QImage desktop = WholeDesktopImage(capture.error);
        if (desktop.isNull())
            return capture;
        capture.image = CropDesktopPicture(desktop, DesktopRect(), area);
        if (capture.image.isNull())
            capture.error = "The screen could not be captured: the desktop's picture does not "
                            "show the area to capture.";
        return capture;
    }
};

} // namespace

IWindowSystem& WaylandWindowSystem()
{
    static CWaylandWindowSystem system;
    return system;
}
