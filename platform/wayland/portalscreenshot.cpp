// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/wayland/portalscreenshot.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const char kNoCapture[] = "The screen could not be captured: ";

std::string Failure(const QString& why)
{
    return kNoCapture + why.toLocal8Bit().toStdString();
}

// The unique name the Request object will be registered under: a random token for each request,
// so that an answer to an earlier, abandoned one is never taken for this one's.
QString NewHandleToken()
{
    return QStringLiteral("orvicap%1")
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

QString PredictedHandle(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// Receives the Request's Response signal; the portal sends it once.
class CResponseWaiter : public QObject {
    Q_OBJECT

public:
    bool m_answered = false;
    uint m_response = 0;
    QVariantMap m_results;

signals:
    void answered();

public slots:
    void OnResponse(uint response, const QVariantMap& results)
    {
        if (m_answered)
            return;
        m_answered = true;
        m_response = response;
        m_results = results;
        emit answered();
    }
};

bool Subscribe(QDBusConnection& bus, const QString& handle, CResponseWaiter* waiter)
{
    return bus.connect(kPortalService, handle, kRequestInterface, QStringLiteral("Response"),
                       waiter, SLOT(OnResponse(uint, QVariantMap)));
}

void Unsubscribe(QDBusConnection& bus, const QString& handle, CResponseWaiter* waiter)
{
    bus.disconnect(kPortalService, handle, kRequestInterface, QStringLiteral("Response"), waiter,
                   SLOT(OnResponse(uint, QVariantMap)));
}

std::string CallError(const QDBusError& error)
{
    if (error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return CallError(QDBusError(QDBusError::ServiceUnknown, error.message()));
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
        return Failure(QStringLiteral("there is no desktop portal (%1) on the session bus.")
                           .arg(kPortalService));
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownObject:
        return Failure(QStringLiteral("the desktop portal offers no screenshots."));
    case QDBusError::AccessDenied:
        return Failure(QStringLiteral("the desktop portal refused the screenshot."));
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return Failure(QStringLiteral("the desktop portal did not take the request."));
    default:
        return Failure(QStringLiteral("the desktop portal answered: %1").arg(error.message()));
    }
}

// Reads the whole file without following a link planted at its name, and without waiting on
// anything that is not a regular file (a FIFO would block the open itself); at most limit bytes.
std::string ReadFileNoFollow(const QString& path, qint64 limit, QByteArray& data)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    std::string why;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "it is not a regular file";
    else if (st.st_size > limit)
        why = "it is larger than any picture of this desktop";
    data.clear();
    char buffer[65536];
    while (why.empty()) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            why = std::strerror(errno);
        else if (n == 0)
            break;
        else if (data.size() + n > limit)
            why = "it is larger than any picture of this desktop";
        else
            data.append(buffer, n);
    }
    ::close(fd);
    return why;
}

// The picture in data, decoded only when its size is within largest.
QImage DecodePicture(const QByteArray& data, const QSize& largest, QString& why)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > largest.width() || size.height() > largest.height())) {
        why = QStringLiteral("it is %1 × %2 pixels, more than the desktop's %3 × %4")
                  .arg(size.width())
                  .arg(size.height())
                  .arg(largest.width())
                  .arg(largest.height());
        return {};
    }
    // Qt's own limit is smaller than a desktop of several large monitors.
    reader.setAllocationLimit(
        int(std::min<qint64>(qint64(largest.width()) * largest.height() * 4 / (1024 * 1024) + 1,
                             std::numeric_limits<int>::max())));
    QImage image = reader.read();
    if (image.isNull())
        why = reader.errorString();
    return image;
}

PortalPicture LoadAnswer(const QVariantMap& results, const timespec& callTime, const QSize& largest)
{
    PortalPicture picture;
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    if (!uri.isLocalFile()) {
        picture.error = Failure(QStringLiteral("the desktop portal gave no picture file (%1).")
                                    .arg(uri.toDisplayString()));
        return picture;
    }
    const QString path = uri.toLocalFile();
    QByteArray data;
    // A PNG holds at most a little more than its pixels' bytes.
    const qint64 limit = qint64(largest.width()) * largest.height() * 4 + (1 << 20);
    QString why = QString::fromLocal8Bit(ReadFileNoFollow(path, limit, data));
    if (why.isEmpty())
        picture.image = DecodePicture(data, largest, why);
    if (picture.image.isNull()) {
        picture.error = Failure(
            QStringLiteral("the desktop's picture %1 could not be read: %2.").arg(path, why));
        return picture;
    }
    picture.outcome = PortalPicture::Taken;
    // The desktop keeps every screenshot in the user's folders; the one made for us is ours to
    // remove, any other file is left alone.
    if (WrittenSince(path, callTime))
        ::unlink(QFile::encodeName(path).constData());
    return picture;
}

bool OnKde()
{
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return desktops.contains(QLatin1String("KDE"), Qt::CaseInsensitive);
}

} // namespace

timespec FileClockNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool WrittenSince(const QString& path, const timespec& callTime)
{
    struct statx st {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_UID | STATX_BTIME | STATX_MTIME, &st) != 0)
        return false;
    if (!S_ISREG(st.stx_mode) || st.stx_uid != ::geteuid())
        return false;
    const statx_timestamp written = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    if (written.tv_sec != callTime.tv_sec)
        return written.tv_sec > callTime.tv_sec;
    return written.tv_nsec >= static_cast<uint32_t>(callTime.tv_nsec);
}

