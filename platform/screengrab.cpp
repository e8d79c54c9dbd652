// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/screengrab.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cmath>

// Qt keeps a screen's origin in native pixels and divides only its size by the scale factor.
QRect ScreenDeviceRect(const QScreen& screen)
{
    const QRect logical = screen.geometry();
    const qreal ratio = screen.devicePixelRatio();
    return QRect(logical.topLeft(),
                 QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
}

QRect PrimaryScreenDeviceRect()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ScreenDeviceRect(*screen) : QRect();
}

QRect BoundedRect(qint64 x, qint64 y, qint64 width, qint64 height, const QRect& bounds)
{
    if (bounds.isEmpty() || width <= 0 || height <= 0)
        return {};
    // Edges past the end, as QRect's right and bottom are the last pixel's.
    const qint64 left = std::max<qint64>(x, bounds.left());
    const qint64 top = std::max<qint64>(y, bounds.top());
    const qint64 right = std::min<qint64>(x + width, qint64(bounds.right()) + 1);
    const qint64 bottom = std::min<qint64>(y + height, qint64(bounds.bottom()) + 1);
    if (left >= right || top >= bottom)
        return {};
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

qint64 ReportedPixels(double value)
{
    return static_cast<qint64>(std::round(std::clamp(value, -1e12, 1e12)));
}

QImage GrabScreenPixels(const QRect& rect)
{
    if (rect.isEmpty())
        return {};
    QImage image;
    // A screen's grab holds that screen only, in device pixels from its own corner.
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect device = ScreenDeviceRect(*screen);
        if (!rect.intersects(device))
            continue;
        QImage pixels = screen->grabWindow(0).toImage();
        pixels.setDevicePixelRatio(1);
        const QRect source = (rect & device).translated(-device.topLeft()) & pixels.rect();
        if (source.isEmpty())
            continue;
        if (image.isNull()) {
            image = QImage(rect.size(), QImage::Format_RGB32);
            if (image.isNull())
                return {};
            image.fill(Qt::black);
        }
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(source.topLeft() + device.topLeft() - rect.topLeft(), pixels, source);
    }
    return image;
}
