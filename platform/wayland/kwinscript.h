// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include "platform/wayland/swayipc.h"

// The active window of KWin (KDE Plasma), with its frame and title bar, in logical coordinates:
// a KWin script loaded for the moment reads workspace.activeClient and calls back over the
// session bus. The frame is cut to desktop, the rectangle of every output. CannotAsk where there
// is no KWin on the bus or no answer within two seconds.
FocusedWindow AskKWinActiveWindow(const QRect& desktop);
