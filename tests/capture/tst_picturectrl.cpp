// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The picture area as a widget: mouse input, painting, and what it repaints during a drag.
#include "capture/picturectrl.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Drives a real, shown picture control with synthetic mouse input and checks three things: the
// marks its annotation records, the pixels it shows, and the regions it repaints. Before each test
// a fresh control and a plain blue picture are set up; the test hands the picture over with
// SetBitmap, drags in client coordinates shifted by the frame's origin, and reads the result back.
// Repaints are watched through a subclass that adds up the painted regions, so a test clears that
// record just before the step it measures. Partial repaints are checked by rendering one area
// alone and comparing it with the same area of a full rendering.
const QRgb kRed = qRgb(255, 0, 0);

// Remembers the rectangles it was asked to paint.
class CRecordingPictureCtrl : public CPictureCtrl {
public:
    // Grows with each paint event until a test resets it, in widget coordinates. QWidget::render()
    // also goes through paintEvent, so rendering for a comparison adds to it as well.
    QRegion m_painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        m_painted += event->region();
        CPictureCtrl::paintEvent(event);
    }
};

} // namespace

// QtTest runs init before and cleanup after each of the other private slots, so no test sees marks
// or a picture left by an earlier one.
class TestPictureCtrl : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void noImageIgnoresTheMouse();
    void clickLeavesTwoEqualPoints();
    void dragRecordsPositionsOutsideTheControl();
    void pressWithOtherButtonStartsNothing();
    void clientCoordinatesExcludeTheFrame();
    void showsPictureAndStrokes();
    void dragRepaintsOnlyTheNewSegment();
    void newBitmapDropsStrokesAndTellsItsSize();
    void partialRepaintShowsWhatFullRepaintShows();
    void shiftOrArmedDragDrawsARedaction();
    void undoAndRedoRepaintWhatTheyChange();
    void rightClickShowsThePictureMenu();

private:
    QImage Render(const QRect& area) const;
    void Drag(QPoint p, QPoint step, int moves, bool release, Qt::KeyboardModifiers keys = {});

    // Has no parent: init creates it and cleanup deletes it.
    CRecordingPictureCtrl* m_ctrl = nullptr;
    // Larger than the control, so it is shown scaled down: 1280 x 1024 in a height of 450 gives a
    // width of 1280 * 450 / 1024 = 562 pixels, which leaves background on the right.
    QImage m_picture;
    QPoint m_origin; // client (0, 0) in widget coordinates
};

void TestPictureCtrl::init()
{
    m_ctrl = new CRecordingPictureCtrl;
    // Two pixels more than the client area in each direction, for the frame. The positions and
    // colours expected below rest on a client area of exactly 600 x 450, hence the check after
    // showing.
    m_ctrl->resize(602, 452);
    m_ctrl->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_ctrl));
    QCOMPARE(m_ctrl->contentsRect().size(), QSize(600, 450));
    m_origin = m_ctrl->contentsRect().topLeft();
    m_picture = QImage(1280, 1024, QImage::Format_RGB32);
    m_picture.fill(qRgb(0, 0, 255));
}

void TestPictureCtrl::cleanup()
{
    delete m_ctrl;
    m_ctrl = nullptr;
}

void TestPictureCtrl::noImageIgnoresTheMouse()
{
    QVERIFY(!m_ctrl->HasImage());
    QTest::mousePress(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(10, 10));
    QTest::mouseMove(m_ctrl, m_origin + QPoint(50, 50));
    QTest::mouseRelease(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(50, 50));
    QVERIFY(m_ctrl->Annotation().Marks().empty());
    QVERIFY(m_ctrl->ComposeBitmap().isNull());
}

// The press records a point and the release another, so even a click without movement leaves a
// stroke with a start and an end.
void TestPictureCtrl::clickLeavesTwoEqualPoints()
{
    m_ctrl->SetBitmap(&m_picture);
    QTest::mouseClick(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(100, 120));
    const auto& strokes = m_ctrl->Annotation().Marks();
    QCOMPARE(strokes.size(), size_t(1));
    QCOMPARE(strokes[0].stroke.m_points, (std::vector<QPoint>{QPoint(100, 120), QPoint(100, 120)}));
}

