// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// KWin's screenshot interface against a stand-in KWin on a real session bus: the raw picture in
// the formats and strides KWin gives, a picture cut short, and a program KWin does not grant it.
#include "platform/wayland/kwinscreenshot.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

// Runs RequestKWinWorkspace against a helper process that plays KWin, then judges both the picture
// returned and the calls the helper logged. StartStandIn launches the helper in a given mode and
// waits until it is ready; cleanup stops it and deletes the log, so the lines Calls counts belong
// to one case. Qt Test runs the slots in the order they are declared, and a refusal is remembered
// for the rest of the process. So refusedForTheRun has to stay last: a picture asked for after it
// would be turned down without a call.
constexpr QSize kLargest(4000, 3000);

class TestKWinScreenshot : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void noKWin();
    void picture_data();
    void picture();
    void refusedForTheRun();

private:
    void StartStandIn(const QString& mode);
    int Calls() const;

    QString m_log;
    // One object serves every case. QProcess does not start while its last program still runs, so
    // cleanup must leave it stopped.
    QProcess m_standIn;
};

void TestKWinScreenshot::initTestCase()
{
    // A failure here makes Qt Test skip all the cases, rather than let each fail for want of a
    // bus.
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "runs in a session");
    m_log = qEnvironmentVariable("ORVICAP_TEST_OUTPUT") + QStringLiteral("/standin-kwin.log");
}

void TestKWinScreenshot::cleanup()
{
    // Runs after a failed case too, so a case may return early without stopping the helper itself.
    if (m_standIn.state() != QProcess::NotRunning) {
        m_standIn.terminate();
        if (!m_standIn.waitForFinished(3000))
            m_standIn.kill();
        // Waits for the end after a kill; when terminate was enough, this returns at once.
        m_standIn.waitForFinished(3000);
    }
    QFile::remove(m_log);
}

void TestKWinScreenshot::StartStandIn(const QString& mode)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STANDIN_LOG"), m_log);
    m_standIn.setProcessEnvironment(env);
    m_standIn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_standIn.start(QStringLiteral(ORVICAP_SYSTEM_PYTHON),
                    {QStringLiteral(ORVICAP_STANDIN_KWIN), mode});
    QVERIFY(m_standIn.waitForStarted());
    QVERIFY(m_standIn.waitForReadyRead(10000));
    // The helper's stderr goes to the test's own, so stdout carries just this word. A request sent
    // before it could find no KWin on the bus.
    QCOMPARE(m_standIn.readLine().trimmed(), QByteArray("ready"));
}

int TestKWinScreenshot::Calls() const
{
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // One line is one call. A log that cannot be opened counts as no calls.
    return int(file.readAll().count('\n'));
}

void TestKWinScreenshot::noKWin()
{
    const KWinPicture picture = RequestKWinWorkspace(kLargest);
    QVERIFY(picture.image.isNull());
    QCOMPARE(picture.reason, std::string("there is no KWin"));
}

void TestKWinScreenshot::picture_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("taken");
    QTest::newRow("premultiplied ARGB, rows wider than the picture, sent after the answer")
        << "raw" << true;
    QTest::newRow("RGB888, sent before the answer") << "rgb888" << true;
    QTest::newRow("half the rows: no picture") << "short" << false;
}

void TestKWinScreenshot::picture()
{
    QFETCH(QString, mode);
    QFETCH(bool, taken);
    StartStandIn(mode);
    const KWinPicture picture = RequestKWinWorkspace(kLargest);
    QCOMPARE(Calls(), 1);
    QFile log(m_log);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Reads the first line alone, which Calls has just shown to be the only one.
    const QJsonObject options =
        QJsonDocument::fromJson(log.readLine()).object().value("options").toObject();
    QCOMPARE(options.value("native-resolution").toBool(), true);
    // The default of true makes a missing key fail: the cursor has to be turned off in so many
    // words.
    QCOMPARE(options.value("include-cursor").toBool(true), false);
    if (!taken) {
        QVERIFY(picture.image.isNull());
        QCOMPARE(picture.reason, std::string("KWin's picture did not arrive whole"));
        return;
    }
    QVERIFY2(picture.reason.empty(), picture.reason.c_str());
    QCOMPARE(picture.image.format(), QImage::Format_RGB32);
    QCOMPARE(picture.image.size(), QSize(64, 48));
    // The left half, columns 0 to 31, has one colour and the right half another. Columns 31 and 32
    // lie on either side of the edge, so rows read with the wrong stride, or red and blue swapped,
    // show up here.
    for (const QPoint at : {QPoint(0, 0), QPoint(31, 47), QPoint(5, 20)})
        QCOMPARE(picture.image.pixel(at), qRgb(10, 200, 30));
    for (const QPoint at : {QPoint(32, 0), QPoint(63, 47), QPoint(40, 20)})
        QCOMPARE(picture.image.pixel(at), qRgb(200, 20, 90));
}

// A program the desktop entry does not grant the interface is told no once; KWin is not asked
// again in the run, so every later capture goes straight to the portal.
void TestKWinScreenshot::refusedForTheRun()
{
    StartStandIn(QStringLiteral("deny"));
    KWinPicture picture = RequestKWinWorkspace(kLargest);
    QVERIFY(picture.image.isNull());
    QVERIFY2(picture.reason.find("NoAuthorized") != std::string::npos, picture.reason.c_str());
    picture = RequestKWinWorkspace(kLargest);
    QVERIFY(picture.image.isNull());
    QCOMPARE(picture.reason, std::string("KWin refused its screenshots before"));
    // Two requests, one logged call: the second was answered without the bus.
    QCOMPARE(Calls(), 1);
}

QTEST_GUILESS_MAIN(TestKWinScreenshot)
#include "tst_kwinscreenshot.moc"
