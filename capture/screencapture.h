// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>
#include <functional>
#include <string>

class QWidget;

// The area a capture copies: the active window's outer rectangle (frame and title bar
// included) for a window capture, or when there is none, and for a screen capture, the whole
// primary screen. Device pixels; empty when there is no screen at all.
QRect CaptureSourceRect(bool foregroundWindow);

// Copies the capture source's pixels into a new Format_RGB32 image of exactly its size; a null
// image and a message in error when there is nothing to copy from. Where the desktop takes the
// picture itself (the portal), it decides what the source is, and note may say what it took in
// place of what was asked.
QImage GrabCaptureSource(bool foregroundWindow, std::string* error, std::string* note = nullptr);

// The capture sequence of the main dialog: get it out of the way so the window behind becomes
// active (minimise it, or hide it where a window cannot restore itself), wait one second without
// handling input, copy the pixels, hand them to onCaptured, and bring the dialog back (where it
// was, when the window system lets us place it). Returns the capture; on failure a null image,
// onCaptured is not called, and error says why. note: as for GrabCaptureSource. delaySeconds
// more are counted down on the screen, in a small window gone again before the pause; Escape
// or a click on it gives the capture up: a null image, with cancelled set and no error.
QImage CaptureWithDialogHidden(QWidget& dialog, bool foregroundWindow,
                               const std::function<void(const QImage&)>& onCaptured,
                               std::string* error, std::string* note = nullptr,
                               int delaySeconds = 0, bool* cancelled = nullptr);

// The same sequence for an area: after the pause the whole desktop is taken, frozen, and the
// user drags the rectangle to keep over it (SelectDesktopArea). A null image when the user gave
// up, during the countdown or the choice (cancelled), or the desktop could not be taken (error).
QImage CaptureAreaWithDialogHidden(QWidget& dialog,
                                   const std::function<void(const QImage&)>& onCaptured,
                                   std::string* error, bool* cancelled, int delaySeconds = 0);

// The rectangle area of the desktop, in its device pixels (as CaptureDesktop gives them), for a
// script; null with a message when the area is empty or reaches beyond the desktop.
QImage GrabDesktopArea(const QRect& area, std::string* error);

// The delays a capture may wait before it gets on with it, in seconds.
inline constexpr int kCaptureDelays[] = {0, 3, 5, 10};