void TestPictureCtrl::dragRecordsPositionsOutsideTheControl()
{
    m_ctrl->SetBitmap(&m_picture);
    QTest::mousePress(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(580, 10));
    // Positions are kept as they come, not clamped to the client area: x = 700 lies beyond its
    // width of 600, and -30 above its top.
    QTest::mouseMove(m_ctrl, m_origin + QPoint(700, -30));
    QTest::mouseMove(m_ctrl, m_origin + QPoint(-20, 500));
    QTest::mouseRelease(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(-20, 500));
    // Moves after the release belong to no drag.
    QTest::mouseMove(m_ctrl, m_origin + QPoint(30, 30));

    const auto& strokes = m_ctrl->Annotation().Marks();
    QCOMPARE(strokes.size(), size_t(1));
    // One point for the press, one for each of the two moves and one for the release, which
    // repeats the last move's position.
    QCOMPARE(strokes[0].stroke.m_points, (std::vector<QPoint>{QPoint(580, 10), QPoint(700, -30),
                                                              QPoint(-20, 500), QPoint(-20, 500)}));
    QVERIFY(!m_ctrl->Annotation().IsDrawing());
}

void TestPictureCtrl::pressWithOtherButtonStartsNothing()
{
    m_ctrl->SetBitmap(&m_picture);
    QTest::mousePress(m_ctrl, Qt::RightButton, {}, m_origin + QPoint(10, 10));
    QTest::mouseMove(m_ctrl, m_origin + QPoint(40, 40));
    QTest::mouseRelease(m_ctrl, Qt::RightButton, {}, m_origin + QPoint(40, 40));
    QVERIFY(m_ctrl->Annotation().Marks().empty());
}

// Points are stored relative to the contents rectangle, so a click on the frame gets a negative
// coordinate: with an origin of (1, 1), widget position (0, 5) becomes (-1, 4).
void TestPictureCtrl::clientCoordinatesExcludeTheFrame()
{
    m_ctrl->SetBitmap(&m_picture);
    QTest::mouseClick(m_ctrl, Qt::LeftButton, {}, QPoint(0, 5)); // on the frame
    QCOMPARE(m_ctrl->Annotation().Marks()[0].stroke.m_points[0], QPoint(0, 5) - m_origin);
}

void TestPictureCtrl::showsPictureAndStrokes()
{
    m_ctrl->SetBitmap(&m_picture);
    QTest::mousePress(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(100, 100));
    QTest::mouseMove(m_ctrl, m_origin + QPoint(200, 100));
    QTest::mouseMove(m_ctrl, m_origin + QPoint(580, 100)); // beyond the 562-wide picture
    QTest::mouseRelease(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(580, 100));

    // RGB32 makes pixel() return opaque values, which can be compared directly with what qRgb
    // gives.
    const QImage shown = m_ctrl->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint o = m_origin;
    QCOMPARE(shown.pixel(o + QPoint(150, 100)), kRed);
    QCOMPARE(shown.pixel(o + QPoint(570, 100)), kRed); // drawn over the background too
    QCOMPARE(shown.pixel(o + QPoint(150, 300)), qRgb(0, 0, 255));
    QCOMPARE(shown.pixel(o + QPoint(561, 449)), qRgb(0, 0, 255));  // last display pixel
    QVERIFY(shown.pixel(o + QPoint(563, 300)) != qRgb(0, 0, 255)); // right of the picture
}

// A mouse move may invalidate only the surroundings of the segment it adds, not the whole stroke
// or control.
void TestPictureCtrl::dragRepaintsOnlyTheNewSegment()
{
    m_ctrl->SetBitmap(&m_picture);
    QTest::mousePress(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(100, 100));
    // The repaints due to the new bitmap and the press must be done before the record is cleared;
    // otherwise they would be counted as the move's.
    QCoreApplication::processEvents();
    m_ctrl->m_painted = QRegion();
    QTest::mouseMove(m_ctrl, m_origin + QPoint(140, 110));
    // Updates are delivered later through the event loop, so the test has to wait for the paint
    // event.
    QTRY_VERIFY(!m_ctrl->m_painted.isEmpty());
    const QRect segment = QRect(m_origin + QPoint(100, 100), m_origin + QPoint(140, 110));
    QVERIFY(m_ctrl->m_painted.boundingRect().contains(segment));
    // The four pixels on each side leave room for the width of the pen. Together with the check
    // before, this bounds the repaint from below and from above.
    QVERIFY(segment.adjusted(-4, -4, 4, 4).contains(m_ctrl->m_painted.boundingRect()));
    QTest::mouseRelease(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(140, 110));
}

