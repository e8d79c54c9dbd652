// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/screengrab.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

QRect PrimaryScreenDeviceRect()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    const QRect logical = screen->geometry();
    const qreal ratio = screen->devicePixelRatio();
    return QRect(qRound(logical.x() * ratio), qRound(logical.y() * ratio),
                 qRound(logical.width() * ratio), qRound(logical.height() * ratio));
}

QImage GrabScreenPixels(const QRect& rect)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || rect.isEmpty())
        return {};
    // The whole root window in device pixels: its coordinates are the ones rect is given in,
    // whatever the screen's scale factor, and it spans every screen of the desktop.
    QImage desktop = screen->grabWindow(0).toImage();
    if (desktop.isNull())
        return {};
    desktop.setDevicePixelRatio(1);
    const QRect visible = rect & desktop.rect();
    if (visible.isEmpty())
        return {};

    QImage image(rect.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.drawImage(visible.topLeft() - rect.topLeft(), desktop, visible);
    painter.end();
    return image;
}
