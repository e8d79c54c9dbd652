// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The portal's request against a stand-in portal on a real session bus: every way it can end,
// and which files it removes.
#include "platform/wayland/portalscreenshot.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

using namespace std::chrono_literals;

// The largest picture the tests' desktop may give.
constexpr QSize kLargest(4000, 3000);

// Lets an outcome be stored in a QVariant, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(PortalPicture::Outcome)

class TestPortalScreenshot : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void request_data();
    void request();
    void noPortal();
    void chooserTakesItsTime();
    void writtenSince();

private:
    void StartStandIn(const QString& mode);
    QList<QJsonObject> Log() const;

    // The picture the helper is given to work from. It is written once, in initTestCase, so it has
    // to outlive every case.
    QString m_picture;
    // The helper writes one JSON object a line here; its path goes over in STANDIN_LOG.
    QString m_log;
    QProcess m_standIn;
};

void TestPortalScreenshot::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "runs in a session");
    const QString dir = qEnvironmentVariable("ORVICAP_TEST_OUTPUT");
    m_picture = dir + QStringLiteral("/portal-picture.png");
    // One flat colour in a lossless format, so a single pixel compared exactly shows that the
    // right file was loaded.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    QVERIFY(picture.save(m_picture));
    m_log = dir + QStringLiteral("/standin.log");
}

void TestPortalScreenshot::cleanup()
{
    if (m_standIn.state() != QProcess::NotRunning) {
        m_standIn.terminate();
        if (!m_standIn.waitForFinished(3000))
            m_standIn.kill();
        m_standIn.waitForFinished(3000);
    }
    // A log left behind would give the next case this one's first entry, whose options request()
    // checks.
    QFile::remove(m_log);
}

void TestPortalScreenshot::StartStandIn(const QString& mode)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STANDIN_LOG"), m_log);
    m_standIn.setProcessEnvironment(env);
    m_standIn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_standIn.start(QStringLiteral(ORVICAP_SYSTEM_PYTHON),
                    {QStringLiteral(ORVICAP_STANDIN_PORTAL), mode, m_picture});
    // Started, then ready: the process existing does not yet mean that it answers on the bus, so
    // the first line it prints is awaited for up to ten seconds.
    QVERIFY(m_standIn.waitForStarted());
    QVERIFY(m_standIn.waitForReadyRead(10000));
    QCOMPARE(m_standIn.readLine().trimmed(), QByteArray("ready"));
}

// Reads the whole log afresh on each call, so it can be polled while the helper is still writing.
// No file gives an empty list.
QList<QJsonObject> TestPortalScreenshot::Log() const
{
    QList<QJsonObject> entries;
    QFile file(m_log);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The text after the last newline is an empty piece, not an entry.
            if (!line.isEmpty())
                entries.append(QJsonDocument::fromJson(line).object());
        }
    }
    return entries;
}

