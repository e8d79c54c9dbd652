// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/wayland/kwinscreenshot.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QVariantMap>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kKWin = QStringLiteral("org.kde.KWin");

// Reads fd to its end into data, at most limit bytes, until stop is set or the deadline passes.
// Once expected is known (not -1), reading ends there too.
void ReadPipe(int fd, qint64 limit, std::chrono::steady_clock::time_point deadline,
              QByteArray& data, bool& incomplete, const std::atomic<qint64>& expected,
              const std::atomic<bool>& stop)
{
    char buffer[1 << 16];
    incomplete = true;
    while (!stop.load() && std::chrono::steady_clock::now() < deadline) {
        const qint64 wanted = expected.load();
        if (wanted >= 0 && data.size() >= wanted) {
            incomplete = false;
            return;
        }
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            incomplete = n < 0;
            return;
        }
        if (data.size() + n > limit)
            return;
        data.append(buffer, n);
    }
}

// The raw picture described by results, from data.
QImage RawPicture(const QVariantMap& results, const QByteArray& data, const QSize& largest,
                  std::string& reason)
{
    if (results.value(QStringLiteral("type")).toString() != QLatin1String("raw")) {
        reason = "KWin gave a picture of an unknown type";
        return {};
    }
    const qint64 width = results.value(QStringLiteral("width")).toLongLong();
    const qint64 height = results.value(QStringLiteral("height")).toLongLong();
    const qint64 stride = results.value(QStringLiteral("stride")).toLongLong();
    const uint format = results.value(QStringLiteral("format")).toUInt();
    if (width <= 0 || height <= 0 || width > largest.width() || height > largest.height()) {
        reason = "KWin gave a picture of another size than the desktop's";
        return {};
    }
    const QImage::Format kind =
        format < QImage::NImageFormats ? QImage::Format(format) : QImage::Format_Invalid;
    const int depth = QImage::toPixelFormat(kind).bitsPerPixel();
    if (kind == QImage::Format_Invalid || depth < 8 || stride < width * (depth / 8) ||
        data.size() < stride * height) {
        reason = "KWin's picture is shorter than its size, or of an unknown format";
        return {};
    }
    const QImage view(reinterpret_cast<const uchar*>(data.constData()), int(width), int(height),
                      qsizetype(stride), kind);
    QImage image = view.convertToFormat(QImage::Format_RGB32);
    if (image.constBits() == view.constBits())
        image = view.copy(); // the data goes with this function
    return image;
}

} // namespace

KWinPicture RequestKWinWorkspace(const QSize& largest, std::chrono::milliseconds limit)
{
    // Refused once, refused for the run: the portal serves instead, without a refused call before
    // every capture.
    static bool refused = false;
    KWinPicture picture;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (refused || !bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(kKWin).value()) {
        picture.reason = refused ? "KWin refused its screenshots before" : "there is no KWin";
        return picture;
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        picture.reason = "no pipe for KWin's picture";
        return picture;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kKWin, QStringLiteral("/org/kde/KWin/ScreenShot2"),
        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureWorkspace"));
    call << QVariantMap{{QStringLiteral("native-resolution"), true},
                        {QStringLiteral("include-cursor"), false}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
    auto pending =
        std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, int(limit.count())));
    call = QDBusMessage();
    ::close(fds[1]);

    // The pixels are read while the call is under way: KWin may write before it answers.
    QByteArray data;
    bool incomplete = true;
    std::atomic<bool> stop{false};
    std::atomic<qint64> expected{-1};
    // Eight bytes a pixel at most (64-bit formats).
    const qint64 bytes = qint64(largest.width()) * largest.height() * 8;
    std::thread reader(ReadPipe, fds[0], bytes, std::chrono::steady_clock::now() + 2 * limit,
                       std::ref(data), std::ref(incomplete), std::cref(expected), std::cref(stop));

    QEventLoop loop;
    QObject::connect(pending.get(), &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    if (!pending->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    QDBusError error;
    QVariantMap results;
    {
        const QDBusPendingReply<QVariantMap> reply = *pending;
        error = reply.error();
        if (!reply.isError())
            results = reply.value();
    }
    const bool failed = error.isValid();
    // The pending call keeps the message it sent, and with it a copy of the pipe's writing end.
    pending.reset();
    if (failed) {
        stop = true;
        reader.join();
        ::close(fds[0]);
        if (error.type() == QDBusError::AccessDenied ||
            error.name().endsWith(QLatin1String(".NoAuthorized")) ||
            error.type() == QDBusError::UnknownMethod ||
            error.type() == QDBusError::UnknownObject ||
            error.type() == QDBusError::UnknownInterface)
            refused = true;
        picture.reason = "KWin answered: " + error.name().toStdString() + ": " +
                         error.message().toLocal8Bit().toStdString();
        return picture;
    }
    // KWin writes the rest and closes its end; the answer says how much there is.
    const qint64 stride = results.value(QStringLiteral("stride")).toLongLong();
    const qint64 height = results.value(QStringLiteral("height")).toLongLong();
    expected = stride > 0 && height > 0 && stride <= bytes / height ? stride * height : 0;
    reader.join();
    ::close(fds[0]);
    if (incomplete || data.size() < expected.load()) {
        picture.reason = "KWin's picture did not arrive whole";
        return picture;
    }
    picture.image = RawPicture(results, data, largest, picture.reason);
    return picture;
}
