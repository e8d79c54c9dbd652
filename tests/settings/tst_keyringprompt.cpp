// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// "Save password" and the saved password's loading with no keyring unlocked yet: the real
// gnome-keyring asks through the real gcr prompter on the X server, answered (or not) with
// xdotool as a person would, however long that takes. The dialog keeps repainting meanwhile, a
// note says what it waits for, and the store's answer is what the user is told.

#include "configtest.h"
#include "settings/configdlg.h"
#include "settings/keyringnote.h"
#include "settings/settings.h"
#include "settingstest.h"
#include "ui/resources.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace settingstest;

namespace {

constexpr int IDC_SAVE_PASSWORD = 1002, IDC_PASSWORD = 1009;
const std::string kPassword = "quorvant-pw";
const QString kKeyringPassword = QStringLiteral("keyring-pw");

bool OnBus(const QString& name)
{
    QProcess probe;
    probe.start("dbus-send",
                {"--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
    probe.waitForFinished();
    return probe.readAllStandardOutput().contains("true");
}

bool StoreOnBus()
{
    return OnBus("org.freedesktop.secrets");
}

// A gnome-keyring of the test's own on the session bus, keeping its keyrings in one folder.
class CKeyring {
public:
    explicit CKeyring(const QString& folder) : m_folder(folder) {}
    ~CKeyring() { Stop(); }

    // With a password, creates the login keyring (the default one) if it is missing and unlocks
    // it; without, every keyring stays as it is, locked.
    bool Start(const QString& unlockWith = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_folder);
        env.insert("XDG_DATA_HOME", m_folder);
        m_daemon.setProcessEnvironment(env);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{"--foreground", "--components=secrets"};
        if (!unlockWith.isEmpty())
            args << "--unlock";
        m_daemon.start("gnome-keyring-daemon", args);
        if (!m_daemon.waitForStarted())
            return false;
        if (!unlockWith.isEmpty())
            m_daemon.write(unlockWith.toUtf8());
        m_daemon.closeWriteChannel();
        QElapsedTimer clock;
        clock.start();
        while (!StoreOnBus() && clock.elapsed() < 10000)
            QTest::qWait(50);
        return StoreOnBus();
    }
    void Stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        m_daemon.waitForFinished();
        // Its name leaves the bus with it; the next daemon takes it.
        QElapsedTimer clock;
        clock.start();
        while (StoreOnBus() && clock.elapsed() < 10000)
            QTest::qWait(50);
    }
    // Locks the login keyring that Start with a password made.
    bool Lock()
    {
        return QProcess::execute("gdbus",
                                 {"call", "--session", "--dest", "org.freedesktop.secrets",
                                  "--object-path", "/org/freedesktop/secrets", "--method",
                                  "org.freedesktop.Secret.Service.Lock",
                                  "[objectpath '/org/freedesktop/secrets/collection/login']"}) == 0;
    }

private:
    QString m_folder;
    QProcess m_daemon;
};

// The gcr prompter, which gnome-keyring asks to show its prompts (it is not activated on this
// bus, and quits when idle for ten seconds), and a person at it: once its prompt shows, waits
// `after` seconds, then types the keyring password (twice for a new keyring) or presses Escape.
class CPromptAnswer {
public:
    enum Answer { TypeNewPassword, TypePassword, Dismiss, Nothing };

    void Start(Answer answer, int after)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("GSETTINGS_BACKEND", "memory");
        m_prompter.setProcessEnvironment(env);
        m_prompter.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_prompter.start("/usr/libexec/gcr-prompter", QStringList());
        QVERIFY(m_prompter.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(OnBus("org.gnome.keyring.SystemPrompter"), 10000);
        QString typing;
        switch (answer) {
        case TypeNewPassword:
            typing = "xdotool type --delay 20 \"$2\"; xdotool key Tab; "
                     "xdotool type --delay 20 \"$2\"; xdotool key Return";
            break;
        case TypePassword:
            typing = "xdotool type --delay 20 \"$2\"; xdotool key Return";
            break;
        case Dismiss:
            typing = "xdotool key Escape";
            break;
        case Nothing:
            return;
        }
        const QString script =
            "for i in $(seq 300); do "
            "  w=$(xdotool search --onlyvisible --class gcr-prompter | head -n 1); "
            "  [ -n \"$w\" ] && break; sleep 0.1; "
            "done; [ -n \"$w\" ] || exit 3; "
            "sleep \"$1\"; xdotool windowactivate --sync \"$w\"; sleep 0.2; " +
            typing;
        m_person.setProcessChannelMode(QProcess::ForwardedChannels);
        m_person.start("sh", {"-c", script, "person", QString::number(after), kKeyringPassword});
        QVERIFY(m_person.waitForStarted());
    }
    ~CPromptAnswer()
    {
        m_person.kill();
        m_person.waitForFinished();
        m_prompter.terminate();
        m_prompter.waitForFinished();
    }

private:
    QProcess m_prompter;
    QProcess m_person;
};

// The visible note over the windows, if any.
QWidget* WaitNote()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            for (QLabel* label : w->findChildren<QLabel*>())
                if (label->text() == QLatin1String(kKeyringWaitNote))
                    return w;
    return nullptr;
}

