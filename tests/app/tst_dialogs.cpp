// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The dialogs as the templates lay them out: every control where its dialog
// units say, every text whole, the tab order, the default button.

#include "app/aboutdlg.h"
#include "app/orvicapdlg.h"
#include "ui/dialogbuilder.h"
#include "ui/resources.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// Room the widget's style gives its text, in pixels.
int TextRoom(QWidget* w)
{
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        const QRect r = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        return r.width();
    }
    if (auto* c = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(c);
        return c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c).width();
    }
    return w->contentsRect().width();
}

QString Visible(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void textsFitTheirControls_data();
    void textsFitTheirControls();
    void mainDialogInitialState();
    void mainDialogTabOrder();
    void enterPressesStart();
    void aboutBoxAndIcon();
    void windowMenuAbout();
    void sendWithoutPictureExplainsItself();
};

void TestDialogs::textsFitTheirControls_data()
{
    QTest::addColumn<int>("templateId");
    QTest::newRow("about box") << res::IDD_ABOUTBOX;
    QTest::newRow("main dialog") << res::IDD_ORVICAP_DIALOG;
    QTest::newRow("send bug") << res::IDD_SEND_DIALOG;
    QTest::newRow("configure") << res::IDD_CONFIG_DIALOG;
}

void TestDialogs::textsFitTheirControls()
{
    QFETCH(int, templateId);
    QDialog dlg;
    CDialogLayout layout;
    QVERIFY(layout.Build(dlg, templateId));
    const res::DialogTemplate* t = res::FindDialog(templateId);
    QCOMPARE(dlg.size(), layout.MapDialogRect(QRect(0, 0, t->w, t->h)).size());
    QCOMPARE(dlg.windowTitle(), QString::fromLatin1(t->caption));

    const auto& children = layout.Controls();
    QCOMPARE(children.size(), t->controls.size());
    QCOMPARE(dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(),
             qsizetype(children.size()));
    for (size_t i = 0; i < children.size(); ++i) {
        const res::ControlTemplate& c = t->controls[i];
        QWidget* w = children[i];
        const QString what = QStringLiteral("control %1 \"%2\"").arg(i).arg(c.text);
        if (c.kind != res::Kind::Icon)
            QVERIFY2(w->geometry() == layout.MapDialogRect(QRect(c.x, c.y, c.w, c.h)),
                     qPrintable(what));
        QVERIFY2(dlg.rect().contains(w->geometry()), qPrintable(what + " inside the dialog"));
        const QFontMetrics fm(w->font());
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            QCOMPARE(label->text(), QString::fromLatin1(c.text));
            if (label->wordWrap())
                QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
                         qPrintable(what + " wraps within its height"));
            else
                QVERIFY2(fm.horizontalAdvance(label->text()) <= label->width() &&
                             fm.height() <= label->height() + 2,
                         qPrintable(what + " fits"));
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            QCOMPARE(b->text(), QString::fromLatin1(c.text));
            QVERIFY2(fm.horizontalAdvance(Visible(b->text())) <= TextRoom(b),
                     qPrintable(what + " fits"));
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            QVERIFY2(fm.horizontalAdvance(g->title()) <= g->width(), qPrintable(what + " fits"));
        }
    }
}

void TestDialogs::mainDialogInitialState()
{
    CCaptureDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Velmira Screen Capture"));
    auto* start = dlg.findChild<QPushButton*>();
    QVERIFY(start);
    QCOMPARE(start->text(), QStringLiteral("Start"));
    QVERIFY(start->isDefault());
    QTRY_VERIFY(start->hasFocus());
    for (auto* b : dlg.findChildren<QPushButton*>())
        QCOMPARE(b->isEnabled(), b->text() != QLatin1String("Send..."));
    // The status line is the only empty label.
    int emptyLabels = 0;
    for (auto* l : dlg.findChildren<QLabel*>())
        emptyLabels += l->text().isEmpty();
    QCOMPARE(emptyLabels, 1);
    QVERIFY(!dlg.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    QVERIFY(!dlg.windowIcon().isNull());
}

void TestDialogs::mainDialogTabOrder()
{
    CCaptureDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Creation order; "Send..." is disabled until the first capture.
    const QStringList expected{"Start", "Exit", "Configure...", "Entire Screen", "Start"};
    QStringList seen;
    QTRY_VERIFY(QApplication::focusWidget());
    seen << qobject_cast<QPushButton*>(QApplication::focusWidget())->text();
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget());
        seen << (b ? b->text() : QStringLiteral("(not a button)"));
    }
    QCOMPARE(seen, expected);
}

void TestDialogs::enterPressesStart()
{
    CCaptureDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QPushButton* start = nullptr;
    for (auto* b : dlg.findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Start"))
            start = b;
    QVERIFY(start);
    // Don't let the press capture anything: only that Enter reaches "Start".
    start->disconnect();
    QSignalSpy clicked(start, &QPushButton::clicked);
    QTest::keyClick(&dlg, Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
}

void TestDialogs::aboutBoxAndIcon()
{
    const QImage icon = res::LoadIcon(res::IDI_MAINFRAME);
    QCOMPARE(icon.size(), QSize(32, 32));
    // Drawn with transparency: clear in the corner, opaque on the camera.
    QCOMPARE(icon.format(), QImage::Format_ARGB32);
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(16, 18)), 255);
    QCOMPARE(res::LoadString(res::IDS_ABOUTBOX), std::string("&About Quorvant Screen Capture"));
    QCOMPARE(std::string(res::Version().fileVersion), std::string("1.0.0.1"));

    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QStringLiteral("About Velmira Screen Capture"));
    auto* ok = about.findChild<QPushButton*>();
    QVERIFY(ok && ok->isDefault());
    QStringList texts;
    for (auto* l : about.findChildren<QLabel*>())
        if (!l->text().isEmpty())
            texts << l->text();
    QCOMPARE(texts, QStringList{"Velmira Screen Capture 1.2"});
}

void TestDialogs::windowMenuAbout()
{
    CCaptureDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Any command whose upper bits name the About item opens the About box.
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        opened = about && about->windowTitle() == QLatin1String("About Velmira Screen Capture");
        if (about)
            about->accept();
    });
    dlg.OnSysCommand(CCaptureDlg::SC_ABOUT | 0x3);
    QVERIFY(opened);
    QVERIFY(dlg.isVisible());
}

void TestDialogs::sendWithoutPictureExplainsItself()
{
    CCaptureDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QStringList shown;
    // Answers whatever opens; the timer goes with the test.
    QTimer answer;
    answer.setInterval(50);
    connect(&answer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            shown << box->text();
            box->accept();
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            shown << other->windowTitle();
            other->reject();
        }
    });
    answer.start();
    dlg.OnSend();
    // Neither the Settings nor the Send Bug dialog come: nothing could be sent.
    QCOMPARE(shown,
             QStringList{"There is no picture to send. Capture a window or the screen first."});
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
