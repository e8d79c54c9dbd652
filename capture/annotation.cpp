// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "capture/annotation.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

QPen CAnnotation::Pen()
{
    return Pen(QColor(255, 0, 0), 3);
}

QPen CAnnotation::Pen(const QColor& colour, int width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

namespace {

// An arrow's head: its length along the shaft, for a pen width; half as wide on each side.
double HeadLength(int width)
{
    return 4.0 * width + 6.0;
}

// The shaft and head of an arrow from a to b, in the space they are drawn in.
void DrawArrow(QPainter& painter, const QPointF& a, const QPointF& b, const QColor& colour,
               int width)
{
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (length <= 0)
        return;
    const QPointF unit = d / length;
    const QPointF across(-unit.y(), unit.x());
    const double head = std::min(HeadLength(width), length);
    const QPointF base = b - unit * head;
    // The shaft stops inside the head, so its round cap does not show past the head's base.
    painter.setPen(CAnnotation::Pen(colour, width));
    painter.drawLine(a, b - unit * (head * 0.6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const QPointF head3[] = {b, base + across * (head / 2), base - across * (head / 2)};
    painter.drawPolygon(head3, 3);
}

QRectF Between(const QPointF& a, const QPointF& b)
{
    return QRectF(a, b).normalized();
}

} // namespace

QFont MarkFont(int pixelSize)
{
    // The desktop's own user-interface font is there on every desktop, fontconfig substituting
    // one when the named family is missing.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(std::max(1, pixelSize));
    font.setBold(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QColor NumberInk(const QColor& fill)
{
    return qGray(fill.rgb()) > 160 ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

namespace {

// A number's digits, at a size that fits its circle.
QFont NumberFont(int diameter)
{
    return MarkFont(diameter * 6 / 10);
}

QRectF NumberCircle(const CMark& mark)
{
    const double d = mark.size;
    return QRectF(mark.from.x() - d / 2, mark.from.y() - d / 2, d, d);
}

QRectF TextBox(const CMark& mark)
{
    const QFontMetricsF fm(MarkFont(mark.size));
    return QRectF(mark.from, QSizeF(std::max(1.0, fm.horizontalAdvance(mark.text)), fm.height()));
}

} // namespace

void DrawMark(QPainter& painter, const CMark& markIn, const CMarkSpace& space)
{
    // As coverage: one layer in opaque black, what is left of the mark not drawn.
    CMark masked;
    const bool mask = space.layer >= 0;
    if (mask) {
        if (space.layer > (markIn.kind == CMark::Number ? 1 : 0))
            return;
        masked = markIn;
        masked.colour = QColor(0, 0, 0);
    }
    const CMark& mark = mask ? masked : markIn;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPointF origin(space.origin);
    const auto map = [&](const QPointF& p) {
        return space.screen ? QPointF((p.x() - origin.x()) / double(space.sx),
                                      (p.y() - origin.y()) / double(space.sy))
                            : p - origin;
    };
    if (mark.ScalesWithView()) {
        // Drawn at the picture's size, the screen showing it scaled.
        if (space.screen)
            painter.scale(1.0 / double(space.sx), 1.0 / double(space.sy));
        painter.translate(-origin);
    }
    switch (mark.kind) {
    case CMark::Stroke: {
        painter.setPen(CAnnotation::Pen(mark.colour, mark.width));
        // As drawn, segment by segment: on the screen of its own view exactly as the mouse went.
        if (space.screen && mark.drawnAt == space.display && mark.drawnOrigin == space.origin) {
            mark.stroke.Draw(painter);
        } else if (space.screen) {
            for (size_t i = 1; i < mark.points.size(); ++i)
                painter.drawLine(map(mark.points[i - 1]), map(mark.points[i]));
        } else {
            const QPoint shift = space.origin;
            for (size_t i = 1; i < mark.points.size(); ++i)
                painter.drawLine(mark.points[i - 1] - shift, mark.points[i] - shift);
        }
        break;
    }
    case CMark::Highlighter: {
        // One path, so that where it crosses itself it is no darker.
        QColor ink = mark.colour;
        if (!mask)
            ink.setAlpha(96);
        painter.setPen(QPen(ink, mark.size, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(mark.points.data(), int(mark.points.size()));
        break;
    }
    case CMark::Redaction:
        if (space.screen)
            painter.fillRect(QRectF((mark.area.x() - origin.x()) / double(space.sx),
                                    (mark.area.y() - origin.y()) / double(space.sy),
                                    mark.area.width() / double(space.sx),
                                    mark.area.height() / double(space.sy)),
                             CAnnotation::RedactionColour());
        else
            painter.fillRect(mark.area.translated(-space.origin), CAnnotation::RedactionColour());
        break;
    case CMark::Line:
        painter.setPen(CAnnotation::Pen(mark.colour, mark.width));
        painter.drawLine(map(mark.from), map(mark.to));
        break;
    case CMark::Arrow:
        DrawArrow(painter, map(mark.from), map(mark.to), mark.colour, mark.width);
        break;
    case CMark::Rectangle:
        painter.setPen(QPen(mark.colour, mark.width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.drawRect(Between(map(mark.from), map(mark.to)));
        break;
    case CMark::Ellipse:
        painter.setPen(CAnnotation::Pen(mark.colour, mark.width));
        painter.drawEllipse(Between(map(mark.from), map(mark.to)));
        break;
    case CMark::Text: {
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        const QFont font = MarkFont(mark.size);
        painter.setFont(font);
        painter.setPen(mark.colour);
        painter.drawText(QPointF(mark.from) + QPointF(0, QFontMetricsF(font).ascent()), mark.text);
        break;
    }
    case CMark::Number: {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark.colour);
        const QRectF circle = NumberCircle(mark);
        if (space.layer <= 0)
            painter.drawEllipse(circle);
        if (space.layer != 0) {
            painter.setFont(NumberFont(mark.size));
            painter.setPen(mask ? QColor(0, 0, 0) : NumberInk(mark.colour));
            painter.drawText(circle, Qt::AlignCenter, QString::number(mark.number));
        }
        break;
    }
    }
    painter.restore();
}

QRect MarkImageBounds(const CMark& mark)
{
    const auto around = [](const QRectF& r, double margin) {
        return r.adjusted(-margin, -margin, margin, margin).toAlignedRect();
    };
    switch (mark.kind) {
    case CMark::Stroke:
    case CMark::Highlighter: {
        if (mark.points.empty())
            return {};
        QRect r(mark.points.front(), mark.points.front());
        for (const QPoint& p : mark.points)
            r |= QRect(p, p);
        return around(r, mark.kind == CMark::Stroke ? mark.width + 1 : mark.size / 2 + 2);
    }
    case CMark::Redaction:
        return mark.area;
    case CMark::Line:
    case CMark::Rectangle:
    case CMark::Ellipse:
        return around(Between(mark.from, mark.to), mark.width + 1);
    case CMark::Arrow:
        return around(Between(mark.from, mark.to), HeadLength(mark.width) + 1);
    case CMark::Text:
        // Glyphs may reach a little beyond their advance and their line.
        return around(TextBox(mark), mark.size / 4 + 2);
    case CMark::Number:
        return around(NumberCircle(mark), 2);
    }
    return {};
}

std::vector<CCoverage> MarkCoverage(const CMark& mark, const QSize& capture)
{
    std::vector<CCoverage> layers;
    const QRect bounds = MarkImageBounds(mark) & QRect(QPoint(0, 0), capture);
    const int layerCount = mark.kind == CMark::Number ? 2 : 1;
    QImage area;
    if (!bounds.isEmpty())
        area = QImage(bounds.size(), QImage::Format_Alpha8);
    for (int layer = 0; layer < layerCount; ++layer) {
        CCoverage& coverage = layers.emplace_back();
        QColor colour = mark.colour;
        if (mark.kind == CMark::Highlighter)
            colour.setAlpha(96);
        else if (mark.kind == CMark::Number && layer == 1)
            colour = NumberInk(mark.colour);
        coverage.colour = colour.rgba();
        if (area.isNull())
            continue;
        area.fill(0);
        {
            QPainter painter(&area);
            CMarkSpace space;
            space.origin = bounds.topLeft();
            space.layer = layer;
            DrawMark(painter, mark, space);
        }
        for (int y = 0; y < area.height(); ++y) {
            const uchar* row = area.constScanLine(y);
            const uchar* end = row + area.width();
            for (const uchar* p = row; p < end;) {
                p = std::find_if(p, end, [](uchar a) { return a != 0; });
                if (p == end)
                    break;
                const uchar* stop = std::find(p, end, uchar(0));
                const bool full = std::all_of(p, stop, [](uchar a) { return a == 255; });
                coverage.runs.push_back(CCoverage::Run{
                    bounds.top() + y, bounds.left() + int(p - row), bounds.left() + int(stop - row),
                    full ? CCoverage::kFull : uint32_t(coverage.alpha.size())});
                if (!full)
                    coverage.alpha.insert(coverage.alpha.end(), p, stop);
                p = stop;
            }
        }
    }
    return layers;
}

QPainterPath MarkShape(const CMark& mark)
{
    QPainterPath path;
    switch (mark.kind) {
    case CMark::Stroke:
    case CMark::Highlighter:
        if (!mark.points.empty()) {
            path.moveTo(mark.points.front());
            for (const QPoint& p : mark.points)
                path.lineTo(p);
        }
        break;
    case CMark::Line:
    case CMark::Arrow:
        path.moveTo(mark.from);
        path.lineTo(mark.to);
        break;
    case CMark::Rectangle:
        path.addRect(Between(mark.from, mark.to));
        break;
    case CMark::Ellipse:
        path.addEllipse(Between(mark.from, mark.to));
        break;
    case CMark::Redaction:
        path.addRect(QRectF(mark.area));
        break;
    case CMark::Text:
        path.addRect(TextBox(mark));
        break;
    case CMark::Number:
        path.addEllipse(NumberCircle(mark));
        break;
    }
    return path;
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

namespace {
enum CommandId { kAddMark = 1, kChange = 2 };
}

// One finished mark in the history: the marks' list holds it while it is done, the command
// while it is undone. Only the last mark is ever undone, so it is always the list's last.
class CAnnotation::CAddMark : public QUndoCommand {
public:
    CAddMark(CAnnotation& canvas, CMark mark) : m_canvas(canvas), m_mark(std::move(mark)) {}
    int id() const override { return kAddMark; }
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

// A mark replaced by another, or removed: each way round the list and the command trade what
// they hold.
class CAnnotation::CChangeMarks : public QUndoCommand {
public:
    CChangeMarks(CAnnotation& canvas, size_t index, std::optional<CMark> mark)
        : m_canvas(canvas), m_index(index), m_mark(std::move(mark))
    {
    }
    int id() const override { return kChange; }
    void redo() override { Trade(); }
    void undo() override { Trade(); }

private:
    void Trade()
    {
        std::vector<CMark>& marks = m_canvas.m_marks;
        if (m_removed) {
            marks.insert(marks.begin() + qsizetype(m_index), std::move(*m_mark));
            m_mark.reset();
            m_removed = false;
        } else if (m_mark) {
            std::swap(marks[m_index], *m_mark);
        } else {
            m_mark = std::move(marks[m_index]);
            marks.erase(marks.begin() + qsizetype(m_index));
            m_removed = true;
        }
        ++m_canvas.m_revision;
    }

    CAnnotation& m_canvas;
    size_t m_index;
    std::optional<CMark> m_mark; // a replacement, or (m_removed) the mark taken out
    bool m_removed = false;
};

class CAnnotation::CCropCommand : public QUndoCommand {
public:
    CCropCommand(CAnnotation& canvas, const QRect& crop) : m_canvas(canvas), m_crop(crop) {}
    int id() const override { return kChange; }
    void redo() override { Trade(); }
    void undo() override { Trade(); }

private:
    void Trade()
    {
        const QRect other = m_canvas.m_crop;
        m_canvas.ApplyCrop(m_crop);
        m_crop = other;
    }

    CAnnotation& m_canvas;
    QRect m_crop;
};

void CAnnotation::SetImage(const QImage* image, const QSize& clientSize)
{
    m_capture = image ? *image : QImage();
    m_image = m_capture;
    m_crop = m_capture.rect();
    m_clientSize = clientSize;
    m_zoom = 0;
    m_displaySize = HasImage() ? ComputeDisplaySize(m_image.size(), clientSize) : QSize();
    m_drawing = false;
    m_history.clear();
    m_marks.clear();
    ++m_revision;
}

void CAnnotation::ApplyCrop(const QRect& crop)
{
    m_crop = crop;
    m_image = crop == m_capture.rect() ? m_capture : m_capture.copy(crop);
    // A crop is shown fitted, as a new capture is.
    m_zoom = 0;
    m_displaySize = ComputeDisplaySize(m_image.size(), m_clientSize);
    ++m_revision;
}

void CAnnotation::SetZoom(double zoom)
{
    if (!HasImage() || m_drawing)
        return;
    m_zoom = zoom > 0 ? zoom : 0;
    // 1:1 and whole multiples give whole factors, so marks land on the pixels under the pointer.
    m_displaySize = m_zoom > 0 ? QSize(std::max(1, int(std::lround(m_image.width() * m_zoom))),
                                       std::max(1, int(std::lround(m_image.height() * m_zoom))))
                               : ComputeDisplaySize(m_image.size(), m_clientSize);
    ++m_revision;
}

double CAnnotation::Scale() const
{
    if (!HasImage() || m_image.width() == 0)
        return 1;
    return double(m_displaySize.width()) / m_image.width();
}

QPoint CAnnotation::ToImage(const QPoint& display) const
{
    const auto [sx, sy] = ComposeFactors(m_image.size(), m_displaySize);
    return CStroke::ScalePoint(display, sx, sy) + m_crop.topLeft();
}

QPointF CAnnotation::ToDisplay(const QPointF& image) const
{
    const auto [sx, sy] = ComposeFactors(m_image.size(), m_displaySize);
    return QPointF((image.x() - m_crop.left()) / double(sx),
                   (image.y() - m_crop.top()) / double(sy));
}

CMarkSpace CAnnotation::ScreenSpace() const
{
    const auto [sx, sy] = ComposeFactors(m_image.size(), m_displaySize);
    return CMarkSpace{
        .screen = true, .sx = sx, .sy = sy, .origin = m_crop.topLeft(), .display = m_displaySize};
}

bool CAnnotation::BeginStroke(const QPoint& point)
{
    return BeginStroke(point, Pen().color(), Pen().width());
}

bool CAnnotation::BeginStroke(const QPoint& point, const QColor& colour, int width)
{
    if (!HasImage())
        return false;
    EndDrag();
    CMark& mark = m_marks.emplace_back();
    mark.colour = colour;
    mark.width = width;
    mark.drawnAt = m_displaySize;
    mark.drawnOrigin = m_crop.topLeft();
    mark.bounds = QRect(point, point);
    Append(point);
    m_ptLast = point;
    m_drawing = true;
    return true;
}

bool CAnnotation::BeginHighlighter(const QPoint& point, const QColor& colour, int width)
{
    if (!BeginStroke(point, colour, width))
        return false;
    CMark& mark = m_marks.back();
    mark.kind = CMark::Highlighter;
    mark.size = HighlighterSize(width);
    mark.pixels = CStrokePixels();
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

bool CAnnotation::BeginShape(CMark::Kind kind, const QPoint& point, const QColor& colour, int width)
{
    if (!HasImage())
        return false;
    EndDrag();
    CMark& mark = m_marks.emplace_back();
    mark.kind = kind;
    mark.colour = colour;
    mark.width = width;
    mark.from = mark.to = ToImage(point);
    m_ptAnchor = m_ptLast = point;
    m_drawing = true;
    return true;
}

std::optional<QRect> CAnnotation::AddPoint(const QPoint& point, bool constrain)
{
    if (!HasImage() || !m_drawing)
        return std::nullopt;
    CMark& mark = m_marks.back();
    if (!mark.IsFreehand()) {
        const QRect before = Covered(mark);
        Reach(point, constrain);
        return before | Covered(mark);
    }
    if (mark.kind == CMark::Highlighter) {
        const QRect before = Covered(mark);
        Append(point);
        m_ptLast = point;
        return before | Covered(mark);
    }
    Append(point);
    const QRect segment = QRect(m_ptLast, point).normalized();
    m_ptLast = point;
    // The pen's width around the segment covers its round caps.
    const int margin = mark.width;
    return segment.adjusted(-margin, -margin, margin, margin);
}

std::optional<QRect> CAnnotation::EndMark(const QPoint& point, bool constrain)
{
    if (!HasImage() || !m_drawing)
        return std::nullopt;
    const std::optional<QRect> changed = AddPoint(point, constrain);
    m_drawing = false;
    CMark mark = std::move(m_marks.back());
    m_marks.pop_back();
    if (mark.kind == CMark::Redaction && mark.area.isEmpty())
        return changed; // covers nothing of the picture: no mark
    if (mark.HasEnds() &&
        (mark.from == mark.to || (mark.kind != CMark::Line && mark.kind != CMark::Arrow &&
                                  (mark.from.x() == mark.to.x() || mark.from.y() == mark.to.y()))))
        return changed; // a click: no extent
    if (mark.kind != CMark::Stroke)
        Refresh(mark); // a stroke's pixels were found as it was drawn
    m_history.push(new CAddMark(*this, std::move(mark)));
    return changed;
}

std::optional<QRect> CAnnotation::EndDrag()
{
    if (!m_drawing)
        return std::nullopt;
    // As its release would, less the point the release appends.
    if (m_marks.back().IsFreehand()) {
        m_drawing = false;
        CMark mark = std::move(m_marks.back());
        m_marks.pop_back();
        const QRect changed = Covered(mark);
        if (mark.kind == CMark::Highlighter)
            Refresh(mark);
        m_history.push(new CAddMark(*this, std::move(mark)));
        return changed;
    }
    return EndMark(m_ptLast);
}

int CAnnotation::NextNumber() const
{
    int highest = 0;
    for (const CMark& mark : m_marks)
        if (mark.kind == CMark::Number)
            highest = std::max(highest, mark.number);
    return highest + 1;
}

namespace {

// How many image pixels one display pixel is, at least one: a text or number placed on a
// reduced picture is as large on the screen as on a picture shown 1:1.
double ViewScale(const QSize& image, const QSize& display)
{
    const auto [sx, sy] = CAnnotation::ComposeFactors(image, display);
    const double s = std::max(double(sx), double(sy));
    return std::isfinite(s) ? std::max(1.0, s) : 1.0;
}

} // namespace

int CAnnotation::TextSize(int width) const
{
    return int(std::lround((10 + 3 * width) * ViewScale(m_image.size(), m_displaySize)));
}

int CAnnotation::NumberSize(int width) const
{
    return int(std::lround((14 + 4 * width) * ViewScale(m_image.size(), m_displaySize)));
}

int CAnnotation::HighlighterSize(int width) const
{
    // A line of text high at Medium.
    return int(std::lround(4 * width * ViewScale(m_image.size(), m_displaySize)));
}

std::optional<QRect> CAnnotation::AddText(const QPoint& topLeft, const QString& text,
                                          const QColor& colour, int width)
{
    if (!HasImage() || text.isEmpty())
        return std::nullopt;
    EndDrag();
    CMark mark;
    mark.kind = CMark::Text;
    mark.colour = colour;
    mark.width = width;
    mark.from = ToImage(topLeft);
    mark.text = text;
    mark.size = TextSize(width);
    Refresh(mark);
    const QRect changed = Covered(mark);
    m_history.push(new CAddMark(*this, std::move(mark)));
    return changed;
}

std::optional<QRect> CAnnotation::AddNumber(const QPoint& centre, const QColor& colour, int width)
{
    if (!HasImage())
        return std::nullopt;
    EndDrag();
    CMark mark;
    mark.kind = CMark::Number;
    mark.colour = colour;
    mark.width = width;
    mark.from = ToImage(centre);
    mark.number = NextNumber();
    mark.size = NumberSize(width);
    Refresh(mark);
    const QRect changed = Covered(mark);
    m_history.push(new CAddMark(*this, std::move(mark)));
    return changed;
}

std::optional<size_t> CAnnotation::MarkAt(const QPoint& point) const
{
    if (!HasImage())
        return std::nullopt;
    const auto [sx, sy] = ComposeFactors(m_image.size(), m_displaySize);
    const double s = std::max(double(sx), double(sy));
    const QPointF at(point.x() * double(sx) + m_crop.left(), point.y() * double(sy) + m_crop.top());
    for (size_t i = FinishedMarks(); i-- > 0;) {
        const CMark& mark = m_marks[i];
        const QPainterPath shape = MarkShape(mark);
        const bool filled =
            mark.kind == CMark::Redaction || mark.kind == CMark::Text || mark.kind == CMark::Number;
        if (filled && shape.contains(at))
            return i;
        // Within a few screen pixels of the line or outline.
        QPainterPathStroker stroker;
        const double penWidth = mark.ScalesWithView() ? mark.size : mark.width * s;
        stroker.setWidth(penWidth + 8 * s);
        if (mark.kind == CMark::Arrow)
            stroker.setWidth(std::max(penWidth, HeadLength(mark.width) * s) + 8 * s);
        if (stroker.createStroke(shape).contains(at))
            return i;
    }
    return std::nullopt;
}

std::vector<QPointF> CAnnotation::Handles(size_t index) const
{
    if (index >= m_marks.size())
        return {};
    return Handles(m_marks[index]);
}

std::vector<QPointF> CAnnotation::Handles(const CMark& mark) const
{
    std::vector<QPointF> handles;
    if (mark.kind == CMark::Line || mark.kind == CMark::Arrow) {
        handles = {ToDisplay(mark.from), ToDisplay(mark.to)};
    } else if (mark.kind == CMark::Rectangle || mark.kind == CMark::Ellipse) {
        const QPoint a = mark.from, b = mark.to;
        for (const QPoint& p : {a, QPoint(b.x(), a.y()), b, QPoint(a.x(), b.y())})
            handles.push_back(ToDisplay(p));
    } else if (mark.kind == CMark::Redaction) {
        const QRect r = mark.area;
        const QPoint a = r.topLeft(), b = r.bottomRight() + QPoint(1, 1);
        for (const QPoint& p : {a, QPoint(b.x(), a.y()), b, QPoint(a.x(), b.y())})
            handles.push_back(ToDisplay(p));
    }
    return handles;
}

namespace {

// A point from an anchor at a multiple of 45 degrees, or (square) the corner of a square.
QPoint Constrained(const QPoint& anchor, const QPoint& point, bool square)
{
    const QPoint d = point - anchor;
    if (square) {
        const int side = std::max(std::abs(d.x()), std::abs(d.y()));
        return anchor + QPoint(d.x() < 0 ? -side : side, d.y() < 0 ? -side : side);
    }
    const double length = std::hypot(d.x(), d.y());
    const double step = M_PI / 4;
    const double angle = std::round(std::atan2(d.y(), d.x()) / step) * step;
    return anchor + QPoint(int(std::lround(length * std::cos(angle))),
                           int(std::lround(length * std::sin(angle))));
}

} // namespace

CMark CAnnotation::Moved(const CMark& mark, const QPoint& offset) const
{
    const auto [sx, sy] = ComposeFactors(m_image.size(), m_displaySize);
    const QPoint d(int(std::lround(offset.x() * double(sx))),
                   int(std::lround(offset.y() * double(sy))));
    CMark moved = mark;
    moved.covered = false;
    for (QPoint& p : moved.points)
        p += d;
    if (!d.isNull())
        moved.drawnAt = QSize(); // its display points no longer say where it is
    moved.from += d;
    moved.to += d;
    moved.area.translate(d);
    return moved;
}

CMark CAnnotation::Resized(const CMark& mark, int handle, const QPoint& point, bool constrain) const
{
    CMark resized = mark;
    resized.covered = false;
    const QPoint at = ToImage(point);
    if (mark.kind == CMark::Line || mark.kind == CMark::Arrow) {
        QPoint& end = handle == 0 ? resized.from : resized.to;
        const QPoint other = handle == 0 ? mark.to : mark.from;
        end = constrain ? Constrained(other, at, false) : at;
        return resized;
    }
    if (mark.kind == CMark::Rectangle || mark.kind == CMark::Ellipse ||
        mark.kind == CMark::Redaction) {
        const bool area = mark.kind == CMark::Redaction;
        QPoint a = area ? mark.area.topLeft() : mark.from;
        QPoint b = area ? mark.area.bottomRight() + QPoint(1, 1) : mark.to;
        // The corner opposite the handle stays.
        const QPoint opposite(handle == 0 || handle == 3 ? b.x() : a.x(),
                              handle == 0 || handle == 1 ? b.y() : a.y());
        const QPoint corner = constrain ? Constrained(opposite, at, true) : at;
        a = opposite;
        b = corner;
        if (area) {
            const QRect r = QRect(a, b).normalized();
            resized.area = QRect(r.topLeft(), r.size() - QSize(1, 1)) & m_capture.rect();
        } else {
            resized.from = a;
            resized.to = b;
        }
    }
    return resized;
}

CMark CAnnotation::Restyled(const CMark& mark, const QColor& colour, int width) const
{
    CMark restyled = mark;
    if (mark.kind == CMark::Redaction)
        return restyled;
    restyled.covered = false;
    restyled.colour = colour;
    restyled.width = width;
    // Sizes follow the width at the picture's scale now: a new colour alone keeps the size.
    if (width == mark.width)
        return restyled;
    if (mark.kind == CMark::Text)
        restyled.size = TextSize(width);
    else if (mark.kind == CMark::Number)
        restyled.size = NumberSize(width);
    else if (mark.kind == CMark::Highlighter)
        restyled.size = HighlighterSize(width);
    return restyled;
}

void CAnnotation::Refresh(CMark& mark) const
{
    if (mark.kind == CMark::Redaction)
        return;
    if (mark.kind != CMark::Stroke) {
        mark.coverage = MarkCoverage(mark, m_capture.size());
        mark.covered = true;
        return;
    }
    mark.pixels = CStrokePixels();
    QImage scratch;
    for (size_t i = 1; i < mark.points.size(); ++i)
        mark.pixels.Add(mark.points[i - 1], mark.points[i], Pen(mark.colour, mark.width),
                        m_capture.size(), scratch);
}

void CAnnotation::ReplaceMark(size_t index, CMark mark)
{
    if (m_drawing || index >= m_marks.size())
        return;
    Refresh(mark);
    m_history.push(new CChangeMarks(*this, index, std::move(mark)));
}

void CAnnotation::RemoveMark(size_t index)
{
    if (m_drawing || index >= m_marks.size())
        return;
    m_history.push(new CChangeMarks(*this, index, std::nullopt));
}

bool CAnnotation::Crop(const QPoint& from, const QPoint& to)
{
    if (!HasImage() || m_drawing)
        return false;
    const QRect area = RedactionArea(from, to, m_image.size(), m_displaySize);
    if (area.isEmpty() || area.size() == m_image.size())
        return false;
    m_history.push(new CCropCommand(*this, area.translated(m_crop.topLeft())));
    return true;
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
    if (m_history.command(m_history.index() - 1)->id() != kAddMark) {
        const QRect before = Whole();
        m_history.undo();
        return before | Whole();
    }
    const QRect removed = Covered(m_marks.back());
    m_history.undo();
    return changed ? *changed | removed : removed;
}

std::optional<QRect> CAnnotation::Redo()
{
    if (!CanRedo())
        return std::nullopt;
    if (m_history.command(m_history.index())->id() != kAddMark) {
        const QRect before = Whole();
        m_history.redo();
        return before | Whole();
    }
    m_history.redo();
    return Covered(m_marks.back());
}

void CAnnotation::Append(const QPoint& point)
{
    CMark& mark = m_marks.back();
    std::vector<QPoint>& points = mark.stroke.m_points;
    const QPoint at = ToImage(point);
    if (!points.empty() && mark.kind == CMark::Stroke) {
        // The new segment at the picture's scale, stroked once here rather than at every send.
        mark.pixels.Add(mark.points.back(), at, Pen(mark.colour, mark.width), m_capture.size(),
                        m_segmentScratch);
    }
    points.push_back(point);
    mark.points.push_back(at);
    QRect& bounds = mark.bounds;
    bounds.setLeft(std::min(bounds.left(), point.x()));
    bounds.setTop(std::min(bounds.top(), point.y()));
    bounds.setRight(std::max(bounds.right(), point.x()));
    bounds.setBottom(std::max(bounds.bottom(), point.y()));
}

void CAnnotation::Reach(const QPoint& point, bool constrain)
{
    CMark& mark = m_marks.back();
    m_ptLast = point;
    if (mark.kind == CMark::Redaction) {
        mark.area = RedactionArea(m_ptAnchor, point, m_image.size(), m_displaySize);
        if (!mark.area.isEmpty())
            mark.area.translate(m_crop.topLeft());
        mark.bounds = mark.area.isEmpty() ? QRect() : DisplayArea(mark.area).toAlignedRect();
        return;
    }
    const bool square = mark.kind == CMark::Rectangle || mark.kind == CMark::Ellipse;
    mark.to = ToImage(constrain ? Constrained(m_ptAnchor, point, square) : point);
}

QRect CAnnotation::Covered(const CMark& mark) const
{
    const int reach = CStrokePixels::Reach(Pen(mark.colour, mark.width));
    const auto display = [this](const QRect& image, int margin) {
        if (image.isEmpty())
            return QRect();
        const QRect r =
            QRectF(ToDisplay(image.topLeft()), ToDisplay(image.bottomRight() + QPoint(1, 1)))
                .normalized()
                .toAlignedRect();
        return r.adjusted(-margin - 1, -margin - 1, margin + 1, margin + 1);
    };
    switch (mark.kind) {
    case CMark::Redaction:
        if (mark.area.isEmpty())
            return {};
        // Beyond the bounds by the pen's reach, and by a pixel for a fill's rounding.
        return DisplayArea(mark.area).toAlignedRect().adjusted(-reach, -reach, reach, reach);
    case CMark::Stroke:
        if (mark.drawnAt == m_displaySize && mark.drawnOrigin == m_crop.topLeft())
            return mark.bounds.adjusted(-reach, -reach, reach, reach);
        return display(MarkImageBounds(mark), reach);
    case CMark::Arrow:
        return display(QRect(mark.from, mark.to).normalized(), int(HeadLength(mark.width)) + 2);
    case CMark::Line:
    case CMark::Rectangle:
    case CMark::Ellipse:
        return display(QRect(mark.from, mark.to).normalized(), reach);
    case CMark::Text:
    case CMark::Number:
    case CMark::Highlighter:
        return display(MarkImageBounds(mark), 1);
    }
    return {};
}

QRectF CAnnotation::DisplayArea(const QRect& imageArea) const
{
    const auto [sx, sy] = ComposeFactors(m_image.size(), m_displaySize);
    return QRectF((imageArea.x() - m_crop.left()) / double(sx),
                  (imageArea.y() - m_crop.top()) / double(sy), imageArea.width() / double(sx),
                  imageArea.height() / double(sy));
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

void CAnnotation::PaintMarks(QPainter& painter, size_t first, size_t last, const QRect& area,
                             std::optional<size_t> skip) const
{
    last = std::min(last, m_marks.size());
    if (!HasImage() || first >= last)
        return;
    const CMarkSpace space = ScreenSpace();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (size_t s = first; s < last; ++s) {
        if (skip == s)
            continue;
        const CMark& mark = m_marks[s];
        if (!Covered(mark).intersects(area))
            continue;
        if (mark.kind != CMark::Stroke || mark.drawnAt != m_displaySize ||
            mark.drawnOrigin != space.origin) {
            DrawMark(painter, mark, space);
            continue;
        }
        // Segment by segment, as Draw does: what a later mark paints covers it where they meet.
        const int reach = CStrokePixels::Reach(Pen(mark.colour, mark.width));
        const QRect near = area.adjusted(-reach, -reach, reach, reach);
        painter.setPen(Pen(mark.colour, mark.width));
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

void CAnnotation::PaintMark(QPainter& painter, const CMark& mark) const
{
    DrawMark(painter, mark, ScreenSpace());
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
    const CMarkSpace space = ScreenSpace();
    for (const CMark& mark : m_marks)
        DrawMark(painter, mark, space);
    painter.restore();
}

QImage CAnnotation::Compose() const
{
    if (!HasImage())
        return {};
    QImage composed(m_image.size(), QImage::Format_RGB32);
    if (composed.isNull())
        return {};
    uchar* const bits = composed.bits();
    QPainter painter(&composed);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, m_image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    CMarkSpace space;
    space.origin = m_crop.topLeft();
    for (const CMark& mark : m_marks) {
        if (mark.kind == CMark::Stroke || mark.kind == CMark::Redaction) {
            DrawMark(painter, mark, space);
            continue;
        }
        // As the strips blend it: its coverage, found once.
        const std::vector<CCoverage> found =
            mark.covered ? std::vector<CCoverage>() : MarkCoverage(mark, m_capture.size());
        for (const CCoverage& layer : mark.covered ? mark.coverage : found)
            BlendCoverage(layer, bits, composed.bytesPerLine(), composed.width(), 0,
                          composed.height(), space.origin);
    }
    painter.end();
    return composed;
}

CComposedRows::CComposedRows(const CAnnotation& canvas)
    : m_image(canvas.Image()), m_origin(canvas.CropArea().topLeft())
{
    if (!canvas.HasImage())
        return;
    const QPoint o = m_origin;
    for (const CMark& mark : canvas.Marks()) {
        if (mark.kind == CMark::Redaction) {
            const QRect fill = mark.area.translated(-o);
            m_pieces.push_back(Piece{
                .kind = Piece::Fill, .fill = fill, .top = fill.top(), .bottom = fill.bottom()});
            continue;
        }
        if (mark.kind != CMark::Stroke) {
            const std::vector<CCoverage> found = mark.covered
                                                     ? std::vector<CCoverage>()
                                                     : MarkCoverage(mark, canvas.Capture().size());
            for (const CCoverage& layer : mark.covered ? mark.coverage : found) {
                if (layer.runs.empty())
                    continue;
                m_pieces.push_back(Piece{.kind = Piece::Cover,
                                         .shape = static_cast<uint32_t>(m_coverage.size()),
                                         .top = layer.runs.front().y - o.y(),
                                         .bottom = layer.runs.back().y - o.y()});
                m_coverage.push_back(layer);
            }
            continue;
        }
        const QRgb ink = mark.colour.rgb();
        const int reach = CStrokePixels::Reach(CAnnotation::Pen(mark.colour, mark.width));
        const std::vector<CStrokePixels::Run>& runs = mark.pixels.Runs();
        for (const CStrokePixels::Segment& segment : mark.pixels.Segments()) {
            const QPoint a = segment.from - o, b = segment.to - o;
            if (segment.kept) {
                if (segment.first == segment.last)
                    continue; // covers nothing of the picture
                const auto first = static_cast<uint32_t>(m_runs.size());
                m_runs.insert(m_runs.end(), runs.begin() + segment.first,
                              runs.begin() + segment.last);
                m_pieces.push_back(Piece{.kind = Piece::Runs,
                                         .ink = ink,
                                         .first = first,
                                         .last = static_cast<uint32_t>(m_runs.size()),
                                         .top = runs[segment.first].y - o.y(),
                                         .bottom = runs[segment.last - 1].y - o.y()});
                continue;
            }
            // Far outside the picture the rasteriser's own clipping may depend on where the band
            // starts; such strokes are composed in one piece.
            m_banded = m_banded && CStrokePixels::Near(a) && CStrokePixels::Near(b);
            m_pieces.push_back(Piece{.kind = Piece::Line,
                                     .ink = ink,
                                     .width = mark.width,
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

    const QRgb cover = CAnnotation::RedactionColour().rgb();
    const QPoint o = m_origin;
    // A run lies in the capture; what of it is in these rows of the picture in use.
    const auto paint = [&](int row, int left, int right, QRgb colour) {
        left = std::max(left, 0);
        right = std::min(right, width);
        if (row < y || row >= y + count || left >= right)
            return;
        QRgb* line = reinterpret_cast<QRgb*>(bits + (row - y) * stride);
        std::fill(line + left, line + right, colour);
    };
    // Marks of other kinds are drawn by the one routine, moved to these rows.
    std::optional<QPainter> painter;
    const auto drawing = [&]() -> QPainter& {
        if (!painter) {
            painter.emplace(&band);
            painter->setRenderHint(QPainter::Antialiasing, false);
            painter->translate(0, -y);
        }
        return *painter;
    };
    for (const Piece& piece : m_pieces) {
        if (!reaches(piece))
            continue;
        switch (piece.kind) {
        case Piece::Runs: {
            // A segment's runs go top row first.
            const auto end = m_runs.begin() + piece.last;
            auto run =
                std::lower_bound(m_runs.begin() + piece.first, end, y + o.y(),
                                 [](const CStrokePixels::Run& r, int row) { return r.y < row; });
            for (; run != end && run->y - o.y() < y + count; ++run)
                paint(run->y - o.y(), run->left - o.x(), run->right - o.x(), piece.ink);
            break;
        }
        case Piece::Fill: {
            const QRect area = piece.fill & QRect(0, y, width, count);
            for (int row = area.top(); row <= area.bottom(); ++row)
                paint(row, area.left(), area.right() + 1, cover);
            break;
        }
        case Piece::Line: {
            QPainter& p = drawing();
            p.setPen(CAnnotation::Pen(QColor(piece.ink), piece.width));
            p.drawLine(piece.from, piece.to);
            break;
        }
        case Piece::Cover:
            BlendCoverage(m_coverage[piece.shape], bits, stride, width, y, count, o);
            break;
        }
    }
    painter.reset(); // done before the band is handed on
    return band;
}
