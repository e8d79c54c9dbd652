// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/windowsystem.h"

#include "platform/screengrab.h"
#include "platform/windowsystem_platform.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

IWindowSystem* g_standIn = nullptr;

SessionFacts CurrentSession()
{
    return {QGuiApplication::platformName(), qEnvironmentVariable("ORVICAP_WINDOW_SYSTEM"),
            qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("XDG_SESSION_TYPE")};
}

} // namespace

// The override is tested first, ignoring case and surrounding spaces; a value other than the two
// known ones falls through to detection.
WindowSystemKind ChooseWindowSystem(const SessionFacts& facts)
{
    const QString override = facts.override.trimmed().toLower();
    if (override == QLatin1String("wayland"))
        return WindowSystemKind::Wayland;
    if (override == QLatin1String("x11"))
        return WindowSystemKind::Native;
    if (facts.platformName.startsWith(QLatin1String("wayland")))
        return WindowSystemKind::Wayland;
    // An X11 program inside a Wayland session runs through XWayland, so xcb alone does not prove
    // an X11 session.
    if (facts.platformName == QLatin1String("xcb") &&
        (!facts.waylandDisplay.isEmpty() ||
         facts.sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0))
        return WindowSystemKind::Wayland;
    return WindowSystemKind::Native;
}

IWindowSystem& WindowSystem()
{
    if (g_standIn)
        return *g_standIn;
    // The session does not change under a running program: decided once.
    static IWindowSystem& chosen = ChooseWindowSystem(CurrentSession()) == WindowSystemKind::Wayland
                                       ? WaylandWindowSystem()
                                       : PlatformWindowSystem();
    return chosen;
}

// Only the pointer is kept: the object must outlive its use here, and null brings back the
// session's own window system.
void SetWindowSystemForTesting(IWindowSystem* standIn)
{
    g_standIn = standIn;
}

std::optional<QRect> ForegroundWindowFrame()
{
    return WindowSystem().ForegroundWindowFrame();
}

DesktopPicture IWindowSystem::CaptureDesktop()
{
    DesktopPicture desktop;
    QRect bounds;
    for (QScreen* screen : QGuiApplication::screens()) {
        desktop.monitors.append({screen, ScreenDeviceRect(*screen)});
        bounds |= desktop.monitors.back().device;
    }
    if (bounds.isEmpty()) {
        desktop.error = "There is no screen to capture.";
        return desktop;
    }
    desktop.image = GrabScreenRect(bounds);
    // A picture of another size counts as a failure too, since the monitor rectangles are measured
    // in the pixels of bounds and would point at the wrong places.
    if (desktop.image.isNull() || desktop.image.size() != bounds.size()) {
        desktop.image = {};
        desktop.error = "The screen could not be captured: the display gives no access to its "
                        "pixels.";
        return desktop;
    }
    // The picture's corner is the desktop's origin.
    for (DesktopPicture::Monitor& monitor : desktop.monitors)
        monitor.device.translate(-bounds.topLeft());
    return desktop;
}
