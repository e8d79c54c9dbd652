// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/screengrab.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace {

// Qt keeps a screen's origin in native pixels and divides only its size by the scale factor.
QRect DeviceRect(const QScreen& screen)
{
    const QRect logical = screen.geometry();
    const qreal ratio = screen.devicePixelRatio();
    return QRect(logical.topLeft(),
                 QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

} // namespace

QRect PrimaryScreenDeviceRect()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? DeviceRect(*screen) : QRect();
}

QImage GrabScreenPixels(const QRect& rect)
{
    if (rect.isEmpty())
        return {};
    QImage image;
    // A screen's grab holds that screen only, in device pixels from its own corner.
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect device = DeviceRect(*screen);
        if (!rect.intersects(device))
            continue;
        QImage pixels = screen->grabWindow(0).toImage();
        pixels.setDevicePixelRatio(1);
        const QRect source = (rect & device).translated(-device.topLeft()) & pixels.rect();
        if (source.isEmpty())
            continue;
        if (image.isNull()) {
            image = QImage(rect.size(), QImage::Format_RGB32);
            image.fill(Qt::black);
        }
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(source.topLeft() + device.topLeft() - rect.topLeft(), pixels, source);
    }
    return image;
}
