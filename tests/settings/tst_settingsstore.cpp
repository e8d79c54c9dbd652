// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The Settings store against the session's real gnome-keyring.

#include "settings/secretstore.h"
#include "settings/settings.h"
#include "settingstest.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace settingstest;

// Exercises the saved Settings end to end: text values, the password and trusted certificates are
// written to a real profile file and the session's gnome-keyring, then read back. Most tests write
// through one CSettings or straight into the file and compare what LoadSettings, HaveSettings or a
// getter then gives. The same executable also serves as a child process: main looks at the first
// argument and runs one of two helper modes, which tests start under another session or another
// program name. The profile is removed before each test row, but the keyring is shared by the
// whole run, so the test that locks it has to be declared last.
Q_DECLARE_METATYPE(std::string)

namespace {

// Passwords the tests store or pass as typed. cleanupTestCase looks for each one in the collected
// messages, so a password used in a new test is covered by that search only once it is listed
// here.
const std::string kSecrets[] = {"s3cret-pass",   "typed-not-saved",    "plain-old-pw",
                                "n3w-protected", "other-users-secret", "first-pw",
                                "second-pw"};

// Turns a value into hex so that line breaks, equals signs or NUL bytes in it cannot disturb the
// name=hex lines: "v" becomes 76, and an empty value leaves nothing after the equals sign.
QByteArray Hex(const std::string& s)
{
    // The length is passed explicitly because a Setting may hold a NUL byte, at which a plain C
    // string would end.
    return QByteArray(s.data(), qsizetype(s.size())).toHex();
}

// Helper mode: prints the six Settings as name=hex lines, as this executable
// (under whatever name it was started) sees them.
int PrintSettings()
{
    // Which profile this reads depends on the organisation name main has set and on the name the
    // program was started under, so the caller picks the profile by choosing the program's path.
    CSettings s;
    s.LoadSettings();
    // The order and spelling of these lines are compared as one block by
    // renamedExecutableHasItsOwnSettings, so a change here needs the same change there. The
    // temporary byte arrays live until printf returns, which keeps the constData pointers valid.
    std::printf("Url=%s\nPort=%s\nProject=%s\nEmail=%s\nUsername=%s\nPassword=%s\n",
                Hex(s.m_strUrl).constData(), Hex(s.m_strPort).constData(),
                Hex(s.m_strProject).constData(), Hex(s.m_strEmail).constData(),
                Hex(s.m_strUsername).constData(), Hex(s.m_strPassword).constData());
    return 0;
}

// Helper mode: saves a password in this session's keyring and checks that
// its own user reads it back.
int StoreAndCheck(const char* password)
{
    CSettings s;
    // The exit status tells the parent test which half failed: 2 when the password could not be
    // stored, 3 when it was stored but read back differently, 0 when both worked.
    if (!s.StorePassword(password))
        return 2;
    // Goes back through the profile and the keyring, so the comparison below is with what was
    // saved and not with the argument.
    s.LoadSettings();
    return s.m_strPassword == password ? 0 : 3;
}

// Path of the running test binary, for starting it again as a helper. It needs the application
// object that main creates.
QString SelfPath()
{
    return QCoreApplication::applicationFilePath();
}

} // namespace

class TestSettingsStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Set before the first CSettings is made. Both helper modes in main set the same name, so
        // parent and child differ only in what a test changes on purpose.
        QCoreApplication::setOrganizationName(kOrganisation);
        // A failure in initTestCase makes Qt Test skip all test functions, so nothing is written
        // when the run was started outside the prepared session.
        QVERIFY2(qEnvironmentVariable("ORVICAP_SESSION") == QLatin1String("desktop"),
                 "needs the desktop session with its keyring");
    }
    // Qt Test calls this before each data row as well as before each plain test. It resets the
    // profile only; entries stored in the keyring by earlier rows stay there.
    void init() { RemoveProfile(); }
    void cleanupTestCase()
    {
        RemoveProfile();
        // Runs after all the tests, so it covers the messages logged since main installed the log.
        for (const std::string& secret : kSecrets)
            QVERIFY2(MessageLog::Containing(secret).isEmpty(), "a message carries a password");
    }

    void firstUse()
    {
        CSettings s;
        // Filled beforehand so the test can tell a load that sets missing values to empty from one
        // that leaves the members alone.
        s.m_strUrl = s.m_strPort = s.m_strProject = "stale";
        s.m_strEmail = s.m_strUsername = s.m_strPassword = "stale";
        s.LoadSettings();
        for (const std::string* v : {&s.m_strUrl, &s.m_strPort, &s.m_strProject, &s.m_strEmail,
                                     &s.m_strUsername, &s.m_strPassword})
            QCOMPARE(*v, std::string());
        std::string current;
        // With nothing saved and nothing typed the answer is no, and current must stay empty and
        // not pick up some default.
        QVERIFY(!HaveSettings(s, current));
        QCOMPARE(current, std::string());
        QVERIFY(!QFileInfo::exists(ProfilePath())); // reading writes nothing
    }

    void profileLocation()
    {
        CSettings s;
        s.WriteProfileString("SETTINGS", "Url", "host/x");
        // main sets no application name, so Qt falls back to the executable's own name. That is
        // what gives a renamed executable a profile of its own.
        const QString expected = qEnvironmentVariable("XDG_CONFIG_HOME") +
                                 "/Local AppWizard-Generated Applications/" +
                                 QCoreApplication::applicationName() + ".conf";
        QCOMPARE(ProfilePath(), expected);
        // The file is examined while s still exists, so the write must have reached the disk when
        // WriteProfileString returned and not wait for a destructor.
        QVERIFY(ProfileBytes().contains("[SETTINGS]\nUrl=host/x"));
    }

    void textSurvivesByteForByte_data()
    {
        // The values are std::string and not QString because some of them are not valid UTF-8 and
        // would be altered by a conversion.
        QTest::addColumn<std::string>("value");
        QTest::newRow("plain host and path") << std::string("bugs.example/insert_bug.aspx");
        QTest::newRow("empty") << std::string();
        QTest::newRow("blanks only") << std::string("   ");
        QTest::newRow("blanks around, not trimmed") << std::string("  x  ");
        // The literal is split before the letter d because d is a hex digit: written together, the
        // escape \xb3d would be read as one longer number.
        QTest::newRow("non-ASCII letters in UTF-8")
            << std::string("J\xc3\xa9r\xc3\xb4me \xc5\x81\xc3\xb3"
                           "d\xc5\xba");
        QTest::newRow("Latin-1 byte, not UTF-8") << std::string("Ren\xe9");
        QTest::newRow("stray bytes 0x80 0xff") << std::string("a\x80\xff");
        QTest::newRow("ini syntax: = ; # [ ] , quotes backslash")
            << std::string("a=b; #c [d], \"e\" \\f 'g'");
        QTest::newRow("control characters: tab CR LF") << std::string("a\tb\r\nc");
        // The explicit length of 3 keeps the NUL and the b after it. Without it the string would
        // be just "a".
        QTest::newRow("embedded NUL") << std::string("a\0b", 3);
        // QSettings marks typed values in its ini files with a leading @ word. Text that happens
        // to start like that has to come back as the same text and not be decoded.
        QTest::newRow("looks like a binary value") << std::string("@ByteArray(x)");
        QTest::newRow("looks like a variant") << std::string("@Variant(\\0\\0\\0\\x2)");
        QTest::newRow("non-numeric port") << std::string("eighty");
        QTest::newRow("Url with scheme") << std::string("http://host/insert_bug.aspx");
        QTest::newRow("long, 10000 bytes") << std::string(10000, 'q');
    }
    void textSurvivesByteForByte()
    {
        QFETCH(std::string, value);
        CSettings s;
        // One row's value goes into all five text Settings, so a fault tied to a single name shows
        // up as well.
        for (const char* name : {"Url", "Port", "Project", "Email", "Username"})
            QVERIFY(s.WriteProfileString("SETTINGS", name, value));
        // A second object does the reading, so that nothing the writer still holds in memory can
        // answer for the file.
        CSettings fresh;
        fresh.LoadSettings();
        QCOMPARE(fresh.m_strUrl, value);
        QCOMPARE(fresh.m_strPort, value);
        QCOMPARE(fresh.m_strProject, value);
        QCOMPARE(fresh.m_strEmail, value);
        QCOMPARE(fresh.m_strUsername, value);
        // No password was stored in this test, so odd bytes in the neighbouring values must not
        // produce one.
        QCOMPARE(fresh.m_strPassword, std::string());
    }

    void valueTypes()
    {
        CSettings s;
        QCOMPARE(s.GetProfileType("SETTINGS", "Url"), ProfileValueType::Missing);
        // An empty text is still a value: the type changes from Missing to Text although there is
        // nothing in it.
        s.WriteProfileString("SETTINGS", "Url", "");
        QCOMPARE(s.GetProfileType("SETTINGS", "Url"), ProfileValueType::Text);
        // Starts with a NUL byte, hence the explicit length of 2; the read below must return both
        // bytes.
        s.WriteProfileBinary("SETTINGS", "Password", QByteArray("\x00\x01", 2));
        QCOMPARE(s.GetProfileType("SETTINGS", "Password"), ProfileValueType::Binary);
        QByteArray data;
        QVERIFY(s.GetProfileBinary("SETTINGS", "Password", data));
        QCOMPARE(data, QByteArray("\x00\x01", 2));
        // Asking for binary data where a text is stored fails, and does not hand out the text's
        // bytes.
        QVERIFY(!s.GetProfileBinary("SETTINGS", "Url", data));
        QCOMPARE(s.GetProfileString("SETTINGS", "Nothing", "fallback"), std::string("fallback"));
    }

    void haveSettings_data()
    {
        QTest::addColumn<QStringList>("values"); // Url, Port, Project, Email, Username
        QTest::addColumn<QString>("stored");     // "" none, "plain:x", "protected:x"
        QTest::addColumn<std::string>("currentBefore");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<std::string>("currentAfter");

        const QStringList all{"h/insert_bug.aspx", "80", "3", "me@x.example", "me"};
        // Copies the full list and replaces one entry: without(2) makes Project an empty text,
        // while without(2, "<absent>") makes the test leave its key out of the profile. The index
        // follows the order Url, Port, Project, Email, Username.
        auto without = [&](int i, const QString& v = {}) {
            QStringList l = all;
            l[i] = v;
            return l;
        };
        const std::string none;
        QTest::newRow("saved password fills the empty current one")
            << all << "protected:s3cret-pass" << none << true << std::string("s3cret-pass");
        QTest::newRow("plain-text password value is the password")
            << all << "plain:plain-old-pw" << none << true << std::string("plain-old-pw");
        // A password the user has typed takes precedence, so current must come back unchanged
        // although another one is saved.
        QTest::newRow("typed current password is kept over the saved one")
            << all << "protected:s3cret-pass" << std::string("typed-not-saved") << true
            << std::string("typed-not-saved");
        QTest::newRow("typed current password, nothing saved")
            << all << "" << std::string("typed-not-saved") << true
            << std::string("typed-not-saved");
        QTest::newRow("no password anywhere") << all << "" << none << false << none;
        // Nothing follows the colon, so an empty password is stored. The key then exists in the
        // profile, yet it must count as no password.
        QTest::newRow("saved empty password counts as none")
            << all << "protected:" << none << false << none;
        // Project is the one text Setting that may be empty or absent; the rows below show that
        // each of the other four is required.
        QTest::newRow("empty Project passes")
            << without(2) << "protected:s3cret-pass" << none << true << std::string("s3cret-pass");
        QTest::newRow("absent Project passes")
            << without(2, "<absent>") << "" << std::string("typed-not-saved") << true
            << std::string("typed-not-saved");
        // The answer is no because of the Url, yet current is still filled with the saved
        // password: finding the password does not depend on the other Settings being complete.
        QTest::newRow("empty Url")
            << without(0) << "protected:s3cret-pass" << none << false << std::string("s3cret-pass");
        QTest::newRow("absent Url")
            << without(0, "<absent>") << "" << std::string("t") << false << std::string("t");
        QTest::newRow("empty Port")
            << without(1) << "" << std::string("t") << false << std::string("t");
        QTest::newRow("empty Email")
            << without(3) << "" << std::string("t") << false << std::string("t");
        QTest::newRow("empty Username")
            << without(4) << "" << std::string("t") << false << std::string("t");
        // A single blank is enough for a required Setting and for the password, since HaveSettings
        // does not trim. Project is left empty here as well.
        QTest::newRow("blanks count as present") << QStringList{" ", " ", "", " ", " "} << ""
                                                 << std::string(" ") << true << std::string(" ");
    }
    void haveSettings()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, stored);
        QFETCH(std::string, currentBefore);
        QFETCH(bool, expected);
        QFETCH(std::string, currentAfter);

        CSettings s;
        const char* names[] = {"Url", "Port", "Project", "Email", "Username"};
        // The names stand in the same order as the entries of values. An absent entry is not
        // written at all, which is a different case from writing an empty text.
        for (int i = 0; i < 5; ++i)
            if (values[i] != "<absent>")
                s.WriteProfileString("SETTINGS", names[i], values[i].toStdString());
        // The prefix chooses how the password is saved and is then cut off, 6 characters for
        // "plain:" and 10 for "protected:", so "plain:plain-old-pw" stores plain-old-pw as text.
        // With no prefix the profile gets no password.
        if (stored.startsWith("plain:"))
            s.WriteProfileString("SETTINGS", "Password", stored.mid(6).toStdString());
        else if (stored.startsWith("protected:"))
            QVERIFY(s.StorePassword(stored.mid(10).toStdString()));

        // A separate object from the one that wrote, so HaveSettings has to get the values from
        // the profile and the keyring.
        CSettings app;
        // Goes in as the typed password and may come out filled with the saved one. The second
        // call below therefore starts from what the first one left there.
        std::string current = currentBefore;
        QCOMPARE(HaveSettings(app, current), expected);
        QCOMPARE(current, currentAfter);
        // Every later send sees the same while nothing changes.
        QCOMPARE(HaveSettings(app, current), expected);
        QCOMPARE(current, currentAfter);
    }

    void savedPasswordStaysOutOfTheProfile_data()
    {
        QTest::addColumn<std::string>("password");
        QTest::newRow("ASCII") << std::string("s3cret-pass");
        QTest::newRow("non-ASCII letters") << std::string("p\xc3\xa4ss\xc3\xa9");
        QTest::newRow("bytes that are no UTF-8") << std::string("pw\xe9\xff");
        // Four bytes: p, w, NUL and x. A store that used C strings would give back only the first
        // two.
        QTest::newRow("embedded NUL") << std::string("pw\0x", 4);
    }
    void savedPasswordStaysOutOfTheProfile()
    {
        QFETCH(std::string, password);
        CSettings s;
        QVERIFY(s.StorePassword(password));
        QCOMPARE(s.GetProfileType("SETTINGS", "Password"), ProfileValueType::Binary);
        const QByteArray file = ProfileBytes();
        // Without this check a missing or empty file would pass the three searches below without
        // proving anything.
        QVERIFY(!file.isEmpty());
        QVERIFY(!file.contains(QByteArray::fromStdString(password)));
        // Hex and base64 are searched for too, because a password merely re-encoded would slip
        // past the search for its plain bytes.
        QVERIFY(!file.contains(QByteArray::fromStdString(password).toHex()));
        QVERIFY(!file.contains(QByteArray::fromStdString(password).toBase64()));

        CSettings fresh;
        fresh.LoadSettings();
        QCOMPARE(fresh.m_strPassword, password);
    }

    void plainTextPasswordIsReplacedByProtectedForm()
    {
        CSettings s;
        s.WriteProfileString("SETTINGS", "Password", "plain-old-pw");
        // A password saved as plain text is accepted as it stands. Only the StorePassword below
        // turns the value into the protected, binary form.
        s.LoadSettings();
        QCOMPARE(s.m_strPassword, std::string("plain-old-pw"));

        QVERIFY(s.StorePassword("n3w-protected"));
        QCOMPARE(s.GetProfileType("SETTINGS", "Password"), ProfileValueType::Binary);
        // Old and new text must both be gone from the file: the protected value takes the place of
        // the text under the same key and is not added next to it.
        QVERIFY(!ProfileBytes().contains("plain-old-pw"));
        QVERIFY(!ProfileBytes().contains("n3w-protected"));
        s.LoadSettings();
        QCOMPARE(s.m_strPassword, std::string("n3w-protected"));
    }

    void savingAnEmptyPasswordClearsTheSavedOne()
    {
        CSettings s;
        QVERIFY(s.StorePassword("first-pw"));
        QVERIFY(s.StorePassword(""));
        // Storing an empty password succeeds and leaves a binary value under the key, so the type
        // is not Missing; it simply reads back as empty.
        QCOMPARE(s.GetProfileType("SETTINGS", "Password"), ProfileValueType::Binary);
        s.LoadSettings();
        QCOMPARE(s.m_strPassword, std::string());
    }

    void replacedPasswordLeavesNoSecretBehind()
    {
        CSettings s;
        QVERIFY(s.StorePassword("first-pw"));
        // The first value is copied out of the profile here because the second StorePassword
        // overwrites the key that holds it.
        QByteArray first;
        QVERIFY(s.GetProfileBinary("SETTINGS", "Password", first));
        // Shows that the first value could be read before it was replaced, so the nullopt further
        // down is the effect of the second store.
        QCOMPARE(UnprotectPassword(first), std::optional<std::string>("first-pw"));
        QVERIFY(s.StorePassword("second-pw"));
        QByteArray second;
        QVERIFY(s.GetProfileBinary("SETTINGS", "Password", second));
        QVERIFY(first != second);
        // The bytes of the old value are still at hand, but the secret they led to is no longer
        // available. A copy of an earlier profile therefore gives no password.
        QCOMPARE(UnprotectPassword(first), std::nullopt);
        QCOMPARE(UnprotectPassword(second), std::optional<std::string>("second-pw"));
    }

    void passwordThatCannotBeUnprotectedReadsEmpty_data()
    {
        QTest::addColumn<QByteArray>("fileLine");
        // Why the saved password cannot be had, as the user is told; empty where nothing of
        // ours is saved.
        QTest::addColumn<QString>("problem");
        // Has the form the program accepts as its own, 5 bytes followed by 16, but names an entry
        // nobody stored. That is why it gets the "no such entry" message, while its first 12 bytes
        // alone are reported as not written by this program.
        QByteArray absent = "ORVK\x01" + QByteArray(16, '\x5a');
        // Writes the bytes the way an ini file spells a byte array, so O becomes \x4f. The cast to
        // uchar matters where char is signed: 0x8f would otherwise be a negative number and print
        // with extra digits.
        auto binary = [](const QByteArray& b) {
            QByteArray line = "Password=@ByteArray(";
            for (char c : b)
                line += "\\x" + QByteArray::number(uchar(c), 16);
            return line + ")";
        };
        const QString prefix = "The saved password could not be read from the desktop's secret "
                               "store: ";
        const QString notOurs = prefix + "the saved value is not one this program wrote.";
        QTest::newRow("entry missing from this keyring")
            << binary(absent) << prefix + "it holds no such entry, or its keyring is locked.";
        QTest::newRow("random bytes, not our format")
            << binary(QByteArray("\x8f\x02\xe4\x11", 4)) << notOurs;
        QTest::newRow("empty binary value") << QByteArray("Password=@ByteArray()") << notOurs;
        QTest::newRow("truncated blob") << binary(absent.left(12)) << notOurs;
        QTest::newRow("a number, another type")
            << QByteArray("Password=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)") << QString();
        QTest::newRow("a list, another type") << QByteArray("Password=a, b") << QString();
    }
    void passwordThatCannotBeUnprotectedReadsEmpty()
    {
        QFETCH(QByteArray, fileLine);
        // The other required Settings are all present, so the password alone decides what
        // HaveSettings answers below.
        WriteProfileFile("[SETTINGS]\nUrl=h/p\nPort=80\nEmail=e\nUsername=u\n" + fileLine + "\n");
        CSettings s;
        s.LoadSettings();
        QCOMPARE(s.m_strUrl, std::string("h/p"));
        QCOMPARE(s.m_strPassword, std::string());
        QFETCH(QString, problem);
        QCOMPARE(QString::fromStdString(s.m_strPasswordProblem), problem);
        std::string current;
        QVERIFY(!HaveSettings(s, current));
        // An unreadable saved password does not block the user: as soon as one is typed, the same
        // Settings are complete.
        current = "typed-not-saved";
        QVERIFY(HaveSettings(s, current));
    }

    // The value another user saved names an entry in that user's keyring only.
    void protectedValueFromAnotherUserReadsEmpty()
    {
        QTemporaryDir other;
        QVERIFY(other.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child must not find this session's bus, or it would store its password in this
        // session's keyring. dbus-run-session supplies an address of its own.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        // Moves the child's profile, keyring files and runtime sockets into the temporary folder,
        // which keeps the two users apart.
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            env.insert(var, other.path());
        QProcess proc;
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A session of its own with a second gnome-keyring under another password.
        proc.start("dbus-run-session",
                   {"--", "sh", "-c",
                    "printf %s other-keyring | gnome-keyring-daemon --unlock "
                    "--components=secrets >/dev/null && exec \"$0\" --store-and-check \"$1\"",
                    SelfPath(), "other-users-secret"});
        // The shell starts the helper only if the keyring daemon started, and exec makes the
        // helper's exit status that of the whole command. Zero thus means that the password was
        // stored and read back over there.
        QVERIFY(proc.waitForFinished(60000));
        QCOMPARE(proc.exitCode(), 0);

        // The child ran the same executable, so its profile has the same file name as this one,
        // only under the other configuration folder.
        QFile theirs(other.path() + "/Local AppWizard-Generated Applications/" +
                     QCoreApplication::applicationName() + ".conf");
        QVERIFY(theirs.open(QIODevice::ReadOnly));
        const QByteArray content = theirs.readAll();
        // Makes sure the copied file really carries a protected password; without one, the empty
        // result at the end would prove nothing.
        QVERIFY(content.contains("Password=") && content.contains("@ByteArray("));
        QVERIFY(!content.contains("other-users-secret"));
        WriteProfileFile(content);

        CSettings s;
        s.LoadSettings();
        // The value did arrive in this user's profile. The password is empty because this keyring
        // has no matching entry, not because the key is missing.
        QCOMPARE(s.GetProfileType("SETTINGS", "Password"), ProfileValueType::Binary);
        QCOMPARE(s.m_strPassword, std::string());
    }

    void badProfileFileReadsEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("directory");
        QTest::newRow("empty file") << QByteArray() << false;
        QByteArray random(4096, '\0');
        // Looks random but is computed, so a failure can be repeated. Index 0 gives 13, and index
        // 1 gives 7932, of which the low byte 0xfc is kept.
        for (int i = 0; i < random.size(); ++i)
            random[i] = char((i * 7919 + 13) ^ (i >> 3));
        QTest::newRow("random bytes") << random << false;
        QTest::newRow("NUL bytes only") << QByteArray(512, '\0') << false;
        QTest::newRow("brackets and equals signs only")
            << QByteArray("[\n=\n[[]]\n==\n\\\n]") << false;
        QTest::newRow("other section only") << QByteArray("[OTHER]\nUrl=abc\n") << false;
        QTest::newRow("broken variants")
            << QByteArray("[SETTINGS]\nUrl=@Variant(\\0\\0\\0\\x7f\\xff)\nEmail=@Invalid()\n")
            << false;
        QTest::newRow("a directory where the file belongs") << QByteArray() << true;
    }
    void badProfileFileReadsEmpty()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, directory);
        if (directory) {
            // With a directory at the profile's path the file can be neither read nor created, the
            // one case here in which the write further down has to fail.
            RemoveProfile();
            QVERIFY(QDir().mkpath(ProfilePath()));
        } else {
            WriteProfileFile(content);
        }
        CSettings s;
        s.LoadSettings();
        QCOMPARE(s.m_strUrl, std::string());
        QCOMPARE(s.m_strPort, std::string());
        QCOMPARE(s.m_strEmail, std::string());
        QCOMPARE(s.m_strUsername, std::string());
        QCOMPARE(s.m_strPassword, std::string());
        // A password is supplied so that the refusal can only come from the missing text Settings.
        std::string current = "typed-not-saved";
        QVERIFY(!HaveSettings(s, current));

        // A write is not fatal either way: it lands or is reported as failed.
        const bool written = s.WriteProfileString("SETTINGS", "Port", "8080");
        // Damaged content does not prevent a write: the value lands and the next load finds it.
        // Only the directory row reports failure, and there the port stays empty.
        QCOMPARE(written, !directory);
        s.LoadSettings();
        QCOMPARE(s.m_strPort, std::string(written ? "8080" : ""));
        RemoveProfile();
    }

    // A trusted certificate is its digest, however the profile spells it.
    void trustedCertificateSpellings_data()
    {
        const QByteArray digest =
            "5f2b7c1e9a0d43e6b8c17f20a9e4d3c2b1a0f9e8d7c6b5a49382716050f4e3d2";
        QByteArray openssl;
        // Puts a colon before each pair of digits except the first and uses capitals, so the text
        // begins 5F:2B:7C.
        for (int i = 0; i < digest.size(); i += 2)
            openssl += (i ? ":" : "") + digest.mid(i, 2).toUpper();
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<bool>("noted");
        QTest::newRow("lowercase hex, as kept") << digest << digest << false;
        QTest::newRow("as openssl x509 -fingerprint prints it") << openssl << digest << false;
        QTest::newRow("capitals, no colons") << digest.toUpper() << digest << false;
        QTest::newRow("pairs split by blanks")
            << "\"" + QByteArray(openssl).replace(':', ' ') + "\"" << digest << false;
        // An empty entry means that no certificate is trusted. It is not treated as a misspelt
        // one, so no warning is expected.
        QTest::newRow("none") << QByteArray() << QByteArray() << false;
        // A digest has exactly 64 hex digits once the separators are gone. The rows from here on
        // miss that with 63, 65 or 40 digits, a letter that is not hex, a name in front or no
        // digits at all.
        QTest::newRow("one digit short") << digest.left(63) << QByteArray() << true;
        QTest::newRow("one digit more") << digest + "0" << QByteArray() << true;
        QTest::newRow("a SHA-1 digest") << digest.left(40) << QByteArray() << true;
        QTest::newRow("not hex") << "z" + digest.mid(1) << QByteArray() << true;
        QTest::newRow("with its name in front") << "SHA256:" + digest << QByteArray() << true;
        QTest::newRow("colons only") << QByteArray(":::") << QByteArray() << true;
    }
    void trustedCertificateSpellings()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, read);
        QFETCH(bool, noted);
        // The backslash is how an ini file of QSettings spells the step from a group to a key,
        // here from the host to its port.
        WriteProfileFile("[TrustedCertificates]\nexample.org\\8443=" + stored + "\n");
        // Both expectations have to be set before the certificate is read. ignoreMessage also
        // fails the test when the warning never comes, and failOnWarning with "." fails it on a
        // warning of any text.
        if (noted)
            QTest::ignoreMessage(QtWarningMsg,
                                 "The entry example.org\\8443 in the [TrustedCertificates] "
                                 "section of " +
                                     ProfilePath().toUtf8() +
                                     " is not a SHA-256 fingerprint (64 hex digits) and is "
                                     "ignored.");
        else
            QTest::failOnWarning(QRegularExpression("."));
        CSettings s;
        // The host is asked for in other letter case than the profile has it, so the lookup must
        // not depend on case.
        QCOMPARE(QByteArray::fromStdString(s.TrustedCertificate("Example.ORG", 8443)), read);
        // The same spelling at another port is not trusted.
        QCOMPARE(s.TrustedCertificate("example.org", 443), std::string());
    }

    // A Setting the profile does not take serves this run, and only this run.
    void unsavedSettingStaysForThisRun_data() { AddUnwritableProfileRows(); }
    void unsavedSettingStaysForThisRun()
    {
        QFETCH(QString, fault);
        QFETCH(QString, why);
        CSettings s;
        // Saved while the profile still takes writes, so that there is an old value the refused
        // one can be told apart from.
        QVERIFY(s.StoreSetting(profile::kUrl, "old.example/insert_bug.aspx"));
        const QString folder = QFileInfo(ProfilePath()).path();
        if (!MakeProfileUnwritable(fault))
            QSKIP("the profile cannot be made to refuse writes here");
        // A failing QVERIFY leaves the function at once. The guard makes the profile writable
        // again even then, so later rows are not affected.
        auto restore = qScopeGuard([&] { MakeProfileWritable(fault); });

        std::string reason;
        QVERIFY(!s.StoreSetting(profile::kUrl, "new.example/insert_bug.aspx", &reason));
        QVERIFY(!s.StoreSetting(profile::kPort, "8080"));
        QVERIFY2(QString::fromStdString(reason).contains(why), reason.c_str());
        QVERIFY2(QString::fromStdString(reason).contains(folder), reason.c_str());
        std::string current = "pw";
        s.WriteProfileString("SETTINGS", "Email", "a@x.example"); // fails as well: not kept
        // The refused Url and Port are in use all the same, but Email went through
        // WriteProfileString, which keeps nothing after a failure. The empty Email is what makes
        // the answer no.
        QVERIFY(!HaveSettings(s, current));
        QCOMPARE(s.m_strUrl, std::string("new.example/insert_bug.aspx"));
        QCOMPARE(s.m_strPort, std::string("8080"));
        QCOMPARE(s.m_strEmail, std::string());

        // Another run sees only what the profile holds.
        CSettings next;
        next.LoadSettings();
        // With the "folder" fault the old value cannot be read either; with the others the profile
        // can still be read and gives the Url saved before.
        QCOMPARE(next.m_strUrl,
                 std::string(fault == "folder" ? "" : "old.example/insert_bug.aspx"));
        QCOMPARE(next.m_strPort, std::string());

        // Once written, the profile speaks again for that Setting.
        restore.dismiss();
        // The fault is undone by hand because the rest of the test needs a writable profile. The
        // guard was dismissed above so that it does not run again at the end.
        if (fault == "folder")
            RemoveProfile();
        else
            SetWritable(folder, true);
        // This write succeeds, so the Url held for this run is dropped and the file decides again.
        // Port was not stored again, which is why it keeps its held value below although the new
        // file has none.
        QVERIFY(s.StoreSetting(profile::kUrl, "new.example/insert_bug.aspx"));
        QTest::qWait(20); // a file time the cache can tell apart
        WriteProfileFile("[SETTINGS]\nUrl=someone.else/x\n");
        s.LoadSettings();
        QCOMPARE(s.m_strUrl, std::string("someone.else/x"));
        QCOMPARE(s.m_strPort, std::string("8080")); // still not written
    }

    void checkSettings_data()
    {
        QTest::addColumn<std::string>("url");
        QTest::addColumn<std::string>("email");
        QTest::addColumn<QString>("problem"); // a piece of the message, empty: none

        const std::string email = "me@bugs.example";
        const std::string url = "bugs.example/insert_bug.aspx";
        QTest::newRow("host and page") << url << email << "";
        QTest::newRow("http:// in front") << "http://" + url << email << "";
        QTest::newRow("port in the host part") << std::string("h:8080/i") << email << "";
        // A blank is accepted after the first slash only; the row with a space in the host shows
        // the other side of that rule.
        QTest::newRow("spaces in the path: sent as %20")
            << std::string("bugs.example/a b c") << email << "";
        QTest::newRow("empty: not set, which HaveSettings tells") << std::string() << email << "";
        QTest::newRow("CR LF Url") << std::string("127.0.0.1/x HTTP/1.0\r\nX-Pasted: 1\r\nY:")
                                   << email << "The Quorvant Url must be a single line";
        QTest::newRow("tab in the Url")
            << std::string("bugs.example/\tx") << email << "The Quorvant Url must be a single line";
        // DEL counts as a control character like tab or CR LF and gets the same single-line
        // message.
        QTest::newRow("DEL in the Url") << std::string("bugs.example/\x7f") << email
                                        << "The Quorvant Url must be a single line";
        QTest::newRow("no slash") << std::string("bugs.example.org") << email
                                  << "The Quorvant Url names no server";
        QTest::newRow("scheme and host only") << std::string("http://bugs.example.org") << email
                                              << "The Quorvant Url names no server";
        QTest::newRow("path only")
            << std::string("/insert_bug.aspx") << email << "The Quorvant Url names no server";
        QTest::newRow("http:// hides nothing but a slash")
            << std::string("http://http:///p") << email << "The Quorvant Url names no server";
        QTest::newRow("space in the host") << std::string("bugs example.org/insert_bug.aspx")
                                           << email << "server's name in the Quorvant Url";
        QTest::newRow("CR LF Email") << url << std::string("me@x.example\r\nBcc: x@example.org")
                                     << "Your email address must be a single line";
        QTest::newRow("LF alone in the Email")
            << url << std::string("me@x.example\n") << "Your email address must be a single line";
        QTest::newRow("non-ASCII Email")
            << url << std::string("j\xc3\xa9r\xc3\xa9mie@x.example") << "";
        QTest::newRow("empty Email") << url << std::string() << "";
        // Only one message is returned, and the Url is checked before the Email, so the user hears
        // about the Url first.
        QTest::newRow("both wrong: the Url first")
            << std::string("a\r\nb") << std::string("c\r\nd") << "Quorvant Url";
    }
    void checkSettings()
    {
        QFETCH(std::string, url);
        QFETCH(std::string, email);
        QFETCH(QString, problem);
        const QString message = QString::fromStdString(CheckSettings(url, email));
        // An acceptable pair must give an entirely empty message, while for a refused one a
        // telling piece is enough, which leaves the rest of the wording free to change.
        if (problem.isEmpty())
            QCOMPARE(message, QString());
        else
            QVERIFY2(message.contains(problem), qPrintable(message));
    }

    void failedWriteLeavesTheOldValue()
    {
        CSettings s;
        QVERIFY(s.WriteProfileString("SETTINGS", "Url", "old/path"));
        QVERIFY(s.StorePassword("first-pw"));
        if (!SetWritable(ProfilePath(), false))
            QSKIP("cannot make the profile file read-only here");
        // Results are only collected while the file is read-only and checked after it is writable
        // again, since a failing QVERIFY would return and leave the file locked for the tests that
        // follow.
        const bool urlWritten = s.WriteProfileString("SETTINGS", "Url", "new/path");
        const bool passwordStored = s.StorePassword("s3cret-pass");
        s.LoadSettings();
        SetWritable(ProfilePath(), true);
        QVERIFY(!urlWritten);
        QVERIFY(!passwordStored);
        // What the profile really holds, not the change that did not land.
        QCOMPARE(s.m_strUrl, std::string("old/path"));
        // A refused StorePassword must leave the earlier keyring entry in place, because the
        // profile still holds the value that leads to it.
        QCOMPARE(s.m_strPassword, std::string("first-pw"));

        // Nor does that change come back with the next write.
        QVERIFY(s.WriteProfileString("SETTINGS", "Port", "80"));
        QVERIFY(!ProfileBytes().contains("new/path"));
        s.LoadSettings();
        QCOMPARE(s.m_strUrl, std::string("old/path"));
        QCOMPARE(s.m_strPassword, std::string("first-pw"));
    }

    void otherCopiesChangesAreSeenAtTheNextLoad()
    {
        CSettings s;
        s.WriteProfileString("SETTINGS", "Email", "a@x.example");
        // This first load gives s every chance to remember the file's content, so the second load
        // shows whether a change made behind its back is noticed.
        s.LoadSettings();
        QCOMPARE(s.m_strEmail, std::string("a@x.example"));
        QTest::qWait(20); // a file time the cache can tell apart
        WriteProfileFile("[SETTINGS]\nEmail=someone.else@x.example\n");
        s.LoadSettings();
        QCOMPARE(s.m_strEmail, std::string("someone.else@x.example"));
    }

    // The executable's name as started is the profile name.
    void renamedExecutableHasItsOwnSettings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("seesStored");
        QTest::newRow("started under its own name") << "self" << true;
        QTest::newRow("copied under another name") << "copy" << false;
        QTest::newRow("symbolic link under another name") << "symlink" << false;
    }
    void renamedExecutableHasItsOwnSettings()
    {
        QFETCH(QString, how);
        QFETCH(bool, seesStored);
        CSettings s;
        // Saved under this executable's own name. Only a child started under that name should find
        // these values.
        for (const char* name : {"Url", "Port", "Project", "Email", "Username"})
            s.WriteProfileString("SETTINGS", name, "v");
        QVERIFY(s.StorePassword("s3cret-pass"));

        QTemporaryDir dir;
        QString program = SelfPath();
        if (how == "copy") {
            program = dir.filePath("orvicap-renamed");
            QVERIFY(QFile::copy(SelfPath(), program));
            // Readable and executable for the owner is all the child process needs. The copy or
            // link goes away with the temporary folder.
            QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        } else if (how == "symlink") {
            program = dir.filePath("orvicap-linked");
            QVERIFY(QFile::link(SelfPath(), program));
        }
        QProcess proc;
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child inherits the environment, so configuration folder and keyring are the same as
        // here and only the program's name can make a difference.
        proc.start(program, {"--print-settings"});
        QVERIFY(proc.waitForFinished(30000));
        QCOMPARE(proc.exitCode(), 0);
        const QByteArray out = proc.readAllStandardOutput();
        const QByteArray v = Hex("v");
        const QByteArray pw = seesStored ? Hex("s3cret-pass") : QByteArray();
        const QByteArray t = seesStored ? v : QByteArray();
        // Compares the whole output: under its own name the child prints Url=76 and so on, 76
        // being "v" in hex; under another name each line ends right after its equals sign.
        QCOMPARE(out, "Url=" + t + "\nPort=" + t + "\nProject=" + t + "\nEmail=" + t +
                          "\nUsername=" + t + "\nPassword=" + pw + "\n");
        // Looking for Settings must not create a profile, so the copy leaves no file of its own
        // behind.
        if (!seesStored)
            QVERIFY(!QFileInfo::exists(QFileInfo(ProfilePath()).path() + "/orvicap-renamed.conf"));
    }

    // A locked keyring cannot give the saved password: the user is told why. It stays locked,
    // so this comes last.
    void lockedKeyringSaysWhy()
    {
        CSettings s;
        QVERIFY(s.StorePassword("saved-pw"));
        s.LoadSettings();
        // The password and an empty problem before the lock show that the failure after it comes
        // from the lock alone.
        QCOMPARE(s.m_strPassword, std::string("saved-pw"));
        QCOMPARE(s.m_strPasswordProblem, std::string());

        QProcess lock;
        lock.start("gdbus",
                   {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                    "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                    "[objectpath '/org/freedesktop/secrets/collection/login']"});
        // The command has to finish with status 0 before the next load; otherwise that load could
        // still meet an open keyring.
        QVERIFY(lock.waitForFinished(10000));
        QCOMPARE(lock.exitCode(), 0);

        // The same object had the password a moment ago. Loading again must go back to the
        // keyring, clear the password and set the reason.
        s.LoadSettings();
        QCOMPARE(s.m_strPassword, std::string());
        const QString problem = QString::fromStdString(s.m_strPasswordProblem);
        QCOMPARE(problem, "The saved password could not be read from the desktop's secret store: "
                          "its keyring is locked, and its prompt to unlock it was dismissed or "
                          "could not be shown.");
    }
};

int main(int argc, char** argv)
{
    // Installed before anything else so that messages from the start of the program are collected
    // too.
    MessageLog::Install();
    // Helper arguments are handled before Qt Test gets the command line, since it would not know
    // them. Each mode creates its own application object and returns without running a test.
    if (argc >= 2 && std::strcmp(argv[1], "--print-settings") == 0) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName(kOrganisation);
        return PrintSettings();
    }
    // Three arguments are required because the password to store is read from argv[2].
    if (argc >= 3 && std::strcmp(argv[1], "--store-and-check") == 0) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName(kOrganisation);
        return StoreAndCheck(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestSettingsStore tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_settingsstore.moc"
