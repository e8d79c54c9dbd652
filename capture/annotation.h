// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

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

    // A new image of the picture's full size with every stroke scaled onto it; null with no
    // picture or when the image cannot be allocated. The canvas is left as it was.
    QImage Compose() const;

private:
    QImage m_image;
    QSize m_displaySize;
    std::vector<CStroke> m_strokes;
    QPoint m_ptLast;
    bool m_drawing = false;
};
