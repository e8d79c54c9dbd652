// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QSize>
#include <chrono>
#include <string>

// KWin's own screenshot interface (org.kde.KWin.ScreenShot2): the whole workspace, every output
// at its native resolution, in raw pixels through a pipe, with no file written anywhere. KWin
// answers only a program whose installed desktop entry grants it the interface
// (X-KDE-DBUS-Restricted-Interfaces) and names its executable's path in Exec=.
struct KWinPicture {
    QImage image;       // Format_RGB32; null when KWin gave none
    std::string reason; // why not, for the log
};

// Asks KWin for the workspace; a picture larger than largest, or no answer within limit, gives
// none. Null at once where KWin has refused this program before in this run.
KWinPicture RequestKWinWorkspace(const QSize& largest,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10));
