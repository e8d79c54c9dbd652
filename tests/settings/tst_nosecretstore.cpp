// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// A session bus without any secret store: the password cannot be saved, the
// user is told so, and it still serves this run.

#include "configtest.h"
#include "settings/configdlg.h"
#include "settings/settings.h"
#include "settingstest.h"
#include "ui/resources.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using namespace settingstest;

namespace {
// Exercises saving the password on a session bus where no process owns the Secret Service name,
// first through CSettings directly and then through the Configure dialog. The profile is removed
// before each test, so whatever a test finds there is its own doing. kPassword doubles as a
// marker: after a failed save it is searched for in the profile's bytes, and at the end in the
// logged messages. One test brings up a keyring daemon of its own and ends it again, so that the
// test after it meets an empty bus once more.
constexpr int IDC_SAVE_PASSWORD = 1002, IDC_PASSWORD = 1009;
const std::string kPassword = "kept-in-memory-pw";
} // namespace

class TestNoSecretStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(kOrganisation);
        QVERIFY2(qEnvironmentVariable("ORVICAP_SESSION") == QLatin1String("no-secret-service"),
                 "needs a session bus without a secret store");
    }
    void init() { RemoveProfile(); }
    void cleanupTestCase()
    {
        RemoveProfile();
        // Checked once, after the last test, so it covers what all of them logged, the failed
        // saves included.
        QVERIFY2(MessageLog::Containing(kPassword).isEmpty(), "a message carries the password");
    }

    void storingFailsAndWritesNothing()
    {
        CSettings s;
        QVERIFY(!s.StorePassword(kPassword));
        QCOMPARE(s.GetProfileType("SETTINGS", "Password"), ProfileValueType::Missing);

        // A plain-text value stays as it was.
        s.WriteProfileString("SETTINGS", "Password", "plain-old-pw");
        QVERIFY(!s.StorePassword(kPassword));
        s.LoadSettings();
        QCOMPARE(s.GetProfileType("SETTINGS", "Password"), ProfileValueType::Text);
        QCOMPARE(s.m_strPassword, std::string("plain-old-pw"));
        QVERIFY(!ProfileBytes().contains(QByteArray::fromStdString(kPassword)));
    }

    void protectedValueReadsEmptyAtOnce()
    {
        CSettings s;
        // The prefix and sixteen more bytes have the shape of a saved password;
        // tst_settingsstore.cpp uses the same shape for an entry the keyring lacks. So this value
        // cannot be turned down by its format alone, and loading has to cope with the absent
        // store.
        s.WriteProfileBinary("SETTINGS", "Password", "ORVK\x01" + QByteArray(16, '\x21'));
        QElapsedTimer clock;
        clock.start();
        s.LoadSettings();
        QCOMPARE(s.m_strPassword, std::string());
        QVERIFY(clock.elapsed() < 5000); // no wait for a service that is not there
    }

    void savePasswordTellsTheUser()
    {
        CSettings app;
        // Project is left out on purpose: HaveSettings does without it, and the "0" read back at
        // the end was therefore put there by the dialog.
        for (const char* name : {"Port", "Email", "Username"})
            app.WriteProfileString("SETTINGS", name, "v");
        app.WriteProfileString("SETTINGS", "Url", "bugs.example/v");
        MessageBoxWatcher boxes;
        // Handed over before RunConfigure, which returns only once the dialog is closed; a step
        // placed after that call would come too late.
        WhenConfigureOpens([](CConfigDlg& dlg) {
            QTest::keyClicks(Edit(dlg, IDC_PASSWORD), QString::fromStdString(kPassword));
            QTest::mouseClick(dlg.GetDlgItem(IDC_SAVE_PASSWORD), Qt::LeftButton);
            QTest::mouseClick(dlg.GetDlgItem(res::IDOK), Qt::LeftButton);
        });
        std::string current;
        RunConfigure(app, current, nullptr);

        // With the bus's own reason: nothing there answers as the Secret Service.
        QCOMPARE(boxes.Texts().size(), 1);
        const QString text = boxes.Texts().first();
        QVERIFY2(
            text.startsWith("The password could not be saved in the desktop's secret store: ") &&
                text.contains("org.freedesktop.secrets") &&
                text.endsWith(".\nIt is kept only until the program ends."),
            qPrintable(text));
        QCOMPARE(current, kPassword);
        // The profile holds no password, so HaveSettings can succeed only by keeping the typed one
        // in current.
        QVERIFY(HaveSettings(app, current));
        QCOMPARE(current, kPassword);
        CSettings s;
        QCOMPARE(s.GetProfileType("SETTINGS", "Password"), ProfileValueType::Missing);
        QCOMPARE(s.GetProfileString("SETTINGS", "Project"), std::string("0")); // the rest is saved
        QVERIFY(!ProfileBytes().contains(QByteArray::fromStdString(kPassword)));
    }

    // A secret service that takes calls and never answers: the wait ends and
    // counts as a failure.
    void hungSecretServiceIsAFailure()
    {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.path());
        QProcess keyring;
        keyring.setProcessEnvironment(env);
        keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        QVERIFY(keyring.waitForStarted());
        // With --unlock the daemon reads the keyring's password from its standard input up to the
        // end, hence the closing of the channel right after.
        keyring.write("hung-keyring");
        keyring.closeWriteChannel();
        auto owned = [] {
            QProcess probe;
            probe.start("dbus-send",
                        {"--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                         "string:org.freedesktop.secrets"});
            probe.waitForFinished();
            return probe.readAllStandardOutput().contains("true");
        };
        // The daemon must own the name before it is stopped. Otherwise the save would fail at once
        // for want of a service, and the wait would go untested.
        QTRY_VERIFY_WITH_TIMEOUT(owned(), 10000);
        ::kill(pid_t(keyring.processId()), SIGSTOP);

        CSettings s;
        QElapsedTimer clock;
        clock.start();
        // Kept in a variable instead of checked here: a failing QVERIFY returns from the function
        // and would skip waking and ending the daemon. SIGCONT has to come before terminate, since
        // a stopped process does not act on SIGTERM until it continues.
        const bool stored = s.StorePassword(kPassword);
        const qint64 waited = clock.elapsed();
        ::kill(pid_t(keyring.processId()), SIGCONT);
        keyring.terminate();
        keyring.waitForFinished();
        QVERIFY(!stored);
        QVERIFY2(waited < 40000, QByteArray::number(waited));
        QCOMPARE(s.GetProfileType("SETTINGS", "Password"), ProfileValueType::Missing);
        QTest::qWait(100); // a late answer to the abandoned job lands safely
    }

    void untickedSaysNothing()
    {
        CSettings app;
        MessageBoxWatcher boxes;
        // The box for saving is never clicked, and Return in the password field closes the dialog.
        // The password still reaches current, but as no save was asked for, there is no failure to
        // report.
        WhenConfigureOpens([](CConfigDlg& dlg) {
            QTest::keyClicks(Edit(dlg, IDC_PASSWORD), QString::fromStdString(kPassword));
            QTest::keyClick(Edit(dlg, IDC_PASSWORD), Qt::Key_Return);
        });
        std::string current;
        RunConfigure(app, current, nullptr);
        QCOMPARE(boxes.Texts(), QStringList());
        QCOMPARE(current, kPassword);
    }
};

int main(int argc, char** argv)
{
    // Installed before the application object exists, so that messages from its construction are
    // logged too.
    MessageLog::Install();
    QApplication app(argc, argv);
    TestNoSecretStore tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_nosecretstore.moc"