// Counts the paint events a widget gets, and those it gets while the note shows, while something
// asks it to repaint ten times a second, as a window partly covered and uncovered would.
class CPaintCounter : public QObject {
public:
    explicit CPaintCounter(QWidget* widget) : m_widget(widget)
    {
        widget->installEventFilter(this);
        QObject::connect(&m_ticker, &QTimer::timeout, this, [this] {
            if (!m_widget)
                return; // the dialog is gone
            m_widget->update();
            if (WaitNote())
                m_noteSeen = true;
        });
        m_ticker.start(100);
    }
    int m_whileNoted = 0;
    bool m_noteSeen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint && WaitNote())
            ++m_whileNoted;
        return false;
    }

private:
    QPointer<QWidget> m_widget;
    QTimer m_ticker;
};

// Each row runs in a process of its own, since libsecret keeps the session it opened with the
// first keyring daemon it met for the life of the process ("The session wrapping the secret does
// not exist" from the next one), and every row starts a daemon of its own. Returns whether this is
// that process; otherwise runs it and gives its exit status.
bool InRowProcess(int* status)
{
    if (qEnvironmentVariableIsSet("ORVICAP_KEYRING_ROW"))
        return true;
    QProcess row;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVICAP_KEYRING_ROW", "1");
    row.setProcessEnvironment(env);
    row.setProcessChannelMode(QProcess::ForwardedChannels);
    row.start(QCoreApplication::applicationFilePath(),
              {QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char(':') +
               QString::fromLatin1(QTest::currentDataTag())});
    row.waitForFinished(-1);
    *status = row.exitStatus() == QProcess::NormalExit ? row.exitCode() : -1;
    return false;
}

void WriteServerSettings(CSettings& s)
{
    for (const char* name : {"Port", "Email", "Username"})
        s.WriteProfileString("SETTINGS", name, "v");
    s.WriteProfileString("SETTINGS", "Url", "bugs.example/v");
}

} // namespace

