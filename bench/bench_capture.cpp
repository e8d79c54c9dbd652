// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The program's capture of the primary screen against QScreen::grabWindow of the same screen, in
// one run on the X display it is started on (bench/capture-under-xvfb starts Xvfb at the sizes
// to compare). Each capture is let go before the next, as the main dialog does.
#include "bench/benchclock.h"
#include "capture/screencapture.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace {

using bench::Median;

bool ServerHasShm()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return false;
    xcb_connection_t* c = x11->connection();
    const char name[] = "MIT-SHM";
    auto* reply =
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr);
    const bool present = reply && reply->present;
    std::free(reply);
    return present;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !screen) {
        std::fprintf(stderr, "bench_capture: needs an X display (QT_QPA_PLATFORM=xcb)\n");
        return 1;
    }
    const QRect source = CaptureSourceRect(false);
    const bool large = source.width() * source.height() >= 3840 * 2160;
    const int rounds = large ? 40 : 80;

    std::vector<double> ours, qt;
    std::string error;
    for (int i = 0; i < rounds + 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        QImage image = GrabCaptureSource(false, &error);
        const double ourTime = double(clock.nsecsElapsed()) / 1e6;
        if (image.isNull()) {
            std::fprintf(stderr, "bench_capture: the capture failed: %s\n", error.c_str());
            return 1;
        }
        image = QImage();

        clock.restart();
        QPixmap pixmap = screen->grabWindow(0);
        const double qtTime = double(clock.nsecsElapsed()) / 1e6;
        pixmap = QPixmap();

        if (i >= 3) { // the first rounds fault in fresh pages on both sides
            ours.push_back(ourTime);
            qt.push_back(qtTime);
        }
    }
    const double ourMedian = Median(ours), qtMedian = Median(qt);
    std::printf("primary screen %d x %d at %d,%d; MIT-SHM on the server: %s; %d rounds\n",
                source.width(), source.height(), source.x(), source.y(),
                ServerHasShm() ? "yes" : "no", rounds);
    std::printf("  capture (GrabCaptureSource)   median %8.2f ms\n", ourMedian);
    std::printf("  QScreen::grabWindow           median %8.2f ms\n", qtMedian);
    std::printf("  ratio                                %8.3f x%s\n", ourMedian / qtMedian,
                large ? "   (target <= 0.25 x at 3840 x 2160)" : "");
    return 0;
}
