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
    m_annotation.Paint(painter);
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