class TestKeyringPrompt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(kOrganisation);
        QVERIFY2(qEnvironmentVariable("ORVICAP_SESSION") == QLatin1String("no-secret-service"),
                 "needs a session bus where the test runs its own secret store");
        QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
                 "needs the X server the prompter shows on");
        InstallKeyringWaitNote();
    }
    void init()
    {
        RemoveProfile();
        QVERIFY(m_folder.isValid());
        // Every row starts from an empty folder: no keyring at all.
        QDir(m_folder.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder.path()));
    }
    void cleanupTestCase()
    {
        RemoveProfile();
        QVERIFY2(MessageLog::Containing(kPassword).isEmpty(), "a message carries the password");
        QVERIFY2(MessageLog::Containing(kKeyringPassword.toStdString()).isEmpty(),
                 "a message carries the keyring's password");
    }

    void savePassword_data()
    {
        QTest::addColumn<bool>("keyringExists");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("told");
        // The reproduction: longer than any fixed limit a person typing would run into.
        QTest::newRow("no keyring yet, a new one made at its prompt after 30 s")
            << false << int(CPromptAnswer::TypeNewPassword) << 30 << QString();
        QTest::newRow("no keyring yet, its prompt dismissed")
            << false << int(CPromptAnswer::Dismiss) << 2
            << "it has no keyring yet, and its prompt to create one was dismissed or could not "
               "be shown";
        QTest::newRow("locked keyring, unlocked at its prompt")
            << true << int(CPromptAnswer::TypePassword) << 2 << QString();
        QTest::newRow("locked keyring, its prompt dismissed")
            << true << int(CPromptAnswer::Dismiss) << 2
            << "its keyring is locked, and its prompt to unlock it was dismissed or could not be "
               "shown";
        QTest::newRow("the store quits while its prompt is open")
            << true << int(CPromptAnswer::Nothing) << 2 << "it quit before it answered";
    }
    void savePassword()
    {
        if (int status = 0; !InRowProcess(&status)) {
            QCOMPARE(status, 0);
            return;
        }
        QFETCH(bool, keyringExists);
        QFETCH(int, answer);
        QFETCH(int, after);
        QFETCH(QString, told);

        CKeyring keyring(m_folder.path());
        if (keyringExists) {
            QVERIFY(keyring.Start(kKeyringPassword));
            QVERIFY(keyring.Lock());
        } else {
            QVERIFY(keyring.Start());
        }

        CSettings app;
        WriteServerSettings(app);
        MessageBoxWatcher boxes;
        CPromptAnswer person;
        std::unique_ptr<CPaintCounter> paints;
        qint64 waited = 0;
        bool accepted = false;
        WhenConfigureOpens([&](CConfigDlg& dlg) {
            paints = std::make_unique<CPaintCounter>(&dlg);
            QTest::keyClicks(Edit(dlg, IDC_PASSWORD), QString::fromStdString(kPassword));
            QTest::mouseClick(dlg.GetDlgItem(IDC_SAVE_PASSWORD), Qt::LeftButton);
            person.Start(CPromptAnswer::Answer(answer), after);
            if (answer == CPromptAnswer::Nothing)
                QTimer::singleShot(after * 1000, Qt::PreciseTimer, [&keyring] { keyring.Stop(); });
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(dlg.GetDlgItem(res::IDOK), Qt::LeftButton);
            waited = clock.elapsed();
            accepted = dlg.result() == QDialog::Accepted;
        });
        std::string current;
        RunConfigure(app, current, nullptr);

        QVERIFY(accepted);
        QCOMPARE(current, kPassword); // kept for this run either way
        QVERIFY2(waited >= after * 1000, QByteArray::number(waited));
        // It said what it waited for and kept repainting the whole time: ten requests a second.
        QVERIFY(paints->m_noteSeen);
        QVERIFY2(paints->m_whileNoted >= after * 5, QByteArray::number(paints->m_whileNoted));
        QVERIFY(!WaitNote());

        CSettings s;
        if (told.isEmpty()) {
            QVERIFY2(boxes.Texts().isEmpty(), qPrintable(boxes.Texts().join("|")));
            QCOMPARE(s.GetProfileType("SETTINGS", "Password"), ProfileValueType::Binary);
            s.LoadSettings();
            QCOMPARE(s.m_strPassword, kPassword);
        } else {
            QCOMPARE(boxes.Texts(), QStringList{QString::fromStdString(
                                        CConfigDlg::PasswordNotSavedMessage(told.toStdString()))});
            QCOMPARE(s.GetProfileType("SETTINGS", "Password"), ProfileValueType::Missing);
        }
        QVERIFY(!ProfileBytes().contains(QByteArray::fromStdString(kPassword)));
    }

    // The saved password is read when Configure opens: a locked keyring asks to be unlocked
    // first, and the dialog opens with the store's answer.
    void loadingUnlocksAtThePrompt_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<std::string>("shown");
        QTest::addColumn<std::string>("problem");
        QTest::newRow("unlocked at its prompt")
            << int(CPromptAnswer::TypePassword) << kPassword << std::string();
        QTest::newRow("its prompt dismissed")
            << int(CPromptAnswer::Dismiss) << std::string()
            << std::string("The saved password could not be read from the desktop's secret "
                           "store: its keyring is locked, and its prompt to unlock it was "
                           "dismissed or could not be shown.");
    }
    void loadingUnlocksAtThePrompt()
    {
        if (int status = 0; !InRowProcess(&status)) {
            QCOMPARE(status, 0);
            return;
        }
        QFETCH(int, answer);
        QFETCH(std::string, shown);
        QFETCH(std::string, problem);

        CKeyring keyring(m_folder.path());
        QVERIFY(keyring.Start(kKeyringPassword));
        CSettings app;
        WriteServerSettings(app);
        std::string why;
        QVERIFY2(app.StorePassword(kPassword, &why), why.c_str());
        QVERIFY(keyring.Lock());

        // The main window the note shows over, repainting while Configure's opening waits.
        QWidget main;
        main.resize(400, 300);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        CPaintCounter paints(&main);
        CPromptAnswer person;
        person.Start(CPromptAnswer::Answer(answer), 3);
        MessageBoxWatcher boxes;
        QString field = "<not opened>";
        WhenConfigureOpens([&](CConfigDlg& dlg) {
            field = Edit(dlg, IDC_PASSWORD)->text();
            dlg.reject();
        });
        std::string current;
        RunConfigure(app, current, &main);

        QCOMPARE(field, QString::fromStdString(shown));
        QCOMPARE(current, shown);
        QCOMPARE(app.m_strPasswordProblem, problem);
        QVERIFY(paints.m_noteSeen);
        QVERIFY2(paints.m_whileNoted >= 15, QByteArray::number(paints.m_whileNoted));
        QCOMPARE(boxes.Texts(), QStringList());
    }

private:
    QTemporaryDir m_folder;
};

int main(int argc, char** argv)
{
    MessageLog::Install();
    QApplication app(argc, argv);
    TestKeyringPrompt tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_keyringprompt.moc"
