// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "capture/strokepixels.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A segment whose own image would be larger than this (a mouse move of over a thousand pixels
// of the picture each way) costs more to find here, on every move, than to stroke once when the
// picture is composed.
constexpr qint64 kMaxKeptPixels = qint64(1) << 20;

} // namespace

bool CStrokePixels::Near(const QPoint& p)
{
    return std::abs(qint64(p.x())) < kNear && std::abs(qint64(p.y())) < kNear;
}

void CStrokePixels::Add(const QPoint& from, const QPoint& to, const QPen& pen, const QSize& picture,
                        QImage& scratch)
{
    const auto first = static_cast<uint32_t>(m_runs.size());
    Segment& segment = m_segments.emplace_back(Segment{from, to, first, first, true});

    // As far as the pen reaches, within the picture.
    const qint64 reach = Reach(pen);
    const qint64 left = std::max<qint64>(0, qint64(std::min(from.x(), to.x())) - reach);
    const qint64 top = std::max<qint64>(0, qint64(std::min(from.y(), to.y())) - reach);
    const qint64 right =
        std::min<qint64>(picture.width(), qint64(std::max(from.x(), to.x())) + reach + 1);
    const qint64 bottom =
        std::min<qint64>(picture.height(), qint64(std::max(from.y(), to.y())) + reach + 1);
    if (Near(from) && Near(to) && (left >= right || top >= bottom))
        return; // nothing of it on the picture
    if (!Near(from) || !Near(to) || (right - left) * (bottom - top) > kMaxKeptPixels) {
        segment.kept = false;
        return;
    }
    const int width = int(right - left), height = int(bottom - top);
    if (scratch.format() != QImage::Format_Alpha8 || scratch.width() < width ||
        scratch.height() < height) {
        // Grown to hold this segment and the earlier ones, within the limit of one.
        QSize grown(std::max(width, scratch.width()), std::max(height, scratch.height()));
        if (qint64(grown.width()) * grown.height() > kMaxKeptPixels)
            grown = QSize(width, height);
        scratch = QImage(grown, QImage::Format_Alpha8);
    }
    if (scratch.isNull()) {
        segment.kept = false;
        return;
    }
    QImage area(scratch.bits(), width, height, scratch.bytesPerLine(), QImage::Format_Alpha8);
    for (int y = 0; y < height; ++y)
        std::memset(area.scanLine(y), 0, size_t(width));
    {
        QPainter painter(&area);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(pen);
        painter.translate(-double(left), -double(top));
        painter.drawLine(from, to);
    }

    for (int y = 0; y < height; ++y) {
        const uchar* row = area.constScanLine(y);
        const uchar* end = row + width;
        for (const uchar* p = row; p < end;) {
            p = std::find_if(p, end, [](uchar a) { return a != 0; });
            if (p == end)
                break;
            const uchar* stop = std::find(p, end, uchar(0));
            m_runs.push_back(Run{int(top) + y, int(left + (p - row)), int(left + (stop - row))});
            p = stop;
        }
    }
    segment.last = static_cast<uint32_t>(m_runs.size());
}
