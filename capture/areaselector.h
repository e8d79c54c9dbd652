// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

struct DesktopPicture;

// The rectangle the user drags over the frozen desktop, in its device pixels: from where the
// button went down to where the pointer is, both moved together by the arrow keys while the
// button is held. Always within bounds.
class CAreaSelection {
public:
    explicit CAreaSelection(const QRect& bounds) : m_bounds(bounds) {}

    void Press(QPoint device);
    void Move(QPoint device);
    // Moves the whole rectangle while the button is held; it stops at the desktop's edges.
    void Nudge(int dx, int dy);
    // Ends the drag; the rectangle stays.
    void Release() { m_dragging = false; }

    bool IsDragging() const { return m_dragging; }
    // Empty before the first press and while the drag has no width or height.
    QRect Rect() const;
    // The rectangle's size as it is shown beside it: "640 × 480".
    QString SizeText() const { return SizeText(Rect().size()); }
    static QString SizeText(const QSize& size);

private:
    QPoint Clamped(QPoint p) const;

    QRect m_bounds;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_anchor;
    QPoint m_pointer;
    QPoint m_offset; // what the keys moved
};

// Shows the desktop's picture, frozen and dimmed, one window per monitor at its own scale, and
// lets the user drag a rectangle over it: the release or Enter takes it, Escape or a right click
// gives up (nullopt). The rectangle is in the picture's device pixels and may span monitors.
std::optional<QRect> SelectDesktopArea(const DesktopPicture& desktop);
