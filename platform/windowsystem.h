// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>
#include <optional>

// What the capture needs from the desktop: the active window's outer rectangle and the screen's
// pixels. Coordinates are device pixels in the root window's (virtual desktop's) coordinates.
class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;

    // The window the desktop reports as active, with its frame and title bar; nullopt when there
    // is no window manager, no active window, or no way to ask.
    virtual std::optional<QRect> ForegroundWindowFrame() = 0;

    // The primary screen's rectangle; empty when there is no screen.
    virtual QRect PrimaryScreenRect() = 0;

    // A copy of the screen's pixels inside rect, exactly rect's size, Format_RGB32; null when the
    // pixels cannot be had.
    virtual QImage GrabScreenRect(const QRect& rect) = 0;
};

// The window system in use: the platform's own, unless a test has installed a stand-in.
IWindowSystem& WindowSystem();

// Installs a stand-in (not owned); nullptr goes back to the platform's own.
void SetWindowSystemForTesting(IWindowSystem* standIn);

// Shorthand for WindowSystem().ForegroundWindowFrame().
std::optional<QRect> ForegroundWindowFrame();
