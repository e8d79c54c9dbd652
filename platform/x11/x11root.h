// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <cstdlib>
#include <memory>
#include <optional>
#include <xcb/xcb.h>

// The X server's own view of the desktop, asked through the connection Qt holds. Rectangles are
// in the root window's coordinates, which are device pixels whatever Qt's scale factor.

// A reply of xcb, freed with free() as xcb asks.
struct CXcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, CXcbFree>;

struct CMonitors {
    QRect primary;    // the monitor RandR marks primary, else the first it lists
    QList<QRect> all; // every active monitor, the primary among them
};

// The active RandR monitors; nullopt when the server has no RandR 1.5 or lists none.
std::optional<CMonitors> RandrMonitors(xcb_connection_t* c, xcb_window_t root);

// Whether the root window's pixels arrive as 32-bit words 0x..RRGGBB in this host's byte order,
// the layout of QImage::Format_RGB32.
bool RootIsXrgb32(xcb_connection_t* c, const xcb_screen_t* screen);

// The root window's pixels inside rect, exactly rect's size, Format_RGB32 (the root must be
// RootIsXrgb32). The image holds the server's pixels where they were delivered: in a kept
// MIT-SHM segment, or in the reply of a plain GetImage where the server offers no MIT-SHM.
// What lies outside the root window, or outside every one of monitors when there are any, is
// black. Null when nothing of rect is on the root window or the server gives no pixels.
QImage GrabRootWindow(xcb_connection_t* c, const xcb_screen_t* screen, const QRect& rect,
                      const QList<QRect>& monitors);

// Readies the next GrabRootWindow: a segment the size of the whole root window is attached and
// filled once, so that the grab that follows pays for no fresh memory on either side (the first
// grab of a run into new pages costs ten times a later one at 4K). Without MIT-SHM, nothing.
void PrepareRootGrab(xcb_connection_t* c, const xcb_screen_t* screen);
