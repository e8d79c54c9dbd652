// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "capture/picturectrl.h"

#include <QMouseEvent>
#include <QPainter>

CPictureCtrl::CPictureCtrl(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAccessibleName(QStringLiteral("Picture"));
}

void CPictureCtrl::SetBitmap(const QImage* image)
{
    m_annotation.SetImage(image, contentsRect().size());
    m_strokeLayer = QImage();
    m_layerStrokes = 0;
    setAccessibleDescription(
        HasImage() ? QStringLiteral("%1 \u00d7 %2").arg(image->width()).arg(image->height())
                   : QString());
    // Qt may show a restored window from its backing store without painting it again.
    update();
}

QImage CPictureCtrl::ComposeBitmap() const
{
    return m_annotation.Compose();
}

void CPictureCtrl::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!HasImage())
        return;
    QPainter painter(this);
    const QRect client = contentsRect();
    painter.setClipRect(client);
    painter.translate(client.topLeft());
    const QRect area =
        event->rect().translated(-client.topLeft()) & QRect(QPoint(0, 0), client.size());
    if (area.size() == client.size()) {
        m_annotation.Paint(painter);
        return;
    }
    // Aliased strokes in one opaque pen: the layer's pixels are either untouched or the pen's,
    // so laying it over the image gives what drawing the strokes there gives.
    UpdateStrokeLayer();
    m_annotation.PaintImage(painter);
    if (!m_strokeLayer.isNull())
        painter.drawImage(area.topLeft(), m_strokeLayer,
                          QRectF(QPointF(area.topLeft()) * m_strokeLayer.devicePixelRatio(),
                                 QSizeF(area.size()) * m_strokeLayer.devicePixelRatio()));
    else
        m_annotation.PaintStrokes(painter, 0, m_annotation.FinishedStrokes(), area);
    m_annotation.PaintStrokes(painter, m_annotation.FinishedStrokes(),
                              m_annotation.Strokes().size(), area);
}

void CPictureCtrl::UpdateStrokeLayer()
{
    const qreal ratio = devicePixelRatioF();
    const QSize size = contentsRect().size() * ratio;
    if (m_strokeLayer.size() != size || m_strokeLayer.devicePixelRatio() != ratio) {
        m_strokeLayer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_layerStrokes = 0;
        if (m_strokeLayer.isNull())
            return; // the strokes are then drawn one by one
        m_strokeLayer.setDevicePixelRatio(ratio);
        m_strokeLayer.fill(Qt::transparent);
    }
    const size_t finished = m_annotation.FinishedStrokes();
    if (m_layerStrokes >= finished)
        return;
    QPainter painter(&m_strokeLayer);
    m_annotation.PaintStrokes(painter, m_layerStrokes, finished,
                              QRect(QPoint(0, 0), contentsRect().size()));
    m_layerStrokes = finished;
}

QPoint CPictureCtrl::ToClient(const QMouseEvent* event) const
{
    return event->position().toPoint() - contentsRect().topLeft();
}

void CPictureCtrl::UpdateSegment(const QLine& segment)
{
    // The pen's width around the segment covers its round caps.
    const int margin = CAnnotation::Pen().width();
    const QRect area = QRect(segment.p1(), segment.p2())
                           .normalized()
                           .adjusted(-margin, -margin, margin, margin)
                           .translated(contentsRect().topLeft());
    update(area & contentsRect());
}

void CPictureCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    // Qt grabs the mouse for this widget until the release: the drag's positions come here even
    // outside it.
    m_annotation.BeginStroke(ToClient(event));
    event->accept();
}

void CPictureCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (const auto segment = m_annotation.AddPoint(ToClient(event)))
        UpdateSegment(*segment);
    event->accept();
}

void CPictureCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    if (const auto segment = m_annotation.EndStroke(ToClient(event)))
        UpdateSegment(*segment);
    event->accept();
}
