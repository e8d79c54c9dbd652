// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include "capture/annotation.h"

#include <QFrame>
#include <QImage>

// The picture area of the main dialog: shows the capture fitted into its contents rectangle and
// records the marks drawn over it with the left mouse button: red freehand strokes, and black
// redactions dragged as rectangles with Shift held or once "Redact area" is armed.
class CPictureCtrl : public QFrame {
    Q_OBJECT

public:
    explicit CPictureCtrl(QWidget* parent = nullptr);

    // Shows image (nullptr: none) fitted into the contents rectangle's current size and discards
    // every mark and their history. The canvas keeps an implicitly shared copy, so the caller
    // may drop its own.
    void SetBitmap(const QImage* image);

    // The picture at its full size with every mark scaled onto it; a new image at each call,
    // null when there is no picture or no memory for it.
    QImage ComposeBitmap() const;

    bool HasImage() const { return m_annotation.HasImage(); }
    const CAnnotation& Annotation() const { return m_annotation; }

    // Takes back the last mark (the one being drawn, during a drag) or brings back the last one
    // taken back; false when there was nothing to do.
    bool Undo();
    bool Redo();

    // Armed, the next drag of the left button draws a redaction; it disarms itself once drawn.
    void SetRedactArmed(bool armed);
    bool IsRedactArmed() const { return m_bRedactArmed; }

    // The picture's menu: the widget's actions, at globalPos.
    void ShowContextMenu(const QPoint& globalPos);

signals:
    // The marks or their history changed: what Undo and Redo can do may have changed with them.
    void MarksChanged();
    void RedactArmedChanged(bool armed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPoint ToClient(const QMouseEvent* event) const;
    // Repaints a rectangle of the client area, given in client coordinates.
    void UpdateClient(const QRect& area);
    // Brings the layer of finished marks up to date for the contents rectangle's size.
    void UpdateMarkLayer();
    // After a mark was taken back: the layer drawn again where it lay.
    void RepairMarkLayer(const QRect& area);

    CAnnotation m_annotation;
    // The finished marks over a transparent client area, drawn once each, so that a repaint of
    // part of the area costs the same however many marks there are. A full repaint draws every
    // mark itself.
    QImage m_markLayer;
    size_t m_layerMarks = 0; // how many of the marks the layer holds
    bool m_bRedactArmed = false;
};