void TestPictureCtrl::newBitmapDropsStrokesAndTellsItsSize()
{
    m_ctrl->SetBitmap(&m_picture);
    QCOMPARE(m_ctrl->accessibleName(), QStringLiteral("Picture"));
    QCOMPARE(m_ctrl->accessibleDescription(), QStringLiteral("1280 \u00d7 1024"));
    QTest::mousePress(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(10, 10));
    // The drag is left open on purpose: no release comes before the bitmap is replaced.
    QTest::mouseMove(m_ctrl, m_origin + QPoint(20, 20));

    // A new picture during the drag: the drag ends with the strokes it belonged to.
    QImage next(300, 200, QImage::Format_RGB32);
    next.fill(qRgb(0, 255, 0));
    m_ctrl->SetBitmap(&next);
    // The button still counts as pressed for the test, but this move and the release must neither
    // continue the old stroke nor begin a new one.
    QTest::mouseMove(m_ctrl, m_origin + QPoint(30, 30));
    QTest::mouseRelease(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(30, 30));
    QVERIFY(m_ctrl->Annotation().Marks().empty());
    QCOMPARE(m_ctrl->accessibleDescription(), QStringLiteral("300 \u00d7 200"));

    // The canvas holds its own reference: the caller's copy may go.
    next = QImage();
    QCOMPARE(m_ctrl->ComposeBitmap().pixel(5, 5), qRgb(0, 255, 0));
    const QImage shown = m_ctrl->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.pixel(m_origin + QPoint(25, 25)), qRgb(0, 255, 0));

    // A null pointer takes the picture away, and the description of its size goes with it.
    m_ctrl->SetBitmap(nullptr);
    QVERIFY(!m_ctrl->HasImage());
    QVERIFY(m_ctrl->accessibleDescription().isEmpty());
}

