// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "capture/picturectrl.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

CPictureCtrl::CPictureCtrl(QWidget* parent) : QFrame(parent)
{
    // The frame takes one pixel on each side. Client coordinates in this class start inside it, at
    // the top left of contentsRect().
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAccessibleName(QStringLiteral("Picture"));
}

void CPictureCtrl::SetBitmap(const QImage* image)
{
    m_annotation.SetImage(image, contentsRect().size());
    // The layer and its count describe the old picture's marks. Left in place, they would show up
    // over the new picture at the next partial repaint.
    m_markLayer = QImage();
    m_layerMarks = 0;
    SetRedactArmed(false);
    // image may be null; it is read only once HasImage() has said there is a picture.
    setAccessibleDescription(
        HasImage() ? QStringLiteral("%1 \u00d7 %2").arg(image->width()).arg(image->height())
                   : QString());
    // Qt may show a restored window from its backing store without painting it again.
    update();
    emit MarksChanged();
}

QImage CPictureCtrl::ComposeBitmap() const
{
    return m_annotation.Compose();
}

bool CPictureCtrl::Undo()
{
    const std::optional<QRect> changed = m_annotation.Undo();
    if (!changed)
        return false;
    // Without this the layer would go on showing the mark: UpdateMarkLayer only adds marks and
    // never removes one.
    RepairMarkLayer(*changed);
    UpdateClient(*changed);
    emit MarksChanged();
    return true;
}

bool CPictureCtrl::Redo()
{
    const std::optional<QRect> changed = m_annotation.Redo();
    if (!changed)
        return false;
    // The layer needs no repair here: the mark brought back lies beyond m_layerMarks, and the next
    // partial repaint adds it.
    UpdateClient(*changed);
    emit MarksChanged();
    return true;
}

void CPictureCtrl::SetRedactArmed(bool armed)
{
    // Without a picture a request to arm counts as disarming. An unchanged state returns before
    // the signal, so a listener that sets the same state again starts no loop.
    armed = armed && HasImage();
    if (armed == m_bRedactArmed)
        return;
    m_bRedactArmed = armed;
    if (armed)
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
    emit RedactArmedChanged(armed);
}

void CPictureCtrl::ShowContextMenu(const QPoint& globalPos)
{
    // The menu takes the mouse: a drag under way ends here rather than never.
    if (const auto changed = m_annotation.EndDrag()) {
        UpdateClient(*changed);
        emit MarksChanged();
    }
    if (!actions().isEmpty())
        QMenu::exec(actions(), globalPos, nullptr, this);
}

void CPictureCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    // An ignored event goes on to the parent widget, which may have a menu of its own.
    if (actions().isEmpty()) {
        event->ignore();
        return;
    }
    ShowContextMenu(event->globalPos());
    event->accept();
}

void CPictureCtrl::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!HasImage())
        return;
    QPainter painter(this);
    const QRect client = contentsRect();
    // Set before the translation, so in widget coordinates; it keeps the picture and the marks off
    // the frame.
    painter.setClipRect(client);
    painter.translate(client.topLeft());
    // The part to repaint in client coordinates: with contents starting at (1, 1), an event at
    // (11, 21) becomes (10, 20).
    const QRect area =
        event->rect().translated(-client.topLeft()) & QRect(QPoint(0, 0), client.size());
    if (area.size() == client.size()) {
        m_annotation.Paint(painter);
        return;
    }
    // Aliased marks in opaque colours: the layer's pixels are either untouched or the last
    // mark's there, so laying it over the image gives what drawing the marks there gives.
    UpdateMarkLayer();
    m_annotation.PaintImage(painter);
    // The source rectangle is in the layer's device pixels: at a ratio of 2, an area at (10, 20)
    // of 30 by 40 is read from (20, 40), 60 by 80. Without a layer the finished marks are drawn
    // directly.
    if (!m_markLayer.isNull())
        painter.drawImage(area.topLeft(), m_markLayer,
                          QRectF(QPointF(area.topLeft()) * m_markLayer.devicePixelRatio(),
                                 QSizeF(area.size()) * m_markLayer.devicePixelRatio()));
    else
        m_annotation.PaintMarks(painter, 0, m_annotation.FinishedMarks(), area);
    // The mark still being drawn changes with each move, so it stays out of the layer and is drawn
    // on top each time.
    m_annotation.PaintMarks(painter, m_annotation.FinishedMarks(), m_annotation.Marks().size(),
                            area);
}

