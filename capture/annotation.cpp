// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "capture/annotation.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace {

// How far beyond a segment's ends the pen's pixels can lie: half its width for the round caps,
// with room for the rasteriser's rounding.
int PenReach()
{
    return CAnnotation::Pen().width() + 1;
}

} // namespace

QPen CAnnotation::Pen()
{
    return QPen(QColor(255, 0, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QSize CAnnotation::ComputeDisplaySize(const QSize& image, const QSize& client)
{
    const int w = image.width(), h = image.height();
    const int cw = client.width(), ch = client.height();
    if (w < cw && h < ch)
        return image; // never enlarged
    const float rx = static_cast<float>(static_cast<double>(w) / cw);
    const float ry = static_cast<float>(static_cast<double>(h) / ch);
    if (ry > rx)
        return QSize(static_cast<int>(static_cast<double>(ch) * w / h), ch);
    return QSize(cw, static_cast<int>(static_cast<double>(cw) * h / w));
}

std::pair<float, float> CAnnotation::ComposeFactors(const QSize& image, const QSize& display)
{
    const float dw = static_cast<float>(display.width());
    const float dh = static_cast<float>(display.height());
    return {static_cast<float>(image.width() / static_cast<double>(dw)),
            static_cast<float>(image.height() / static_cast<double>(dh))};
}

void CAnnotation::SetImage(const QImage* image, const QSize& clientSize)
{
    m_image = image ? *image : QImage();
    m_displaySize = HasImage() ? ComputeDisplaySize(m_image.size(), clientSize) : QSize();
    m_strokes.clear();
    m_bounds.clear();
    m_drawing = false;
}

bool CAnnotation::BeginStroke(const QPoint& point)
{
    if (!HasImage())
        return false;
    m_strokes.emplace_back();
    m_bounds.emplace_back(point, point);
    Append(point);
    m_ptLast = point;
    m_drawing = true;
    return true;
}

std::optional<QLine> CAnnotation::AddPoint(const QPoint& point)
{
    if (!HasImage() || !m_drawing)
        return std::nullopt;
    Append(point);
    const QLine segment(m_ptLast, point);
    m_ptLast = point;
    return segment;
}

std::optional<QLine> CAnnotation::EndStroke(const QPoint& point)
{
    if (!HasImage() || !m_drawing)
        return std::nullopt;
    const QLine segment(m_ptLast, point);
    Append(point);
    m_ptLast = point;
    m_drawing = false;
    return segment;
}

void CAnnotation::Append(const QPoint& point)
{
    m_strokes.back().m_points.push_back(point);
    QRect& bounds = m_bounds.back();
    bounds.setLeft(std::min(bounds.left(), point.x()));
    bounds.setTop(std::min(bounds.top(), point.y()));
    bounds.setRight(std::max(bounds.right(), point.x()));
    bounds.setBottom(std::max(bounds.bottom(), point.y()));
}

void CAnnotation::PaintImage(QPainter& painter) const
{
    if (!HasImage())
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(QPoint(0, 0), m_displaySize), m_image, m_image.rect());
    painter.restore();
}

void CAnnotation::PaintStrokes(QPainter& painter, size_t first, size_t last,
                               const QRect& area) const
{
    last = std::min(last, m_strokes.size());
    if (!HasImage() || first >= last)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Pen());
    const int reach = PenReach();
    const QRect near = area.adjusted(-reach, -reach, reach, reach);
    for (size_t s = first; s < last; ++s) {
        if (!m_bounds[s].intersects(near))
            continue;
        // Segment by segment, as Draw does; all in the one opaque pen, so the order is free.
        const std::vector<QPoint>& points = m_strokes[s].m_points;
        for (size_t i = 1; i < points.size(); ++i) {
            const QPoint a = points[i - 1], b = points[i];
            if (std::max(a.x(), b.x()) >= near.left() && std::min(a.x(), b.x()) <= near.right() &&
                std::max(a.y(), b.y()) >= near.top() && std::min(a.y(), b.y()) <= near.bottom())
                painter.drawLine(a, b);
        }
    }
    painter.restore();
}

void CAnnotation::Paint(QPainter& painter) const
{
    if (!HasImage())
        return;
    painter.save();
    // Nearest-pixel stretching and aliased lines, as the screen's plain drawing does.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(QRect(QPoint(0, 0), m_displaySize), m_image, m_image.rect());
    painter.setPen(Pen());
    for (const CStroke& stroke : m_strokes)
        stroke.Draw(painter);
    painter.restore();
}

QImage CAnnotation::Compose() const
{
    if (!HasImage())
        return {};
    QImage composed(m_image.size(), QImage::Format_RGB32);
    if (composed.isNull())
        return {};
    QPainter painter(&composed);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, m_image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const auto [sx, sy] = ComposeFactors(m_image.size(), m_displaySize);
    painter.setPen(Pen());
    for (const CStroke& stroke : m_strokes)
        stroke.DrawScaled(painter, sx, sy);
    painter.end();
    return composed;
}

CComposedRows::CComposedRows(const CAnnotation& canvas) : m_image(canvas.Image())
{
    if (!canvas.HasImage())
        return;
    const auto [sx, sy] = CAnnotation::ComposeFactors(m_image.size(), canvas.DisplaySize());
    const int reach = PenReach();
    // Far outside the picture the rasteriser's own clipping may depend on where the band starts;
    // such strokes are composed in one piece.
    constexpr int kNear = 1 << 20;
    for (const CStroke& stroke : canvas.Strokes()) {
        const std::vector<QPoint>& points = stroke.m_points;
        for (size_t i = 1; i < points.size(); ++i) {
            const QPoint a = CStroke::ScalePoint(points[i - 1], sx, sy);
            const QPoint b = CStroke::ScalePoint(points[i], sx, sy);
            for (const QPoint& p : {a, b})
                m_banded =
                    m_banded && std::abs(qint64(p.x())) < kNear && std::abs(qint64(p.y())) < kNear;
            m_segments.push_back(Segment{a, b, qint64(std::min(a.y(), b.y())) - reach,
                                         qint64(std::max(a.y(), b.y())) + reach});
        }
    }
}

QImage CComposedRows::Rows(int y, int count, QImage& scratch) const
{
    return Band(y, count, false, &scratch);
}

QImage CComposedRows::Whole() const
{
    return Band(0, m_image.height(), true, nullptr);
}

QImage CComposedRows::Band(int y, int count, bool everySegment, QImage* scratch) const
{
    if (m_image.isNull() || y < 0 || count <= 0 || y + count > m_image.height())
        return {};
    const auto reaches = [=](const Segment& s) {
        return everySegment || (s.top < y + count && s.bottom >= y);
    };
    const bool touched = std::any_of(m_segments.begin(), m_segments.end(), reaches);
    if (!touched && m_image.format() == QImage::Format_RGB32)
        return QImage(m_image.constBits() + qsizetype(y) * m_image.bytesPerLine(), m_image.width(),
                      count, m_image.bytesPerLine(), QImage::Format_RGB32);

    // What Compose does, for these rows only, in the caller's scratch when it is large enough:
    // fresh pages for every band would cost more than the copy.
    QImage band;
    if (scratch) {
        if (scratch->width() != m_image.width() || scratch->height() < count)
            *scratch = QImage(m_image.width(), count, QImage::Format_RGB32);
        if (!scratch->isNull())
            band = QImage(scratch->bits(), m_image.width(), count, scratch->bytesPerLine(),
                          QImage::Format_RGB32);
    } else {
        band = QImage(m_image.width(), count, QImage::Format_RGB32);
    }
    if (band.isNull())
        return {};
    QPainter painter(&band);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), m_image, QRect(0, y, m_image.width(), count));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(CAnnotation::Pen());
    const QPoint shift(0, y);
    for (const Segment& segment : m_segments)
        if (reaches(segment))
            painter.drawLine(segment.from - shift, segment.to - shift);
    painter.end();
    return band;
}
