// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include "platform/windowsystem.h"

#include <QByteArray>
#include <QRect>
#include <QString>
#include <string>

// The focused window of an i3-IPC compositor (sway), from its tree.
struct FocusedWindow {
    enum Kind {
        Window,   // frame holds its outer rectangle, borders and title bar included
        NoWindow, // the compositor answered, and no window has the focus
        CannotAsk // no compositor socket, or no usable answer
    };
    Kind kind = CannotAsk;
    QRect frame; // layout (logical) coordinates
    WindowFacts facts;
};

// Asks the compositor at socketPath (SWAYSOCK, I3SOCK) for its tree, waiting at most two
// seconds. The frame is cut to desktop, the rectangle of every output.
FocusedWindow AskFocusedWindow(const QString& socketPath, const QRect& desktop);

// The focused window in a tree as the compositor's GET_TREE gives it (JSON), its frame cut to
// desktop; a window wholly outside it is no window to capture.
FocusedWindow FocusedWindowInTree(const QByteArray& tree, const QRect& desktop);

// The compositor's version as it gives it ("1.7"); empty without an answer within two seconds.
std::string AskCompositorVersion(const QString& socketPath);

// The compositor's socket from the environment; empty when there is none.
QString I3IpcSocketPath();
