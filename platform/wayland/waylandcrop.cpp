// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/wayland/waylandcrop.h"

#include <QPainter>
#include <cmath>

namespace {

// Cuts an area out of a picture of the whole desktop, scaling logical coordinates to picture
// pixels by the ratio of the two sizes. Rounding down keeps its direction below zero, where a
// plain cast would round towards zero.
int Floor(double v)
{
    return static_cast<int>(std::floor(v));
}

} // namespace

QImage CropDesktopPicture(const QImage& picture, const QRect& desktop, const QRect& area)
{
    if (picture.isNull() || desktop.isEmpty() || area.isEmpty())
        return {};
    const double sx = double(picture.width()) / desktop.width();
    const double sy = double(picture.height()) / desktop.height();
    // At sx = 2, an area 100 right of the desktop's left edge starts at pixel 200.
    const QRect wanted(Floor((area.x() - desktop.x()) * sx), Floor((area.y() - desktop.y()) * sy),
                       Floor(area.width() * sx + 0.5), Floor(area.height() * sy + 0.5));
    const QRect visible = wanted & picture.rect();
    if (visible.isEmpty())
        return {};
    if (visible == wanted)
        return picture.copy(wanted).convertToFormat(QImage::Format_RGB32);

    QImage image(wanted.size(), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    image.fill(Qt::black);
    QPainter painter(&image);
    // If wanted starts at x = -10, visible starts at 0 and is painted at 10.
    painter.drawImage(visible.topLeft() - wanted.topLeft(), picture, visible);
    painter.end();
    return image;
}
