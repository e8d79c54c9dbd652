// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "capture/annotation.h"

#include <QPainter>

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
    m_drawing = false;
}

bool CAnnotation::BeginStroke(const QPoint& point)
{
    if (!HasImage())
        return false;
    m_strokes.emplace_back();
    m_strokes.back().m_points.push_back(point);
    m_ptLast = point;
    m_drawing = true;
    return true;
}

std::optional<QLine> CAnnotation::AddPoint(const QPoint& point)
{
    if (!HasImage() || !m_drawing)
        return std::nullopt;
    m_strokes.back().m_points.push_back(point);
    const QLine segment(m_ptLast, point);
    m_ptLast = point;
    return segment;
}

std::optional<QLine> CAnnotation::EndStroke(const QPoint& point)
{
    if (!HasImage() || !m_drawing)
        return std::nullopt;
    const QLine segment(m_ptLast, point);
    m_strokes.back().m_points.push_back(point);
    m_ptLast = point;
    m_drawing = false;
    return segment;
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
