// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "capture/stroke.h"

#include <QPainter>
#include <cmath>
#include <limits>

namespace {

// Successive segments from the current position, each point the next one's start.
template <typename Map>
void DrawSegments(QPainter& painter, const std::vector<QPoint>& points, Map map)
{
    if (points.empty())
        return;
    QPoint current = map(points.front());
    for (size_t i = 1; i < points.size(); ++i) {
        const QPoint next = map(points[i]);
        painter.drawLine(current, next);
        current = next;
    }
}

} // namespace

void CStroke::Draw(QPainter& painter) const
{
    DrawSegments(painter, m_points, [](const QPoint& p) { return p; });
}

void CStroke::DrawScaled(QPainter& painter, float sx, float sy) const
{
    DrawSegments(painter, m_points, [sx, sy](const QPoint& p) { return ScalePoint(p, sx, sy); });
}

int CStroke::ScaleCoordinate(int value, float factor)
{
    const double product = static_cast<double>(value) * static_cast<double>(factor);
    // A factor from an empty display side is infinite; saturate rather than convert out of range.
    if (std::isnan(product))
        return 0;
    if (product >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (product <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(product);
}

QPoint CStroke::ScalePoint(const QPoint& point, float sx, float sy)
{
    return QPoint(ScaleCoordinate(point.x(), sx), ScaleCoordinate(point.y(), sy));
}