void CPictureCtrl::UpdateMarkLayer()
{
    const qreal ratio = devicePixelRatioF();
    const QSize size = contentsRect().size() * ratio;
    // A new size or scale starts the layer again from no marks, and the code below redraws them
    // all. A layer that could not be allocated has no size, so the next partial repaint tries
    // again.
    if (m_markLayer.size() != size || m_markLayer.devicePixelRatio() != ratio) {
        m_markLayer = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_layerMarks = 0;
        if (m_markLayer.isNull())
            return; // the marks are then drawn one by one
        m_markLayer.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels until it is filled.
        m_markLayer.fill(Qt::transparent);
    }
    const size_t finished = m_annotation.FinishedMarks();
    if (m_layerMarks >= finished)
        return;
    QPainter painter(&m_markLayer);
    // Only the marks added since the last call, in their order, so later ones cover earlier ones.
    m_annotation.PaintMarks(painter, m_layerMarks, finished,
                            QRect(QPoint(0, 0), contentsRect().size()));
    m_layerMarks = finished;
}

void CPictureCtrl::RepairMarkLayer(const QRect& area)
{
    const size_t finished = m_annotation.FinishedMarks();
    // The layer never got as far as the mark taken back, as with one undone in mid-drag, or there
    // is no layer. If it holds 1 mark and 2 remain, nothing in it is wrong.
    if (m_layerMarks <= finished || m_markLayer.isNull()) {
        m_layerMarks = std::min(m_layerMarks, finished);
        return;
    }
    // The mark taken back was the layer's last: what lies under it is drawn again, from the
    // marks that reach there.
    QPainter painter(&m_markLayer);
    painter.setClipRect(area);
    // Drawing transparent the usual way would change nothing; Clear really empties the pixels.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(area, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_annotation.PaintMarks(painter, 0, finished, area);
    m_layerMarks = finished;
}

QPoint CPictureCtrl::ToClient(const QMouseEvent* event) const
{
    return event->position().toPoint() - contentsRect().topLeft();
}

void CPictureCtrl::UpdateClient(const QRect& area)
{
    update(area.translated(contentsRect().topLeft()) & contentsRect());
}

// Shift and the armed state are read at the press alone, so letting go of Shift during the drag
// does not change the kind of mark. A drag still open is ended before the new one begins.
void CPictureCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    // Qt grabs the mouse for this widget until the release: the drag's positions come here even
    // outside it.
    const bool redact = m_bRedactArmed || (event->modifiers() & Qt::ShiftModifier);
    if (const auto changed = m_annotation.EndDrag())
        UpdateClient(*changed);
    if (redact ? m_annotation.BeginRedaction(ToClient(event))
               : m_annotation.BeginStroke(ToClient(event)))
        emit MarksChanged();
    event->accept();
}

// Only the rectangle that changed is repainted, which lets paintEvent take the finished marks from
// the layer instead of drawing each again.
void CPictureCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (const auto changed = m_annotation.AddPoint(ToClient(event)))
        UpdateClient(*changed);
    event->accept();
}

void CPictureCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    // Asked before EndMark, while the mark still counts as being drawn. IsDrawing() comes first
    // because back() needs a mark to be there.
    const bool redaction =
        m_annotation.IsDrawing() && m_annotation.Marks().back().kind == CMark::Redaction;
    if (const auto changed = m_annotation.EndMark(ToClient(event))) {
        UpdateClient(*changed);
        // Disarms only once a redaction is finished; if EndMark reports no change, the tool stays
        // armed for another try. After a redaction made with Shift alone this does nothing.
        if (redaction)
            SetRedactArmed(false);
        emit MarksChanged();
    }
    event->accept();
}
