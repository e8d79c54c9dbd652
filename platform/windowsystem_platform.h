// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include "platform/windowsystem.h"

#include <QString>

// The desktop's native implementation: X11 on Linux and other Unix systems, a generic one
// elsewhere (one source file per platform, chosen by CMake).
IWindowSystem& PlatformWindowSystem();

// The Wayland implementation, through the desktop portal; only where CMake builds it.
IWindowSystem& WaylandWindowSystem();

enum class WindowSystemKind { Native, Wayland };

// What the session asks for, from the Qt platform in use and the environment:
// ORVICAP_WINDOW_SYSTEM ("x11" or "wayland") when set, else Wayland on the wayland platform, and
// on xcb inside a Wayland session (WAYLAND_DISPLAY or XDG_SESSION_TYPE=wayland), where the X
// server is XWayland and sees none of the native windows.
struct SessionFacts {
    QString platformName;
    QString override;
    QString waylandDisplay;
    QString sessionType;
};
WindowSystemKind ChooseWindowSystem(const SessionFacts& facts);
