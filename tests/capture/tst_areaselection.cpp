// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The rectangle dragged over the frozen desktop: its corners, the keys that move it, the
// desktop's edges it stops at; the choice given up when the desktop closes its window.
#include "capture/areaselector.h"
#include "platform/windowsystem.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

// The test table passes its values through Qt's metatype system, which has to know this list type
// for the nudges column.
Q_DECLARE_METATYPE(QList<QPoint>)

class TestAreaSelection : public QObject {
    Q_OBJECT
private slots:
    void gesture_data();
    void gesture();
    void nothingBeforeThePress();
    void keysOnlyWhileTheButtonIsHeld();
    void closedByTheDesktop();
};

// The corners are edges, not pixels: from 100 to 500 is 400 wide, and equal columns give a width
// of 0. The order in which the corners are dragged does not matter.
void TestAreaSelection::gesture_data()
{
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QList<QPoint>>("nudges");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<QString>("size");

    const QRect desktop(0, 0, 3200, 1080);
    QTest::newRow("down and right")
        << desktop << QPoint(100, 50) << QPoint(500, 350) << QList<QPoint>{}
        << QRect(100, 50, 400, 300) << QStringLiteral("400 \u00d7 300");
    QTest::newRow("up and left, the same rectangle")
        << desktop << QPoint(500, 350) << QPoint(100, 50) << QList<QPoint>{}
        << QRect(100, 50, 400, 300) << QStringLiteral("400 \u00d7 300");
    QTest::newRow("no width") << desktop << QPoint(100, 50) << QPoint(100, 350) << QList<QPoint>{}
                              << QRect(100, 50, 0, 300) << QStringLiteral("0 \u00d7 300");
    // The far edge may reach 3200 and 1080, one past the last pixel, so the size becomes 3200 -
    // 3000 = 200 by 1080 - 900 = 180.
    QTest::newRow("the pointer past the far edges stops at the last pixel")
        << desktop << QPoint(3000, 900) << QPoint(5000, 4000) << QList<QPoint>{}
        << QRect(3000, 900, 200, 180) << QStringLiteral("200 \u00d7 180");
    QTest::newRow("the pointer past the near edges stops at 0")
        << desktop << QPoint(100, 100) << QPoint(-50, -70) << QList<QPoint>{}
        << QRect(0, 0, 100, 100) << QStringLiteral("100 \u00d7 100");
    // The keys add up and move both corners: 1 + 1 - 10 = -8 takes the left edge from 300 to 292,
    // and 10 takes the top to 310.
    QTest::newRow("moved by keys, whole")
        << desktop << QPoint(300, 300) << QPoint(500, 450)
        << QList<QPoint>{{1, 0}, {1, 0}, {0, 10}, {-10, 0}} << QRect(292, 310, 200, 150)
        << QStringLiteral("200 \u00d7 150");
    QTest::newRow("keys stop at the left and top edges, the size kept")
        << desktop << QPoint(5, 3) << QPoint(105, 53) << QList<QPoint>{{-10, 0}, {0, -10}}
        << QRect(0, 0, 100, 50) << QStringLiteral("100 \u00d7 50");
    // The rectangle is 195 x 78, so its left edge can go no further than 3200 - 195 = 3005 and its
    // top no further than 1080 - 78 = 1002. Just 5 and 2 of the 10 are used.
    QTest::newRow("keys stop at the right and bottom edges, the size kept")
        << desktop << QPoint(3000, 1000) << QPoint(3195, 1078) << QList<QPoint>{{10, 10}}
        << QRect(3005, 1002, 195, 78) << QStringLiteral("195 \u00d7 78");
    // The near edge is the desktop's own left, -1280, not 0. The press at -1300 is brought back to
    // it, and the key cannot move the rectangle past it.
    QTest::newRow("a desktop not at the origin")
        << QRect(-1280, 0, 3200, 1080) << QPoint(-1300, 10) << QPoint(-1000, 110)
        << QList<QPoint>{{-1, 0}} << QRect(-1280, 10, 280, 100) << QStringLiteral("280 \u00d7 100");
}

void TestAreaSelection::gesture()
{
    QFETCH(QRect, desktop);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QList<QPoint>, nudges);
    QFETCH(QRect, expected);
    QFETCH(QString, size);

    CAreaSelection selection(desktop);
    selection.Press(from);
    QVERIFY(selection.IsDragging());
    selection.Move(to);
    for (const QPoint& n : nudges)
        selection.Nudge(n.x(), n.y());
    QCOMPARE(selection.Rect(), expected);
    QCOMPARE(selection.SizeText(), size);
    // The row without width gives an empty rectangle, which passes whatever contains says about
    // it.
    QVERIFY(desktop.contains(selection.Rect()) || selection.Rect().isEmpty());
    // The release ends the drag and keeps the rectangle.
    selection.Release();
    QVERIFY(!selection.IsDragging());
    QCOMPARE(selection.Rect(), expected);
}

// Moves and keys that come before a press must not start a rectangle.
void TestAreaSelection::nothingBeforeThePress()
{
    CAreaSelection selection(QRect(0, 0, 100, 100));
    QVERIFY(selection.Rect().isEmpty());
    selection.Move(QPoint(50, 50));
    selection.Nudge(5, 5);
    QVERIFY(selection.Rect().isEmpty());
    QVERIFY(!selection.IsDragging());
}

void TestAreaSelection::keysOnlyWhileTheButtonIsHeld()
{
    CAreaSelection selection(QRect(0, 0, 1000, 1000));
    selection.Press(QPoint(10, 10));
    selection.Move(QPoint(110, 60));
    selection.Release();
    selection.Nudge(10, 10);
    selection.Move(QPoint(500, 500));
    QCOMPARE(selection.Rect(), QRect(10, 10, 100, 50));
    // A new press starts afresh, without the keys' moves of the drag before.
    selection.Press(QPoint(200, 200));
    // The key's offset lasts for the rest of the drag and is added to later pointer positions: 200
    // + 5 = 205 and 300 + 5 = 305, so the width stays 100.
    selection.Nudge(5, 0);
    selection.Move(QPoint(300, 300));
    QCOMPARE(selection.Rect(), QRect(205, 200, 100, 100));
}

void TestAreaSelection::closedByTheDesktop()
{
    DesktopPicture desktop;
    desktop.image = QImage(200, 100, QImage::Format_RGB32);
    desktop.image.fill(Qt::gray);
    desktop.monitors.append({QGuiApplication::primaryScreen(), desktop.image.rect()});
    // The compositor's close (Alt+F4, sway's kill) gives up as Escape does.
    QTimer::singleShot(200, [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowTitle() == QLatin1String("Select an area"))
                window->close();
    });
    bool hung = false;
    // Without this second timer, a selector that ignored the close would block the test run.
    QTimer::singleShot(10000, [&hung] {
        hung = true;
        QCoreApplication::exit(); // ends the selector's own loop too
    });
    // Being forced out by the timer could give an empty result as well, so hung is checked
    // separately.
    QCOMPARE(SelectDesktopArea(desktop), std::nullopt);
    QVERIFY2(!hung, "the selector still waited after its window was closed");
}

// The selector opens a real window, so unlike a test that just paints images this one needs a full
// application and a screen.
QTEST_MAIN(TestAreaSelection)
#include "tst_areaselection.moc"
