// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <vector>

class QPainter;

// One freehand mark: the mouse positions from press to release, in the canvas's display
// coordinates. It has no pen of its own and draws with the painter's.
class CStroke {
public:
    std::vector<QPoint> m_points;

    // Draws the connected line through the points; a single point draws nothing.
    void Draw(QPainter& painter) const;

    // The same line with every x multiplied by sx and every y by sy, each product truncated
    // toward zero; the pen stays as it is.
    void DrawScaled(QPainter& painter, float sx, float sy) const;

    // One coordinate scaled: the product in double precision, truncated toward zero.
    static int ScaleCoordinate(int value, float factor);
    static QPoint ScalePoint(const QPoint& point, float sx, float sy);
};
