// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QRect>

// The part of a picture of the whole desktop that shows area. desktop is the rectangle the
// picture covers and area the part wanted, both in the compositor's logical coordinates; the
// picture may hold more pixels than that (scaled outputs), and the result keeps them. Parts of
// area outside the picture come out black; null when none of area is in it.
QImage CropDesktopPicture(const QImage& picture, const QRect& desktop, const QRect& area);