PortalPicture RequestPortalScreenshot(bool interactive, const QSize& largest,
                                      std::chrono::milliseconds limit)
{
    PortalPicture picture;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        picture.error = Failure(QStringLiteral("there is no session bus to reach the desktop "
                                               "portal on."));
        return picture;
    }

    // Subscribed before the call: the portal may answer before its reply to the call arrives.
    CResponseWaiter waiter;
    const QString token = NewHandleToken();
    QString handle = PredictedHandle(bus, token);
    Subscribe(bus, handle, &waiter);

    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, QStringLiteral("org.freedesktop.portal.Screenshot"),
        QStringLiteral("Screenshot"));
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), interactive},
                        {QStringLiteral("modal"), true}};
    const timespec callTime = FileClockNow();
    QDBusPendingCallWatcher pending(bus.asyncCall(call, static_cast<int>(limit.count())));

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer); // a coarse timer may end up to 5 % early
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&waiter, &CResponseWaiter::answered, &loop, &QEventLoop::quit);

    // A portal that goes away never answers. Until the call's reply names the portal's own
    // connection, its well-known name is watched; then that connection, which no restarted
    // portal can take over.
    bool portalLeft = false;
    QDBusServiceWatcher watcher(kPortalService, bus, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, [&] {
        portalLeft = true;
        loop.quit();
    });

    // An interactive request lasts as long as the user takes, unless the portal drops it: its
    // Request object, once seen, is looked for again every second.
    bool requestClosed = false;
    bool requestSeen = false;
    QString portalOwner;
    QTimer requestProbe;
    requestProbe.setInterval(1000);
    const auto probeRequest = [&] {
        QDBusMessage introspect = QDBusMessage::createMethodCall(
            portalOwner, handle, QStringLiteral("org.freedesktop.DBus.Introspectable"),
            QStringLiteral("Introspect"));
        auto* probe = new QDBusPendingCallWatcher(bus.asyncCall(introspect, 5000), &loop);
        QObject::connect(probe, &QDBusPendingCallWatcher::finished, &loop, [&, probe] {
            probe->deleteLater();
            const QDBusPendingReply<QString> reply = *probe;
            const bool open = !reply.isError()
                                  ? reply.value().contains(kRequestInterface)
                                  : (reply.error().type() != QDBusError::UnknownObject &&
                                     reply.error().type() != QDBusError::UnknownMethod &&
                                     reply.error().type() != QDBusError::UnknownInterface);
            if (open) {
                requestSeen = true;
            } else if (requestSeen && !waiter.m_answered) {
                requestClosed = true;
                loop.quit();
            }
        });
    };
    QObject::connect(&requestProbe, &QTimer::timeout, &loop, probeRequest);

    std::string callError;
    QObject::connect(&pending, &QDBusPendingCallWatcher::finished, &loop, [&] {
        const QDBusPendingReply<QDBusObjectPath> reply = pending;
        if (reply.isError()) {
            callError = CallError(reply.error());
            loop.quit();
            return;
        }
        // Portals before handle_token answer on a path of their own choosing.
        const QString given = reply.value().path();
        if (given != handle && !waiter.m_answered) {
            Unsubscribe(bus, handle, &waiter);
            handle = given;
            Subscribe(bus, handle, &waiter);
        }
        portalOwner = reply.reply().service();
        if (portalOwner.isEmpty() || waiter.m_answered)
            return;
        watcher.setWatchedServices({kPortalService, portalOwner});
        // It may have gone before the watch began.
        if (!bus.interface()->isServiceRegistered(portalOwner).value()) {
            portalLeft = true;
            loop.quit();
            return;
        }
        if (interactive) {
            probeRequest();
            requestProbe.start();
        }
    });

    // An interactive request waits for the user, but not for ever: a chooser that never comes
    // back would leave the program hidden with nothing to press.
    constexpr std::chrono::minutes kLongestChoice{10};
    deadline.start(interactive ? std::chrono::milliseconds(kLongestChoice) : limit);
    if (!waiter.m_answered)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    requestProbe.stop();
    Unsubscribe(bus, handle, &waiter);

    if (waiter.m_answered) {
        switch (waiter.m_response) {
        case 0:
            return LoadAnswer(waiter.m_results, callTime, largest);
        case 1:
            picture.outcome = PortalPicture::Cancelled;
            picture.error = Failure(QStringLiteral("the screenshot was cancelled."));
            if (!interactive && OnKde()) {
                // Nobody was asked: KDE's portal answers so when it has no folder to write to.
                const QString pictures =
                    QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
                if (!pictures.isEmpty() && !QFileInfo(pictures).isDir())
                    picture.error = Failure(
                        QStringLiteral("KDE's screenshot portal saves every screenshot in the "
                                       "Pictures folder, and %1 does not exist. Create it "
                                       "(mkdir -p \"%1\") and try again.")
                            .arg(pictures));
            }
            return picture;
        default:
            picture.outcome = PortalPicture::Refused;
            picture.error = Failure(QStringLiteral("the desktop refused the screenshot."));
            return picture;
        }
    }
    if (!callError.empty()) {
        picture.error = callError;
        return picture;
    }
    if (portalLeft) {
        picture.error = Failure(QStringLiteral("the desktop portal quit before it answered."));
        return picture;
    }
    if (requestClosed) {
        picture.outcome = PortalPicture::Cancelled;
        picture.error =
            Failure(QStringLiteral("the desktop closed the request without a picture."));
        return picture;
    }
    // Nobody answered: end the request, so no question stays open on the desktop for it.
    bus.send(QDBusMessage::createMethodCall(kPortalService, handle, kRequestInterface,
                                            QStringLiteral("Close")));
    picture.error = interactive
                        ? Failure(QStringLiteral("the desktop gave no answer within %1 minutes.")
                                      .arg(kLongestChoice.count()))
                        : Failure(QStringLiteral("the desktop gave no answer within %1 seconds.")
                                      .arg(limit.count() / 1000.0, 0, 'g', 3));
    return picture;
}

#include "portalscreenshot.moc"
