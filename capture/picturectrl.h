// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include "capture/annotation.h"

#include <QFrame>
#include <QImage>

// The picture area of the main dialog: shows the capture fitted into its contents rectangle and
// records red freehand strokes drawn over it with the left mouse button.
class CPictureCtrl : public QFrame {
    Q_OBJECT

public:
    explicit CPictureCtrl(QWidget* parent = nullptr);

    // Shows image (nullptr: none) fitted into the contents rectangle's current size and discards
    // every stroke. The canvas keeps an implicitly shared copy, so the caller may drop its own.
    void SetBitmap(const QImage* image);

    // The picture at its full size with every stroke scaled onto it; a new image at each call,
    // null when there is no picture or no memory for it.
    QImage ComposeBitmap() const;

    bool HasImage() const { return m_annotation.HasImage(); }
    const CAnnotation& Annotation() const { return m_annotation; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint ToClient(const QMouseEvent* event) const;
    void UpdateSegment(const QLine& segment);
    // Brings the layer of finished strokes up to date for the contents rectangle's size.
    void UpdateStrokeLayer();

    CAnnotation m_annotation;
    // The finished strokes over a transparent client area, drawn once each, so that a repaint of
    // part of the area costs the same however many strokes there are. A full repaint draws every
    // stroke itself.
    QImage m_strokeLayer;
    size_t m_layerStrokes = 0; // how many of the strokes the layer holds
};
