// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "capture/annotation.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

int PenReach()
{
    return CStrokePixels::Reach(CAnnotation::Pen());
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

QRect CAnnotation::RedactionArea(const QPoint& from, const QPoint& to, const QSize& image,
                                 const QSize& display)
{
    const auto [sx, sy] = ComposeFactors(image, display);
    // A display side of no pixels gives no factor to scale by, and a click spans no rectangle.
    if (!std::isfinite(sx) || !std::isfinite(sy) || from.x() == to.x() || from.y() == to.y())
        return {};
    // Outward to whole pixels: a display pixel that shows part of an image pixel covers it all.
    const auto outward = [](double low, double high, int limit) {
        const double lo = std::clamp(std::floor(low), 0.0, double(limit));
        const double hi = std::clamp(std::ceil(high), 0.0, double(limit));
        return std::pair<int, int>(int(lo), int(hi));
    };
    const auto [x0, x1] = outward(std::min(from.x(), to.x()) * double(sx),
                                  std::max(from.x(), to.x()) * double(sx), image.width());
    const auto [y0, y1] = outward(std::min(from.y(), to.y()) * double(sy),
                                  std::max(from.y(), to.y()) * double(sy), image.height());
    if (x1 <= x0 || y1 <= y0)
        return {};
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

// One finished mark in the history: the marks' list holds it while it is done, the command
// while it is undone. Only the last mark is ever undone, so it is always the list's last.
class CAnnotation::CAddMark : public QUndoCommand {
public:
    CAddMark(CAnnotation& canvas, CMark mark) : m_canvas(canvas), m_mark(std::move(mark)) {}
    void redo() override { m_canvas.m_marks.push_back(std::move(m_mark)); }
    void undo() override
    {
        m_mark = std::move(m_canvas.m_marks.back());
        m_canvas.m_marks.pop_back();
    }

private:
    CAnnotation& m_canvas;
    CMark m_mark;
};

void CAnnotation::SetImage(const QImage* image, const QSize& clientSize)
{
    m_image = image ? *image : QImage();
    m_displaySize = HasImage() ? ComputeDisplaySize(m_image.size(), clientSize) : QSize();
    m_drawing = false;
    m_history.clear();
    m_marks.clear();
}

bool CAnnotation::BeginStroke(const QPoint& point)
{
    if (!HasImage())
        return false;
    EndDrag();
    m_marks.emplace_back();
    m_marks.back().bounds = QRect(point, point);
    Append(point);
    m_ptLast = point;
    m_drawing = true;
    return true;
}

bool CAnnotation::BeginRedaction(const QPoint& point)
{
    if (!HasImage())
        return false;
    EndDrag();
    CMark& mark = m_marks.emplace_back();
    mark.kind = CMark::Redaction;
    m_ptAnchor = m_ptLast = point;
    m_drawing = true;
    return true;
}

std::optional<QRect> CAnnotation::AddPoint(const QPoint& point)
{
    if (!HasImage() || !m_drawing)
        return std::nullopt;
    if (m_marks.back().kind == CMark::Redaction) {
        const QRect before = Covered(m_marks.back());
        Reach(point);
        return before | Covered(m_marks.back());
    }
    Append(point);
    const QRect segment = QRect(m_ptLast, point).normalized();
    m_ptLast = point;
    // The pen's width around the segment covers its round caps.
    const int margin = Pen().width();
    return segment.adjusted(-margin, -margin, margin, margin);
}

std::optional<QRect> CAnnotation::EndMark(const QPoint& point)
{
    if (!HasImage() || !m_drawing)
        return std::nullopt;
    const std::optional<QRect> changed = AddPoint(point);
    m_drawing = false;
    CMark mark = std::move(m_marks.back());
    m_marks.pop_back();
    if (mark.kind == CMark::Redaction && mark.area.isEmpty())
        return changed; // covers nothing of the picture: no mark
    m_history.push(new CAddMark(*this, std::move(mark)));
    return changed;
}

std::optional<QRect> CAnnotation::EndDrag()
{
    if (!m_drawing)
        return std::nullopt;
    // As its release would, less the point the release appends.
    if (m_marks.back().kind == CMark::Stroke) {
        m_drawing = false;
        CMark mark = std::move(m_marks.back());
        m_marks.pop_back();
        const QRect changed = Covered(mark);
        m_history.push(new CAddMark(*this, std::move(mark)));
        return changed;
    }
    return EndMark(m_ptLast);
}

std::optional<QRect> CAnnotation::Undo()
{
    std::optional<QRect> changed;
    if (m_drawing) {
        // The mark being drawn is the one taken back; an empty rubber band simply goes.
        const size_t before = m_history.count();
        changed = EndDrag();
        if (size_t(m_history.count()) == before)
            return changed;
    }
    if (!m_history.canUndo())
        return changed;
    const QRect removed = Covered(m_marks.back());
    m_history.undo();
    return changed ? *changed | removed : removed;
}

std::optional<QRect> CAnnotation::Redo()
{
    if (!CanRedo())
        return std::nullopt;
    m_history.redo();
    return Covered(m_marks.back());
}

void CAnnotation::Append(const QPoint& point)
{
    CMark& mark = m_marks.back();
    std::vector<QPoint>& points = mark.stroke.m_points;
    if (!points.empty()) {
        // The new segment at the picture's scale, stroked once here rather than at every send.
        const auto [sx, sy] = ComposeFactors(m_image.size(), m_displaySize);
        mark.pixels.Add(CStroke::ScalePoint(points.back(), sx, sy),
                        CStroke::ScalePoint(point, sx, sy), Pen(), m_image.size(),
                        m_segmentScratch);
    }
    points.push_back(point);
    QRect& bounds = mark.bounds;
    bounds.setLeft(std::min(bounds.left(), point.x()));
    bounds.setTop(std::min(bounds.top(), point.y()));
    bounds.setRight(std::max(bounds.right(), point.x()));
    bounds.setBottom(std::max(bounds.bottom(), point.y()));
}

void CAnnotation::Reach(const QPoint& point)
{
    CMark& mark = m_marks.back();
    m_ptLast = point;
    mark.area = RedactionArea(m_ptAnchor, point, m_image.size(), m_displaySize);
    mark.bounds = mark.area.isEmpty() ? QRect() : DisplayArea(mark.area).toAlignedRect();
}

QRect CAnnotation::Covered(const CMark& mark) const
{
    if (mark.bounds.isEmpty() && mark.kind == CMark::Redaction)
        return {};
    // Beyond the bounds by the pen's reach, and by a pixel for a fill's rounding.
    const int reach = PenReach();
    return mark.bounds.adjusted(-reach, -reach, reach, reach);
}

QRectF CAnnotation::DisplayArea(const QRect& imageArea) const
{
    const auto [sx, sy] = ComposeFactors(m_image.size(), m_displaySize);
    return QRectF(imageArea.x() / double(sx), imageArea.y() / double(sy),
                  imageArea.width() / double(sx), imageArea.height() / double(sy));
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

void CAnnotation::PaintMarks(QPainter& painter, size_t first, size_t last, const QRect& area) const
{
    last = std::min(last, m_marks.size());
    if (!HasImage() || first >= last)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Pen());
    const int reach = PenReach();
    const QRect near = area.adjusted(-reach, -reach, reach, reach);
    for (size_t s = first; s < last; ++s) {
        const CMark& mark = m_marks[s];
        if (!mark.bounds.intersects(near))
            continue;
        if (mark.kind == CMark::Redaction) {
            painter.fillRect(DisplayArea(mark.area), RedactionColour());
            continue;
        }
        // Segment by segment, as Draw does: what a later mark paints covers it where they meet.
        const std::vector<QPoint>& points = mark.stroke.m_points;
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
    for (const CMark& mark : m_marks) {
        if (mark.kind == CMark::Redaction)
            painter.fillRect(DisplayArea(mark.area), RedactionColour());
        else
            mark.stroke.Draw(painter);
    }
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
    for (const CMark& mark : m_marks) {
        if (mark.kind == CMark::Redaction)
            painter.fillRect(mark.area, RedactionColour());
        else
            mark.stroke.DrawScaled(painter, sx, sy);
    }
    painter.end();
    return composed;
}

CComposedRows::CComposedRows(const CAnnotation& canvas) : m_image(canvas.Image())
{
    if (!canvas.HasImage())
        return;
    const int reach = PenReach();
    for (const CMark& mark : canvas.Marks()) {
        if (mark.kind == CMark::Redaction) {
            m_pieces.push_back(Piece{.kind = Piece::Fill,
                                     .fill = mark.area,
                                     .top = mark.area.top(),
                                     .bottom = mark.area.bottom()});
            continue;
        }
        const std::vector<CStrokePixels::Run>& runs = mark.pixels.Runs();
        for (const CStrokePixels::Segment& segment : mark.pixels.Segments()) {
            const QPoint a = segment.from, b = segment.to;
            if (segment.kept) {
                if (segment.first == segment.last)
                    continue; // covers nothing of the picture
                const auto first = static_cast<uint32_t>(m_runs.size());
                m_runs.insert(m_runs.end(), runs.begin() + segment.first,
                              runs.begin() + segment.last);
                m_pieces.push_back(Piece{.kind = Piece::Runs,
                                         .first = first,
                                         .last = static_cast<uint32_t>(m_runs.size()),
                                         .top = runs[segment.first].y,
                                         .bottom = runs[segment.last - 1].y});
                continue;
            }
            // Far outside the picture the rasteriser's own clipping may depend on where the band
            // starts; such strokes are composed in one piece.
            m_banded = m_banded && CStrokePixels::Near(a) && CStrokePixels::Near(b);
            m_pieces.push_back(Piece{.kind = Piece::Line,
                                     .from = a,
                                     .to = b,
                                     .top = qint64(std::min(a.y(), b.y())) - reach,
                                     .bottom = qint64(std::max(a.y(), b.y())) + reach});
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

QImage CComposedRows::Band(int y, int count, bool everyPiece, QImage* scratch) const
{
    if (m_image.isNull() || y < 0 || count <= 0 || y + count > m_image.height())
        return {};
    const auto reaches = [=](const Piece& p) {
        return everyPiece || (p.top < y + count && p.bottom >= y);
    };
    // Only rows that no mark reaches, a redaction least of all, are handed on as they are.
    const bool touched = std::any_of(m_pieces.begin(), m_pieces.end(), reaches);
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
    const int width = m_image.width();
    uchar* const bits = band.bits();
    const qsizetype stride = band.bytesPerLine();
    if (m_image.format() == QImage::Format_RGB32) {
        const uchar* from = m_image.constScanLine(y);
        if (stride == m_image.bytesPerLine())
            std::memcpy(bits, from, size_t(stride) * size_t(count));
        else
            for (int row = 0; row < count; ++row)
                std::memcpy(bits + row * stride, from + row * m_image.bytesPerLine(),
                            size_t(width) * 4);
    } else {
        QPainter painter(&band);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), m_image, QRect(0, y, width, count));
    }

    const QRgb ink = CAnnotation::Pen().color().rgb();
    const QRgb cover = CAnnotation::RedactionColour().rgb();
    const auto paint = [&](int row, int left, int right, QRgb colour) {
        QRgb* line = reinterpret_cast<QRgb*>(bits + (row - y) * stride);
        std::fill(line + left, line + right, colour);
    };
    for (const Piece& piece : m_pieces) {
        if (!reaches(piece))
            continue;
        switch (piece.kind) {
        case Piece::Runs: {
            // A segment's runs go top row first.
            const auto end = m_runs.begin() + piece.last;
            auto run =
                std::lower_bound(m_runs.begin() + piece.first, end, y,
                                 [](const CStrokePixels::Run& r, int row) { return r.y < row; });
            for (; run != end && run->y < y + count; ++run)
                paint(run->y, run->left, run->right, ink);
            break;
        }
        case Piece::Fill: {
            const QRect area = piece.fill & QRect(0, y, width, count);
            for (int row = area.top(); row <= area.bottom(); ++row)
                paint(row, area.left(), area.right() + 1, cover);
            break;
        }
        case Piece::Line: {
            QPainter painter(&band);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(CAnnotation::Pen());
            const QPoint shift(0, y);
            painter.drawLine(piece.from - shift, piece.to - shift);
            break;
        }
        }
    }
    return band;
}