void TestPortalScreenshot::request_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("interactive");
    QTest::addColumn<PortalPicture::Outcome>("outcome");
    QTest::addColumn<QString>("message");
    // Whether files the log names under "uri" still exist afterwards. Rows whose log names no file
    // check nothing with it.
    QTest::addColumn<bool>("fileLeft");
    QTest::newRow("a new file: loaded and removed")
        << "new" << false << PortalPicture::Taken << "" << false;
    QTest::newRow("interactive") << "new" << true << PortalPicture::Taken << "" << false;
    // The answer is a signal that can overtake the reply to the call. A requester that began to
    // listen after the reply would miss it and run into the time limit.
    QTest::newRow("the answer comes before the call's reply")
        << "first" << false << PortalPicture::Taken << "" << false;
    // Success does not by itself allow removal: a file that was there before the call is not this
    // request's to delete.
    QTest::newRow("a file older than the call: loaded and kept")
        << "old" << false << PortalPicture::Taken << "" << true;
    QTest::newRow("a file that holds no picture")
        << "unreadable" << false << PortalPicture::Failed << "could not be read" << true;
    // Opening a FIFO for reading blocks until someone writes to it, so the file's type has to be
    // known first. The time check in request() catches a wait.
    QTest::newRow("a FIFO in place of the file: refused, not waited on")
        << "fifo" << false << PortalPicture::Failed
        << "could not be read: it is not a regular file." << true;
    // At four bytes a pixel, 40000 × 40000 would take 6.4 GB, so the size has to be checked before
    // the pixels are decoded.
    QTest::newRow("a picture far larger than the desktop: refused unread")
        << "huge" << false << PortalPicture::Failed
        << "could not be read: it is 40000 × 40000 pixels, more than the desktop's 4000 × 3000."
        << true;
    QTest::newRow("cancelled (1)") << "cancel" << false << PortalPicture::Cancelled
                                   << "the screenshot was cancelled." << false;
    // The suffixes of the mode set the scene and are cut off in request(), so the helper gets
    // plain "cancel". Both %1 become the Pictures folder's path.
    QTest::newRow("KDE, cancelled (1) unasked, no Pictures folder: said so")
        << "cancel-nopictures-kde" << false << PortalPicture::Cancelled
        << "KDE's screenshot portal saves every screenshot in the Pictures folder, and %1 does "
           "not exist. Create it (mkdir -p \"%1\") and try again."
        << false;
    // The same scene as the row before except for interactive: here a person saw a dialog and may
    // have cancelled it, so the folder is not blamed.
    QTest::newRow("KDE, cancelled (1) after asking, no Pictures folder: the user's choice")
        << "cancel-nopictures-kde" << true << PortalPicture::Cancelled
        << "the screenshot was cancelled." << false;
    QTest::newRow("another desktop, cancelled (1) unasked, no Pictures folder")
        << "cancel-nopictures" << false << PortalPicture::Cancelled
        << "the screenshot was cancelled." << false;
    QTest::newRow("refused (2)") << "refuse" << false << PortalPicture::Refused
                                 << "the desktop refused the screenshot." << false;
    // The 1.5 seconds in the text are the 1500ms that request() passes as the limit; change both
    // together.
    QTest::newRow("no answer: given up at the limit, the request closed")
        << "silent" << false << PortalPicture::Failed
        << "the desktop gave no answer within 1.5 seconds." << false;
    QTest::newRow("the portal quits mid-request")
        << "exit" << false << PortalPicture::Failed << "the desktop portal quit before it answered."
        << false;
    // A long wait for a person's choice must still end when the portal leaves the bus.
    QTest::newRow("the portal quits while the user chooses: told, not waited for")
        << "exit" << true << PortalPicture::Failed << "the desktop portal quit before it answered."
        << false;
    QTest::newRow("the portal drops the request while the user chooses")
        << "close" << true << PortalPicture::Cancelled
        << "the desktop closed the request without a picture." << false;
}

void TestPortalScreenshot::request()
{
    QFETCH(QString, mode);
    QFETCH(bool, interactive);
    QFETCH(PortalPicture::Outcome, outcome);
    QFETCH(QString, message);
    QFETCH(bool, fileLeft);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QVERIFY(!pictures.isEmpty());
    // Set for each row, so nothing carries over from the one before, and before the helper starts,
    // since it inherits this environment.
    qputenv("XDG_CURRENT_DESKTOP", mode.endsWith(QLatin1String("-kde")) ? "KDE" : "sway");
    // The last suffix goes first: "cancel-nopictures-kde" becomes "cancel-nopictures", then
    // "cancel". In the other order "-nopictures" would not be at the end and would not be found.
    if (mode.endsWith(QLatin1String("-kde")))
        mode.chop(4);
    if (mode.endsWith(QLatin1String("-nopictures"))) {
        // Deletes the folder QStandardPaths names with everything in it, so the test has to run
        // with a home directory of its own.
        QDir(pictures).removeRecursively();
        mode.chop(int(qstrlen("-nopictures")));
        message = message.arg(pictures);
    } else {
        // An earlier row may have removed the folder.
        QVERIFY(QDir().mkpath(pictures));
    }
    StartStandIn(mode);

    QElapsedTimer clock;
    clock.start();
    const PortalPicture picture = RequestPortalScreenshot(interactive, kLargest, 1500ms);
    const qint64 took = clock.elapsed();
    const QString error = QString::fromLocal8Bit(picture.error);

    QCOMPARE(picture.outcome, outcome);
    if (outcome == PortalPicture::Taken) {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(picture.image.size(), QSize(64, 48));
        QCOMPARE(picture.image.pixel(5, 5), qRgb(10, 200, 30));
    } else {
        QVERIFY(picture.image.isNull());
        // Each failure opens with the same words, and the row's message gives just the part that
        // differs.
        QVERIFY2(error.startsWith(QLatin1String("The screen could not be captured: ")),
                 qPrintable(error));
        QVERIFY2(error.endsWith(message) || error.contains(message), qPrintable(error));
    }

    // A dropped request is noticed at the next look, a second later.
    if (mode != QLatin1String("silent"))
        QVERIFY2(took < (mode == QLatin1String("close") ? 5000 : 1500), "answered at once");

    // The helper is another process, and its log may lag behind the answer, so this looks again
    // for a while before it fails.
    QTRY_VERIFY(!Log().isEmpty());
    const QList<QJsonObject> log = Log();
    // The first entry is the screenshot call itself; later ones tell of files and closed requests.
    const QJsonObject options = log.first().value(QLatin1String("options")).toObject();
    QVERIFY(options.value(QLatin1String("handle_token")).toString().startsWith("orvicap"));
    QCOMPARE(options.value(QLatin1String("interactive")).toBool(), interactive);
    for (const QJsonObject& entry : log) {
        if (entry.contains(QLatin1String("uri")))
            QCOMPARE(QFile::exists(entry.value(QLatin1String("uri")).toString()), fileLeft);
    }
    if (mode == QLatin1String("silent")) {
        // Giving up early would be as wrong as waiting on, so the limit is checked from below too.
        QVERIFY(took >= 1500);
        // Reads the log again at each look, because the close can reach the helper after the
        // request has returned here. The request's path holds the token, hence "/orvicap".
        const auto closed = [this] {
            const QList<QJsonObject> entries = Log();
            return std::any_of(entries.cbegin(), entries.cend(), [](const QJsonObject& e) {
                return e.value(QLatin1String("close")).toString().contains("/orvicap");
            });
        };
        QTRY_VERIFY(closed());
    }
    // Whatever a row removes, the source picture must stay, as the next rows start from it.
    QVERIFY(QFile::exists(m_picture));
}

