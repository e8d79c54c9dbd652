// SPDX-FileCopyrightText: 2027 The orvicap developers
// SPDX-License-Identifier: MIT
// The system's details as a report carries them, from fixed facts: every line, what is left
// out, what is masked, and how they join the comment.
#include "submit/systemdetails.h"

#include <QTest>

Q_DECLARE_METATYPE(SystemFacts)

namespace {

SystemFacts Full()
{
    SystemFacts f;
    f.version = "1.4.0";
    f.osRelease = "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                  "ID=debian\n";
    f.kernel = "6.1.0-18-amd64";
    f.desktop = "GNOME";
    f.session = "Wayland";
    f.shell = "GNOME Shell 43.9";
    f.screens = {{QSize(2560, 1440), 1.5, true}, {QSize(1920, 1080), 1, false}};
    f.window =
        SystemFacts::Window{"Terminal", "org.gnome.Terminal", "/usr/libexec/gnome-terminal-server",
                            "gnome-terminal", "3.46.8-1"};
    f.locale = "en_GB.UTF-8";
    f.home = "/home/alice";
    f.user = "alice";
    f.host = "lab7";
    return f;
}

} // namespace

class TestSystemDetails : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void joinsTheComment_data();
    void joinsTheComment();
};

void TestSystemDetails::lines_data()
{
    QTest::addColumn<SystemFacts>("facts");
    QTest::addColumn<QString>("expected"); // LF here, CR LF in the report

    QTest::newRow("everything known") << Full()
                                      << "orvicap 1.4.0\n"
                                         "System: Debian GNU/Linux 12 (bookworm), Linux "
                                         "6.1.0-18-amd64\n"
                                         "Desktop: GNOME, Wayland, GNOME Shell 43.9\n"
                                         "Screen: 2560x1440 pixels, scale 1.5, primary\n"
                                         "Screen: 1920x1080 pixels, scale 1\n"
                                         "Window: \"Terminal\", app id org.gnome.Terminal\n"
                                         "Program: /usr/libexec/gnome-terminal-server, package "
                                         "gnome-terminal 3.46.8-1\n"
                                         "Locale: en_GB.UTF-8\n";

    QTest::newRow("nothing known: no lines") << SystemFacts{} << "";

    SystemFacts partial;
    partial.osRelease = "ID=debian\n"; // no PRETTY_NAME: no guess from the rest
    partial.kernel = "6.1.0";
    partial.session = "X11";
    partial.window = SystemFacts::Window{"xterm", "", "/usr/bin/xterm", "", ""};
    QTest::newRow("what cannot be found is left out")
        << partial
        << "System: Linux 6.1.0\nDesktop: X11\nWindow: \"xterm\"\nProgram: /usr/bin/xterm\n";

    SystemFacts unquoted;
    unquoted.osRelease = "PRETTY_NAME=Alpine\n";
    QTest::newRow("os-release unquoted") << unquoted << "System: Alpine\n";
    unquoted.osRelease = "PRETTY_NAME='Say \"hi\"'\n";
    QTest::newRow("os-release single quotes") << unquoted << "System: Say \"hi\"\n";
    unquoted.osRelease = "PRETTY_NAME=\"A \\\"quoted\\\" \\$name\"\n";
    QTest::newRow("os-release escapes") << unquoted << "System: A \"quoted\" $name\n";

    SystemFacts personal;
    personal.home = "/home/alice";
    personal.user = "alice";
    personal.host = "lab7";
    personal.window = SystemFacts::Window{"alice@lab7: /home/alice/src (malice, lab77)", "",
                                          "/home/alice/bin/tool", "", ""};
    QTest::newRow("no user, host or home")
        << personal << "Window: \"[user]@[host]: ~/src (malice, lab77)\"\nProgram: ~/bin/tool\n";
    personal.window = SystemFacts::Window{"ssh alice@lab7.example.org - alice.", "", "", "", ""};
    QTest::newRow("a name before a dot")
        << personal << "Window: \"ssh [user]@[host].example.org - [user].\"\n";
    personal.window = SystemFacts::Window{"", "", "/home/alicebob/tool", "", ""};
    QTest::newRow("a longer name is not the home") << personal << "Program: /home/alicebob/tool\n";
    personal.window = SystemFacts::Window{"", "", "/srv/home/alice/tool", "", ""};
    QTest::newRow("the home's path inside another is not the home")
        << personal << "Program: /srv/home/[user]/tool\n";

    SystemFacts hostile;
    hostile.window =
        SystemFacts::Window{"a\nProgram: /usr/bin/fake\x1b]52;c;eA==\x07\u202e", "", "", "", ""};
    QTest::newRow("a title keeps to its own line")
        << hostile << "Window: \"a\\u000aProgram: /usr/bin/fake\\u001b]52;c;eA==\\u0007\\u202e\"\n";
}

void TestSystemDetails::lines()
{
    QFETCH(SystemFacts, facts);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(SystemDetailLines(facts)),
             QString(expected).replace(QLatin1String("\n"), QLatin1String("\r\n")));
}

void TestSystemDetails::joinsTheComment_data()
{
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<QString>("expected");
    QTest::newRow("after one empty line") << "It broke."
                                          << "orvicap 1\r\n"
                                          << "It broke.\r\n\r\norvicap 1\r\n";
    QTest::newRow("a comment that ends its line") << "It broke.\r\n"
                                                  << "orvicap 1\r\n"
                                                  << "It broke.\r\n\r\norvicap 1\r\n";
    QTest::newRow("no comment") << ""
                                << "orvicap 1\r\n"
                                << "orvicap 1\r\n";
    QTest::newRow("no lines") << "It broke."
                              << ""
                              << "It broke.";
}

void TestSystemDetails::joinsTheComment()
{
    QFETCH(QString, comment);
    QFETCH(QString, lines);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(CommentWithDetails(comment.toStdString(), lines.toStdString())),
             expected);
}

QTEST_GUILESS_MAIN(TestSystemDetails)
#include "tst_systemdetails.moc"
