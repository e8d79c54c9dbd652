// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include "capture/jpegencoder.h"
#include "capture/stroke.h"

#include <QImage>
#include <QLine>
#include <QPen>
#include <QSize>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

// The picture area's state without a widget: the captured image, the size it is shown at, and
// the strokes drawn over it in display coordinates.
//
// The image is kept as an implicitly shared copy of the caller's QImage: no pixels are copied,
// and a picture the caller drops or replaces cannot leave the canvas pointing at freed memory.
class CAnnotation {
public:
    // The one pen of every stroke, on screen and in the composed image: 3 pixels, pure red.
    static QPen Pen();

    // The size the image is shown at in a client area: 1:1 when smaller in both directions,
    // otherwise fitted by the side whose ratio limits.
    static QSize ComputeDisplaySize(const QSize& image, const QSize& client);

    // Factors from display to image coordinates, in single precision.
    static std::pair<float, float> ComposeFactors(const QSize& image, const QSize& display);

    // A new picture (nullptr or a null image: none), fitted into clientSize. Every stroke is
    // discarded, the one being drawn included: that drag ends here.
    void SetImage(const QImage* image, const QSize& clientSize);

    bool HasImage() const { return !m_image.isNull(); }
    const QImage& Image() const { return m_image; }
    QSize DisplaySize() const { return m_displaySize; }
    const std::vector<CStroke>& Strokes() const { return m_strokes; }
    bool IsDrawing() const { return m_drawing; }

    // A press starts a stroke at point; false with no image.
    bool BeginStroke(const QPoint& point);
    // A move during the drag appends point and gives the segment to draw; nullopt without a drag.
    std::optional<QLine> AddPoint(const QPoint& point);
    // The release appends point, also when it repeats the last one, and ends the drag.
    std::optional<QLine> EndStroke(const QPoint& point);

    // Draws the image into the display rectangle and every stroke, in client coordinates.
    void Paint(QPainter& painter) const;
    // Paint in parts, for a repaint of part of the client area: the image alone; and the strokes
    // first to last (exclusive), of which only the segments that can reach area are drawn.
    void PaintImage(QPainter& painter) const;
    void PaintStrokes(QPainter& painter, size_t first, size_t last, const QRect& area) const;
    // The strokes before the one being drawn, if any.
    size_t FinishedStrokes() const { return m_strokes.size() - (m_drawing ? 1 : 0); }

    // The points' bounding rectangle of each stroke, in display coordinates, as it grows.
    const std::vector<QRect>& StrokeBounds() const { return m_bounds; }

    // A new image of the picture's full size with every stroke scaled onto it; null with no
    // picture or when the image cannot be allocated. The canvas is left as it was.
    QImage Compose() const;

private:
    void Append(const QPoint& point);

    QImage m_image;
    QSize m_displaySize;
    std::vector<CStroke> m_strokes;
    std::vector<QRect> m_bounds;
    QPoint m_ptLast;
    bool m_drawing = false;
};

// The picture as Compose composes it, a band of rows at a time, for the encoder's threads: rows
// that no stroke reaches are the capture's own pixels, not copied; a band that strokes reach is a
// copy with only the segments that reach it drawn. It holds the image and the scaled segments, so
// the canvas may change once it is made.
class CComposedRows : public CJpegSource {
public:
    explicit CComposedRows(const CAnnotation& canvas);

    QSize Size() const override { return m_image.size(); }
    QImage Rows(int y, int count, QImage& scratch) const override;
    QImage Whole() const override;
    bool Banded() const override { return m_banded; }

private:
    struct Segment {
        QPoint from, to;
        qint64 top, bottom; // the rows the pen can reach
    };
    QImage Band(int y, int count, bool everySegment, QImage* scratch) const;

    QImage m_image;
    std::vector<Segment> m_segments;
    bool m_banded = true;
};
