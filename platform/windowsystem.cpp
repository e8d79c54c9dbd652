// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/windowsystem.h"

#include "platform/windowsystem_platform.h"

#include <QGuiApplication>

namespace {

IWindowSystem* g_standIn = nullptr;

SessionFacts CurrentSession()
{
    return {QGuiApplication::platformName(), qEnvironmentVariable("ORVICAP_WINDOW_SYSTEM"),
            qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("XDG_SESSION_TYPE")};
}

} // namespace

WindowSystemKind ChooseWindowSystem(const SessionFacts& facts)
{
    const QString override = facts.override.trimmed().toLower();
    if (override == QLatin1String("wayland"))
        return WindowSystemKind::Wayland;
    if (override == QLatin1String("x11"))
        return WindowSystemKind::Native;
    if (facts.platformName.startsWith(QLatin1String("wayland")))
        return WindowSystemKind::Wayland;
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

void SetWindowSystemForTesting(IWindowSystem* standIn)
{
    g_standIn = standIn;
}

std::optional<QRect> ForegroundWindowFrame()
{
    return WindowSystem().ForegroundWindowFrame();
}
