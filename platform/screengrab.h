// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>
#include <QtGlobal>

class QScreen;

// Screen pixels through Qt, shared by every platform: rect in device pixels of the virtual
// desktop, pieced together from the screens it meets. Parts outside every screen come out
// black; null when nothing of rect is on a screen or the platform gives no pixels.
QImage GrabScreenPixels(const QRect& rect);

// A screen's rectangle in device pixels of the virtual desktop (Qt scales only its size).
QRect ScreenDeviceRect(const QScreen& screen);

// The primary screen's rectangle in device pixels; empty without a screen.
QRect PrimaryScreenDeviceRect();

// A rectangle another program reports (a window's frame, a compositor's tree), taken from wide
// integers so that no value overflows, and cut to bounds, the desktop it lies on: what lies
// beyond is not captured, and no size from outside decides how much is allocated. Empty when
// nothing of it lies within bounds.
QRect BoundedRect(qint64 x, qint64 y, qint64 width, qint64 height, const QRect& bounds);

// A coordinate another program sends as a number (JSON), in whole pixels, within a range where
// the sums of BoundedRect's callers cannot overflow.
qint64 ReportedPixels(double value);
