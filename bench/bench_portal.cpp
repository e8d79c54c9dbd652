// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The time one "Entire Screen" copy takes on the desktop it runs on: the X11 grab on an X11
// session, the desktop portal's round trip on Wayland. Run inside a desktop session:
//   bench_portal [-platform wayland|xcb] [COUNT]
// prints the picture's size and the fastest, median and slowest of COUNT copies, in ms.
#include "platform/windowsystem.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[argc - 1])) : 10;
    IWindowSystem& system = WindowSystem();
    std::vector<double> ms;
    QSize size;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        QImage image;
        std::string error;
        if (std::optional<DesktopCapture> taken = system.Capture(false)) {
            image = taken->image;
            error = taken->error;
        } else {
            image = system.GrabScreenRect(system.PrimaryScreenRect());
        }
        ms.push_back(clock.nsecsElapsed() / 1e6);
        if (image.isNull()) {
            std::fprintf(stderr, "no picture: %s\n", error.c_str());
            return 1;
        }
        size = image.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s %dx%d: fastest %.1f ms, median %.1f ms, slowest %.1f ms (%d copies)\n",
                qPrintable(QGuiApplication::platformName()), size.width(), size.height(),
                ms.front(), ms[ms.size() / 2], ms.back(), count);
    return 0;
}
