// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>

// Screen pixels through Qt, shared by every platform: rect in device pixels of the virtual
// desktop, pieced together from the screens it meets. Parts outside every screen come out
// black; null when nothing of rect is on a screen or the platform gives no pixels.
QImage GrabScreenPixels(const QRect& rect);

// The primary screen's rectangle in device pixels; empty without a screen.
QRect PrimaryScreenDeviceRect();