void TestPictureCtrl::partialRepaintShowsWhatFullRepaintShows()
{
    m_ctrl->SetBitmap(&m_picture);
    const auto drag = [this](QPoint p, QPoint step, int moves, bool release) {
        QTest::mousePress(m_ctrl, Qt::LeftButton, {}, m_origin + p);
        for (int i = 0; i < moves; ++i)
            QTest::mouseMove(m_ctrl, m_origin + (p += step));
        if (release)
            QTest::mouseRelease(m_ctrl, Qt::LeftButton, {}, m_origin + p);
    };
    // Thirty finished strokes starting along a diagonal and leaning by turns to the right (7, 6)
    // and to the left (-5, 6), so that neighbours overlap and their painting order can matter.
    for (int i = 0; i < 30; ++i)
        drag(QPoint(20 + 17 * i, 30 + 11 * i), QPoint(i % 2 ? 7 : -5, 6), 12, true);
    drag(QPoint(590, 440), QPoint(9, 9), 3, true);   // leaving the control
    // Twenty steps of (4, 9) from (300, 100) end at (380, 280), where the release at the end of
    // the test finishes the stroke.
    drag(QPoint(300, 100), QPoint(4, 9), 20, false); // still being drawn

    // render() places the region's top left corner at the offset given.
    const auto render = [this](const QRect& area) {
        QImage image(m_ctrl->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        // DrawChildren without DrawWindowBackground leaves a pixel the paint event misses white,
        // so a gap in a partial repaint shows up as a difference.
        m_ctrl->render(&image, area.topLeft(), QRegion(area), QWidget::DrawChildren);
        return image;
    };
    const QImage full = render(m_ctrl->rect());
    // The areas cover the start of the unfinished stroke, a square among the finished ones, the
    // bottom right corner where a stroke leaves the control, and a strip at the top that no stroke
    // reaches.
    for (const QRect& area : {QRect(m_origin + QPoint(290, 95), QSize(20, 30)),
                              QRect(m_origin + QPoint(100, 100), QSize(64, 64)),
                              QRect(m_origin + QPoint(585, 430), QSize(40, 40)),
                              QRect(m_origin + QPoint(0, 0), QSize(300, 5))}) {
        const QImage part = render(area);
        // The area at the corner reaches past the control, and the frame is not part of the
        // comparison, so only the part within the client area counts.
        const QRect inside = area & m_ctrl->contentsRect();
        QCOMPARE(part.copy(inside), full.copy(inside));
    }
    QTest::mouseRelease(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(380, 280));
}

// The widget as its paint event draws the area, the rest white; render() places the region's
// top left corner at the offset given.
QImage TestPictureCtrl::Render(const QRect& area) const
{
    // As large as the widget whatever the area is, so a pixel has the same coordinates in a
    // partial and in a full rendering.
    QImage image(m_ctrl->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    m_ctrl->render(&image, area.topLeft(), QRegion(area), QWidget::DrawChildren);
    return image;
}

// Presses at p, moves by step the given number of times and releases at the last position, if
// asked to. The keys go with the press and the release only; the moves carry no modifiers.
void TestPictureCtrl::Drag(QPoint p, QPoint step, int moves, bool release,
                           Qt::KeyboardModifiers keys)
{
    QTest::mousePress(m_ctrl, Qt::LeftButton, keys, m_origin + p);
    for (int i = 0; i < moves; ++i)
        QTest::mouseMove(m_ctrl, m_origin + (p += step));
    if (release)
        QTest::mouseRelease(m_ctrl, Qt::LeftButton, keys, m_origin + p);
}

void TestPictureCtrl::shiftOrArmedDragDrawsARedaction()
{
    m_picture.fill(qRgb(200, 200, 200));
    m_ctrl->SetBitmap(&m_picture);
    QSignalSpy armed(m_ctrl, &CPictureCtrl::RedactArmedChanged);
    Drag(QPoint(100, 100), QPoint(20, 10), 5, true, Qt::ShiftModifier);
    m_ctrl->SetRedactArmed(true);
    Drag(QPoint(300, 200), QPoint(10, 10), 4, true);
    Drag(QPoint(20, 300), QPoint(30, 0), 3, true); // disarmed again: a stroke
    // One signal for arming and one for the disarming that follows the second drag. The drag with
    // Shift changes nothing here, and an armed redaction lasts for a single drag.
    QCOMPARE(armed.count(), 2);
    QVERIFY(!m_ctrl->IsRedactArmed());

    const auto& marks = m_ctrl->Annotation().Marks();
    QCOMPARE(marks.size(), size_t(3));
    const QSize size = m_picture.size(), display = m_ctrl->Annotation().DisplaySize();
    QCOMPARE(marks[0].kind, CMark::Redaction);
    // The first drag ends at (100, 100) + 5 * (20, 10) = (200, 150). The stored area is in picture
    // pixels, so the expected one is derived from both ends with the picture's and the display's
    // size.
    QCOMPARE(marks[0].area,
             CAnnotation::RedactionArea(QPoint(100, 100), QPoint(200, 150), size, display));
    QCOMPARE(marks[1].kind, CMark::Redaction);
    QCOMPARE(marks[1].area,
             CAnnotation::RedactionArea(QPoint(300, 200), QPoint(340, 240), size, display));
    QCOMPARE(marks[2].kind, CMark::Stroke);

    // On screen: solid black within, the picture around it.
    const QImage shown = m_ctrl->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const QPoint& p : {QPoint(101, 101), QPoint(150, 125), QPoint(198, 148)})
        QCOMPARE(shown.pixel(m_origin + p), qRgb(0, 0, 0));
    // Two or three pixels outside the edges rather than right beside them: a display pixel covers
    // more than two picture pixels, so the edge may shift slightly in the conversion.
    for (const QPoint& p : {QPoint(97, 125), QPoint(150, 97), QPoint(202, 125), QPoint(150, 152)})
        QCOMPARE(shown.pixel(m_origin + p), qRgb(200, 200, 200));
    QCOMPARE(m_ctrl->ComposeBitmap().pixel(marks[0].area.topLeft()), qRgb(0, 0, 0));
}

void TestPictureCtrl::undoAndRedoRepaintWhatTheyChange()
{
    m_ctrl->SetBitmap(&m_picture);
    QSignalSpy changed(m_ctrl, &CPictureCtrl::MarksChanged);
    for (int i = 0; i < 12; ++i) {
        Drag(QPoint(30 + 20 * i, 40 + 15 * i), QPoint(i % 2 ? 9 : -6, 7), 10, true,
             i % 4 == 1 ? Qt::ShiftModifier : Qt::NoModifier);
        // A partial repaint after each: the layer of finished marks holds them all.
        QCoreApplication::processEvents();
        Render(QRect(m_origin + QPoint(0, 0), QSize(20, 20)));
    }
    QCOMPARE(m_ctrl->Annotation().Marks().size(), size_t(12));
    // Twelve drags with at least two notices each on average.
    QVERIFY(changed.count() >= 24);

    const QRect areas[]{QRect(m_origin + QPoint(240, 190), QSize(50, 60)),
                        QRect(m_origin + QPoint(200, 160), QSize(90, 90)),
                        QRect(m_origin + QPoint(20, 30), QSize(300, 260))};
    const auto check = [&](const char* step) {
        const QImage full = Render(m_ctrl->rect());
        for (const QRect& area : areas) {
            const QRect inside = area & m_ctrl->contentsRect();
            // QFAIL leaves only this lambda; the failure is recorded, and the step name tells
            // after which change the renderings differed.
            if (Render(area).copy(inside) != full.copy(inside))
                QFAIL(qPrintable(QStringLiteral("a partial repaint differs after %1").arg(step)));
        }
    };
    // Taken back, the marks leave the picture where they lay, the layer included.
    for (int i = 0; i < 3; ++i) {
        // Needed in each round, because check() below renders the whole control and so fills the
        // record.
        m_ctrl->m_painted = QRegion();
        QVERIFY(m_ctrl->Undo());
        QTRY_VERIFY(!m_ctrl->m_painted.isEmpty());
        // Marks 11, 10 and 9 span 90, 60 and 90 pixels across, so an undo that repainted the full
        // width of 600 would fail here.
        QVERIFY(m_ctrl->m_painted.boundingRect().width() < 200);
        check("an undo");
    }
    QCOMPARE(m_ctrl->Annotation().Marks().size(), size_t(9));
    QVERIFY(m_ctrl->Redo());
    check("a redo");
    Drag(QPoint(250, 200), QPoint(5, 5), 6, true);
    check("a new mark after undo");
    // The new mark discards what could still be redone: 12 - 3 + 1 + 1 = 11 marks remain, and the
    // two others taken back are gone.
    QVERIFY(!m_ctrl->Redo());
    QCOMPARE(m_ctrl->Annotation().Marks().size(), size_t(11));
    QCOMPARE(m_ctrl->ComposeBitmap() == m_picture, false);

    m_ctrl->SetBitmap(&m_picture);
    // Setting a bitmap, even the same one, clears the history along with the marks.
    QVERIFY(!m_ctrl->Undo());
    QVERIFY(!m_ctrl->Redo());
    QCOMPARE(m_ctrl->ComposeBitmap(), m_picture);
}

void TestPictureCtrl::rightClickShowsThePictureMenu()
{
    m_ctrl->SetBitmap(&m_picture);
    // Local actions are fine here although the control outlives them: a QAction removes itself
    // from its widgets when destroyed.
    QAction undo(QStringLiteral("&Undo")), copy(QStringLiteral("&Copy picture"));
    m_ctrl->addAction(&undo);
    m_ctrl->addAction(&copy);
    QSignalSpy copied(&copy, &QAction::triggered);
    QStringList seen;
    // Has to be set up before the event is sent, since sendEvent() returns only when the menu has
    // closed. The timer fires while the menu is open, notes its entries and picks one, which
    // closes it.
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                seen << a->text();
            QTest::keyClick(menu, Qt::Key_C); // the mnemonic
        }
    });
    // A drag under way ends when the menu takes the mouse.
    QTest::mousePress(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(10, 10));
    QTest::mouseMove(m_ctrl, m_origin + QPoint(40, 40));
    QContextMenuEvent event(QContextMenuEvent::Mouse, m_origin + QPoint(50, 50),
                            m_ctrl->mapToGlobal(m_origin + QPoint(50, 50)));
    QCoreApplication::sendEvent(m_ctrl, &event);
    QVERIFY(event.isAccepted());
    QCOMPARE(seen, (QStringList{"&Undo", "&Copy picture"}));
    QCOMPARE(copied.count(), 1);
    QVERIFY(!m_ctrl->Annotation().IsDrawing());
    // The interrupted drag is finished, not dropped: its stroke stays and can be undone.
    QCOMPARE(m_ctrl->Annotation().Marks().size(), size_t(1));
    QVERIFY(m_ctrl->Annotation().CanUndo());
}

QTEST_MAIN(TestPictureCtrl)
#include "tst_picturectrl.moc"
