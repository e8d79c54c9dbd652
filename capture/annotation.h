// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include "capture/jpegencoder.h"
#include "capture/stroke.h"
#include "capture/strokepixels.h"

#include <QImage>
#include <QLine>
#include <QPen>
#include <QRect>
#include <QSize>
#include <QUndoStack>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

// One mark over the picture: a freehand stroke in display coordinates, or a redaction, a
// rectangle in image coordinates (whole pixels at any scale) that covers the picture's pixels
// with solid black.
struct CMark {
    enum Kind { Stroke, Redaction };
    Kind kind = Stroke;
    CStroke stroke;       // a stroke's points
    CStrokePixels pixels; // and its segments at the picture's scale, with what they cover
    QRect area;           // a redaction's pixels, within the image
    // What the mark can paint, in display coordinates: a stroke's points (the pen reaches
    // beyond them), a redaction's covered display pixels.
    QRect bounds;
};

// The picture area's state without a widget: the captured image, the size it is shown at, and
// the marks drawn over it, oldest first, with the history of finished marks for undo and redo.
//
// The image is kept as an implicitly shared copy of the caller's QImage: no pixels are copied,
// and a picture the caller drops or replaces cannot leave the canvas pointing at freed memory.
class CAnnotation {
public:
    CAnnotation() = default;
    CAnnotation(const CAnnotation&) = delete;
    CAnnotation& operator=(const CAnnotation&) = delete;

    // The one pen of every stroke, on screen and in the composed image: 3 pixels, pure red.
    static QPen Pen();
    // The fill of every redaction.
    static QColor RedactionColour() { return QColor(0, 0, 0); }

    // The size the image is shown at in a client area: 1:1 when smaller in both directions,
    // otherwise fitted by the side whose ratio limits.
    static QSize ComputeDisplaySize(const QSize& image, const QSize& client);

    // Factors from display to image coordinates, in single precision.
    static std::pair<float, float> ComposeFactors(const QSize& image, const QSize& display);

    // The image pixels a redaction dragged between two display points covers: the rectangle
    // between them, its edges taken outward to whole image pixels, within the image.
    static QRect RedactionArea(const QPoint& from, const QPoint& to, const QSize& image,
                               const QSize& display);

    // A new picture (nullptr or a null image: none), fitted into clientSize. Every mark and the
    // history are discarded, the mark being drawn included: that drag ends here.
    void SetImage(const QImage* image, const QSize& clientSize);

    bool HasImage() const { return !m_image.isNull(); }
    const QImage& Image() const { return m_image; }
    QSize DisplaySize() const { return m_displaySize; }
    const std::vector<CMark>& Marks() const { return m_marks; }
    bool IsDrawing() const { return m_drawing; }

    // A press starts a stroke, or a redaction, at point; false with no image. A drag still under
    // way ends first where it last was.
    bool BeginStroke(const QPoint& point);
    bool BeginRedaction(const QPoint& point);
    // A move during the drag: the stroke appends point, the redaction reaches to it. Gives the
    // display rectangle that changed; nullopt without a drag.
    std::optional<QRect> AddPoint(const QPoint& point);
    // The release: a stroke appends point, also when it repeats the last one; a redaction that
    // covers no pixel of the picture is dropped. The mark joins the history.
    std::optional<QRect> EndMark(const QPoint& point);
    // Ends a drag under way where it last was, as its release would.
    std::optional<QRect> EndDrag();

    // Takes back the last mark, a drag under way included, or brings back the last one taken
    // back; the display rectangle that changed, nullopt when there was nothing to do.
    std::optional<QRect> Undo();
    std::optional<QRect> Redo();
    bool CanUndo() const { return m_drawing || m_history.canUndo(); }
    bool CanRedo() const { return !m_drawing && m_history.canRedo(); }

    // Draws the image into the display rectangle and every mark, in client coordinates.
    void Paint(QPainter& painter) const;
    // Paint in parts, for a repaint of part of the client area: the image alone; and the marks
    // first to last (exclusive), of which only what can reach area is drawn.
    void PaintImage(QPainter& painter) const;
    void PaintMarks(QPainter& painter, size_t first, size_t last, const QRect& area) const;
    // The marks before the one being drawn, if any.
    size_t FinishedMarks() const { return m_marks.size() - (m_drawing ? 1 : 0); }

    // A redaction's covered area on screen, in display coordinates.
    QRectF DisplayArea(const QRect& imageArea) const;

    // A new image of the picture's full size with every mark, in order, scaled onto it; null
    // with no picture or when the image cannot be allocated. The canvas is left as it was.
    QImage Compose() const;

private:
    class CAddMark;

    void Append(const QPoint& point);
    void Reach(const QPoint& point);
    // The display rectangle a mark can paint.
    QRect Covered(const CMark& mark) const;

    QImage m_image;
    QSize m_displaySize;
    std::vector<CMark> m_marks;
    QUndoStack m_history;
    QPoint m_ptAnchor; // where a redaction's drag began
    QPoint m_ptLast;
    bool m_drawing = false;
    QImage m_segmentScratch; // where a stroke's segments are stroked at the picture's scale
};

// The picture as Compose composes it, a band of rows at a time, for the encoder's threads: rows
// that no mark reaches are the capture's own pixels, not copied; a band that marks reach is a
// copy with the marks that reach it put on, in order: the pixels each stroke segment covers, as
// found when it was drawn, and a redaction's rectangle. It holds the image and the marks' pixels,
// so the canvas may change once it is made.
class CComposedRows : public CJpegSource {
public:
    explicit CComposedRows(const CAnnotation& canvas);

    QSize Size() const override { return m_image.size(); }
    QImage Rows(int y, int count, QImage& scratch) const override;
    QImage Whole() const override;
    bool Banded() const override { return m_banded; }

private:
    struct Piece {
        enum Kind { Runs, Line, Fill };
        Kind kind = Runs;
        uint32_t first = 0, last = 0; // a kept segment's runs in m_runs
        QPoint from{}, to{};          // a segment that was not kept, stroked here
        QRect fill{};                 // a redaction's pixels
        qint64 top = 0, bottom = 0;   // the rows it can reach
    };
    QImage Band(int y, int count, bool everyPiece, QImage* scratch) const;

    QImage m_image;
    std::vector<Piece> m_pieces;
    std::vector<CStrokePixels::Run> m_runs;
    bool m_banded = true;
};
