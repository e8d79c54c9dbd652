// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The "Waiting reports" window over a full outbox: reading the outbox, the window from its
// construction to its first picture on the screen, and a scroll to the end of the list.
//
//   bench_outbox [--reports N] [--runs R]   N reports (default 3000) of a 1920 x 1080 capture,
//                                           medians of R runs (default 3)
#include "app/outboxdlg.h"
#include "bench/benchclock.h"
#include "submit/outbox.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using bench::Clock;
using bench::Median;
using bench::MsSince;

// A screen's worth of text and noise, as a capture looks to the encoder.
QByteArray CaptureJpeg()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < image.height(); y += 14)
        painter.drawText(4, y + 12,
                         QStringLiteral("%1 The quick brown fox jumps over the lazy dog "
                                        "0123456789 ")
                             .arg(y)
                             .repeated(6));
    painter.end();
    QRandomGenerator rng(7);
    for (int i = 0; i < 20000; ++i)
        image.setPixel(int(rng.bounded(1920)), int(rng.bounded(1080)), rng.generate());
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 75);
    return jpeg;
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The outbox's layout written straight, without the flushes of a real save: the figure is the
// window's, not the disk's.
bool FillOutbox(const QString& folder, int reports)
{
    const QByteArray jpeg = CaptureJpeg();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray json = R"({"made": "2026-12-26T04:15:00Z", "url": "127.0.0.1/insert_bug.aspx",
 "port": "8080", "project": "7", "email": "me@example.org", "username": "tester"})";
    const QByteArray attempt = R"({"started": "2026-12-26T04:15:00Z", "ended":
 "2026-12-26T04:15:01Z", "outcome": "connect-failed", "request_sent": false, "reply": "",
 "message": "Unable to connect to 127.0.0.1 port 8080"})";
    for (int i = 0; i < reports; ++i) {
        const QString dir =
            folder + QStringLiteral("/20261226-%1-%2")
                         .arg(40000 + i / 60 * 100 + i % 60, 6, 10, QLatin1Char('0'))
                         .arg(i, 6, 16, QLatin1Char('0'));
        if (!QDir().mkdir(dir) || !Write(dir + "/report.json", json) ||
            !Write(dir + "/summary.txt", "Waiting report " + QByteArray::number(i)) ||
            !Write(dir + "/comment.txt", "It went wrong here.\r\nAnd here.") ||
            !Write(dir + "/capture.jpeg", jpeg) || !Write(dir + "/attempt-001.json", attempt))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto option = [&](const char* name, int fallback) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        return at > 0 && at + 1 < args.size() ? std::max(1, args[at + 1].toInt()) : fallback;
    };
    const int reports = option("--reports", 3000);
    const int runs = option("--runs", 3);

    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("outbox"));
    const Clock::time_point filling = Clock::now();
    if (!FillOutbox(folder, reports)) {
        std::fprintf(stderr, "bench_outbox: cannot write the outbox in %s\n", qPrintable(folder));
        return 1;
    }
    std::printf("%d reports written in %.0f ms\n", reports, MsSince(filling));
    COutbox outbox(QFile::encodeName(folder).toStdString());

    std::vector<double> listed, opened, scrolled;
    for (int run = 0; run < runs; ++run) {
        Clock::time_point start = Clock::now();
        const size_t count = outbox.List().size();
        listed.push_back(MsSince(start));
        if (count != size_t(reports)) {
            std::fprintf(stderr, "bench_outbox: %zu reports listed of %d\n", count, reports);
            return 1;
        }

        start = Clock::now();
        COutboxDlg dlg(outbox, [](const std::string&, bool) { return true; });
        dlg.show();
        // What the screen gets: the window painted whole, with the rows in view.
        dlg.grab();
        opened.push_back(MsSince(start));

        auto* list = dlg.findChild<QListView*>();
        start = Clock::now();
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        dlg.grab();
        scrolled.push_back(MsSince(start));
    }
    std::printf("List() of %d reports: %.0f ms\n", reports, Median(listed));
    std::printf("window open (constructed, shown, first paint): %.0f ms\n", Median(opened));
    std::printf("scroll to the end and paint: %.0f ms\n", Median(scrolled));
    return 0;
}
