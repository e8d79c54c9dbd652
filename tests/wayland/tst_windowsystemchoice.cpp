// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// Which backend a session gets: the Qt platform, the session's own variables and the override.
#include "platform/windowsystem_platform.h"

#include <QTest>

// Feeds ChooseWindowSystem one row of four strings at a time and compares the backend it picks.
// The strings come from the table and not from the environment, so the outcome is the same in
// whatever session the test runs. Together the rows fix an order: a known override wins, then the
// Qt platform counts, and for xcb the session's variables decide. The declaration below lets the
// expected kind be stored in the table.
Q_DECLARE_METATYPE(WindowSystemKind)

class TestWindowSystemChoice : public QObject {
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
};

void TestWindowSystemChoice::choice_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("override");
    QTest::addColumn<QString>("waylandDisplay");
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<WindowSystemKind>("expected");
    // Native is also what a platform such as offscreen gets, not X11 alone.
    const auto X11 = WindowSystemKind::Native;
    const auto Wayland = WindowSystemKind::Wayland;
    QTest::newRow("xcb in an X11 session") << "xcb"
                                           << ""
                                           << ""
                                           << "x11" << X11;
    QTest::newRow("xcb, no session type") << "xcb"
                                          << ""
                                          << ""
                                          << "" << X11;
    QTest::newRow("wayland") << "wayland"
                             << ""
                             << "wayland-0"
                             << "wayland" << Wayland;
    QTest::newRow("wayland-egl") << "wayland-egl"
                                 << ""
                                 << "wayland-1"
                                 << "" << Wayland;
    // The two variables disagree here, and WAYLAND_DISPLAY is enough on its own.
    QTest::newRow("xcb under XWayland: WAYLAND_DISPLAY") << "xcb"
                                                         << ""
                                                         << "wayland-0"
                                                         << "x11" << Wayland;
    // The session type is enough on its own too, and its capital letter must not matter.
    QTest::newRow("xcb under XWayland: session type") << "xcb"
                                                      << ""
                                                      << ""
                                                      << "Wayland" << Wayland;
    // The same variables that turn xcb into Wayland are ignored here: offscreen is no client of
    // that desktop.
    QTest::newRow("offscreen in a Wayland session") << "offscreen"
                                                    << ""
                                                    << "wayland-0"
                                                    << "wayland" << X11;
    QTest::newRow("override: wayland on X11") << "xcb"
                                              << "wayland"
                                              << ""
                                              << "x11" << Wayland;
    // Spaces around the override and its case are ignored, and it beats both session variables.
    QTest::newRow("override: x11 on XWayland") << "xcb"
                                               << " X11 "
                                               << "wayland-0"
                                               << "wayland" << X11;
    // An unknown word counts as no override, neither an error nor a default: WAYLAND_DISPLAY then
    // gives Wayland.
    QTest::newRow("override unknown: the session decides") << "xcb"
                                                           << "quartz"
                                                           << "wayland-0"
                                                           << "" << Wayland;
}

void TestWindowSystemChoice::choice()
{
    QFETCH(QString, platform);
    QFETCH(QString, override);
    QFETCH(QString, waylandDisplay);
    QFETCH(QString, sessionType);
    QFETCH(WindowSystemKind, expected);
    // All four fields are strings, so two of them swapped would still compile; keep the order
    // platform, override, display, session type.
    QCOMPARE(ChooseWindowSystem({platform, override, waylandDisplay, sessionType}), expected);
}

QTEST_GUILESS_MAIN(TestWindowSystemChoice)
#include "tst_windowsystemchoice.moc"