void TestPortalScreenshot::noPortal()
{
    // No helper is started, so this needs a session bus on which no real portal answers either.
    const PortalPicture picture = RequestPortalScreenshot(false, kLargest, 1500ms);
    QCOMPARE(picture.outcome, PortalPicture::Failed);
    QVERIFY(picture.image.isNull());
    QCOMPARE(QString::fromLocal8Bit(picture.error),
             QStringLiteral("The screen could not be captured: there is no desktop portal "
                            "(org.freedesktop.portal.Desktop) on the session bus."));
}

// The desktop's chooser stays open past the limit of a request nobody is asked about, and its
// answer is still taken.
void TestPortalScreenshot::chooserTakesItsTime()
{
    StartStandIn(QStringLiteral("chooser"));
    QElapsedTimer clock;
    clock.start();
    // No limit is passed, so the default applies; a short one as in request() would not show that
    // a chooser may outlast it.
    const PortalPicture picture = RequestPortalScreenshot(true, kLargest);
    QVERIFY2(picture.error.empty(), picture.error.c_str());
    QCOMPARE(picture.outcome, PortalPicture::Taken);
    QCOMPARE(picture.image.pixel(5, 5), qRgb(10, 200, 30));
    // An answer within the limit would prove nothing. elapsed() counts milliseconds, so the
    // limit's count has to be in milliseconds too.
    QVERIFY(clock.elapsed() > kPortalAnswerLimit.count());
}

void TestPortalScreenshot::writtenSince()
{
    const QString dir = QDir::tempPath();
    const QString before = dir + QStringLiteral("/before.png");
    const QString after = dir + QStringLiteral("/after.png");
    const QString link = dir + QStringLiteral("/link.png");
    // Leftovers of an earlier run would spoil this one: QFile::link does not replace a file that
    // exists.
    QFile::remove(before);
    QFile::remove(after);
    QFile::remove(link);

    // The temporary QFile closes at the end of the statement, leaving an empty file; its time is
    // all that matters here.
    QVERIFY(QFile(before).open(QIODevice::WriteOnly));
    QThread::msleep(30); // past the coarse clock's tick
    // Stands for the moment of the portal call. It has to lie between the two writes, since the
    // answers below depend on that order.
    const timespec call = FileClockNow();
    QVERIFY(QFile(after).open(QIODevice::WriteOnly));
    // The link is newer than the call while the file it points to is older.
    QVERIFY(QFile::link(before, link));

    QVERIFY(WrittenSince(after, call));
    QVERIFY(!WrittenSince(before, call));
    QVERIFY2(!WrittenSince(link, call), "a link, however new, is not the portal's file");
    QVERIFY(!WrittenSince(dir + QStringLiteral("/missing.png"), call));
    // Creating after.png and the link has just changed the directory's own time, so its time alone
    // would pass; it is refused because it is not a regular file.
    QVERIFY(!WrittenSince(dir, call));
}

QTEST_GUILESS_MAIN(TestPortalScreenshot)
#include "tst_portalscreenshot.moc"
