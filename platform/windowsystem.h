// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QScreen;

// A capture the desktop makes in one step: the picture, or why there is none; and a note for
// the status line when it holds something else than was asked for.
struct DesktopCapture {
    QImage image;
    std::string error;
    std::string note;
};

// The whole desktop, frozen: every monitor in one picture, in the desktop's device pixels (the
// root window's on X11, those of the desktop's own picture of all outputs on Wayland), and where
// each of Qt's screens lies in it. A null image and error when it cannot be had.
struct DesktopPicture {
    struct Monitor {
        QScreen* screen = nullptr;
        QRect device;
    };
    QImage image;
    QList<Monitor> monitors;
    std::string error;
};

// What the desktop says of a window: its title, the process that shows it, and on Wayland its
// application id. Empty (0) where it says nothing.
struct WindowFacts {
    std::string title;
    qint64 pid = 0;
    std::string appId;
};

// A key watched for as long as this lives.
class CKeyWatch {
public:
    virtual ~CKeyWatch() = default;
};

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

    // Desktops that hand out pixels only through a request of their own (the desktop portal)
    // capture here, window (foregroundWindow) or primary screen; nullopt: the capture copies
    // GrabScreenRect of the rectangles above.
    virtual std::optional<DesktopCapture> Capture(bool foregroundWindow)
    {
        (void)foregroundWindow;
        return std::nullopt;
    }

    // Called while the capture pauses before it grabs: whatever makes the grab that follows as
    // quick as a later one is done here. Takes no picture that is kept.
    virtual void PrepareCapture() {}
    // The picture of the whole desktop an area is chosen from and cut out of. By default the
    // bounding rectangle of Qt's screens, through GrabScreenRect.
    virtual DesktopPicture CaptureDesktop();

    // The window that the last ForegroundWindowFrame or window Capture found, as the desktop
    // describes it; nullopt when none was found since ForgetForegroundWindow.
    std::optional<WindowFacts> LastForegroundWindow() const { return m_lastForeground; }
    void ForgetForegroundWindow() { m_lastForeground.reset(); }
    // The compositor or window manager, with its version where it gives one ("sway 1.7");
    // empty where it says nothing.
    virtual std::string ShellName() { return {}; }
    // Whether a window of ours can bring itself back from minimised. Where it cannot (Wayland),
    // the capture hides the window instead.
    virtual bool CanRestoreMinimized() { return true; }

    // Calls onEscape whenever Escape is pressed, wherever the focus is and without taking it,
    // while the watch returned lives; nullptr where the desktop gives no window such a key.
    virtual std::unique_ptr<CKeyWatch> WatchEscapeKey(std::function<void()> onEscape)
    {
        (void)onEscape;
        return nullptr;
    }

protected:
    std::optional<WindowFacts> m_lastForeground;
};

// The window system in use: the one the session asks for (X11 or Wayland, see
// windowsystem_platform.h), unless a test has installed a stand-in.
IWindowSystem& WindowSystem();

// Installs a stand-in (not owned); nullptr goes back to the platform's own.
void SetWindowSystemForTesting(IWindowSystem* standIn);

// Shorthand for WindowSystem().ForegroundWindowFrame().
std::optional<QRect> ForegroundWindowFrame();
