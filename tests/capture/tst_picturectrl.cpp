// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The picture area as a widget: mouse input, painting, and what it repaints during a drag.
#include "capture/picturectrl.h"

#include <QPaintEvent>
#include <QTest>

namespace {

const QRgb kRed = qRgb(255, 0, 0);

// Remembers the rectangles it was asked to paint.
class CRecordingPictureCtrl : public CPictureCtrl {
public:
    QRegion m_painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        m_painted += event->region();
        CPictureCtrl::paintEvent(event);
    }
};

} // namespace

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

private:
    CRecordingPictureCtrl* m_ctrl = nullptr;
    QImage m_picture;
    QPoint m_origin; // client (0, 0) in widget coordinates
};

void TestPictureCtrl::init()
{
    m_ctrl = new CRecordingPictureCtrl;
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
    QTest::mouseMove(m_ctrl, m_origin + QPoint(700, -30));
    QTest::mouseMove(m_ctrl, m_origin + QPoint(-20, 500));
    QTest::mouseRelease(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(-20, 500));
    // Moves after the release belong to no drag.
    QTest::mouseMove(m_ctrl, m_origin + QPoint(30, 30));

    const auto& strokes = m_ctrl->Annotation().Marks();
    QCOMPARE(strokes.size(), size_t(1));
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

    const QImage shown = m_ctrl->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint o = m_origin;
    QCOMPARE(shown.pixel(o + QPoint(150, 100)), kRed);
    QCOMPARE(shown.pixel(o + QPoint(570, 100)), kRed); // drawn over the background too
    QCOMPARE(shown.pixel(o + QPoint(150, 300)), qRgb(0, 0, 255));
    QCOMPARE(shown.pixel(o + QPoint(561, 449)), qRgb(0, 0, 255));  // last display pixel
    QVERIFY(shown.pixel(o + QPoint(563, 300)) != qRgb(0, 0, 255)); // right of the picture
}

void TestPictureCtrl::dragRepaintsOnlyTheNewSegment()
{
    m_ctrl->SetBitmap(&m_picture);
    QTest::mousePress(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(100, 100));
    QCoreApplication::processEvents();
    m_ctrl->m_painted = QRegion();
    QTest::mouseMove(m_ctrl, m_origin + QPoint(140, 110));
    QTRY_VERIFY(!m_ctrl->m_painted.isEmpty());
    const QRect segment = QRect(m_origin + QPoint(100, 100), m_origin + QPoint(140, 110));
    QVERIFY(m_ctrl->m_painted.boundingRect().contains(segment));
    QVERIFY(segment.adjusted(-4, -4, 4, 4).contains(m_ctrl->m_painted.boundingRect()));
    QTest::mouseRelease(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(140, 110));
}

void TestPictureCtrl::newBitmapDropsStrokesAndTellsItsSize()
{
    m_ctrl->SetBitmap(&m_picture);
    QCOMPARE(m_ctrl->accessibleName(), QStringLiteral("Picture"));
    QCOMPARE(m_ctrl->accessibleDescription(), QStringLiteral("1280 \u00d7 1024"));
    QTest::mousePress(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(10, 10));
    QTest::mouseMove(m_ctrl, m_origin + QPoint(20, 20));

    // A new picture during the drag: the drag ends with the strokes it belonged to.
    QImage next(300, 200, QImage::Format_RGB32);
    next.fill(qRgb(0, 255, 0));
    m_ctrl->SetBitmap(&next);
    QTest::mouseMove(m_ctrl, m_origin + QPoint(30, 30));
    QTest::mouseRelease(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(30, 30));
    QVERIFY(m_ctrl->Annotation().Marks().empty());
    QCOMPARE(m_ctrl->accessibleDescription(), QStringLiteral("300 \u00d7 200"));

    // The canvas holds its own reference: the caller's copy may go.
    next = QImage();
    QCOMPARE(m_ctrl->ComposeBitmap().pixel(5, 5), qRgb(0, 255, 0));
    const QImage shown = m_ctrl->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.pixel(m_origin + QPoint(25, 25)), qRgb(0, 255, 0));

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
    for (int i = 0; i < 30; ++i)
        drag(QPoint(20 + 17 * i, 30 + 11 * i), QPoint(i % 2 ? 7 : -5, 6), 12, true);
    drag(QPoint(590, 440), QPoint(9, 9), 3, true);   // leaving the control
    drag(QPoint(300, 100), QPoint(4, 9), 20, false); // still being drawn

    // render() places the region's top left corner at the offset given.
    const auto render = [this](const QRect& area) {
        QImage image(m_ctrl->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        m_ctrl->render(&image, area.topLeft(), QRegion(area), QWidget::DrawChildren);
        return image;
    };
    const QImage full = render(m_ctrl->rect());
    for (const QRect& area : {QRect(m_origin + QPoint(290, 95), QSize(20, 30)),
                              QRect(m_origin + QPoint(100, 100), QSize(64, 64)),
                              QRect(m_origin + QPoint(585, 430), QSize(40, 40)),
                              QRect(m_origin + QPoint(0, 0), QSize(300, 5))}) {
        const QImage part = render(area);
        const QRect inside = area & m_ctrl->contentsRect();
        QCOMPARE(part.copy(inside), full.copy(inside));
    }
    QTest::mouseRelease(m_ctrl, Qt::LeftButton, {}, m_origin + QPoint(380, 280));
}

QTEST_MAIN(TestPictureCtrl)
#include "tst_picturectrl.moc"
