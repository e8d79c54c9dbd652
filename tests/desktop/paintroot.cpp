// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// Paints the X root window with a picture, for capture tests that must tell one place of the
// desktop from another: paintroot IMAGE. The picture becomes the root's background (tiled from
// its corner, as X does), so it stays after this program ends and shows wherever no window is.

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: paintroot IMAGE\n");
        return 2;
    }
    const QImage image =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) {
        std::fprintf(stderr, "paintroot: cannot read %s\n", argv[1]);
        return 1;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "paintroot: cannot open the display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (screen->root_depth != 24) {
        std::fprintf(stderr, "paintroot: the root has depth %d, not 24\n", screen->root_depth);
        return 1;
    }

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root,
                      static_cast<uint16_t>(image.width()), static_cast<uint16_t>(image.height()));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    // As many rows per request as the server takes (its limit is in 4-byte units).
    const int rowBytes = image.width() * 4;
    const int rows =
        std::max(1, int((xcb_get_maximum_request_length(c) * 4 - 64) / uint32_t(rowBytes)));
    for (int y = 0; y < image.height(); y += rows) {
        const int n = std::min(rows, image.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc,
                      static_cast<uint16_t>(image.width()), static_cast<uint16_t>(n), 0,
                      static_cast<int16_t>(y), 0, screen->root_depth, uint32_t(n * rowBytes),
                      image.constScanLine(y));
    }
    const uint32_t background = pixmap;
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_change_window_attributes_checked(c, screen->root, XCB_CW_BACK_PIXMAP, &background));
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    // The root keeps the pixmap; only our name for it goes.
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pixmap);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // all done
    const bool failed = error || xcb_connection_has_error(c);
    std::free(error);
    xcb_disconnect(c);
    if (failed)
        std::fprintf(stderr, "paintroot: the server refused the picture\n");
    return failed ? 1 : 0;
}
