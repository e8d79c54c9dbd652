// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// The Send Bug dialog driven with keys: the 80-letter short description and
// its check on "Send Bug", Enter and Ctrl+Enter, and every way out.

#include "submit/senddlg.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const QString kTooLong = QStringLiteral("Please enter no more than 80 characters.");

// What the dialog is made of, found as a person finds it: by kind and label.
struct SendDlgParts {
    explicit SendDlgParts(CSendDlg& dlg)
        : shortDescription(dlg.findChild<QLineEdit*>()), comment(dlg.findChild<QPlainTextEdit*>())
    {
        for (auto* b : dlg.findChildren<QPushButton*>()) {
            if (b->text() == QLatin1String("Send Bug"))
                sendBug = b;
            else if (b->text() == QLatin1String("Cancel"))
                cancel = b;
        }
    }
    bool complete() const { return shortDescription && comment && sendBug && cancel; }

    QLineEdit* shortDescription;
    QPlainTextEdit* comment;
    QPushButton* sendBug = nullptr;
    QPushButton* cancel = nullptr;
};

// Key presses carrying any character, also those QTest::keyClicks cannot map, one key per
// code point (an emoji is one key, not two halves), sent where the keyboard focus is.
void TypeText(const QString& text)
{
    for (uint cp : text.toUcs4()) {
        const char32_t c = cp;
        const QString ch = QString::fromUcs4(&c, 1);
        QWidget* target = QApplication::focusWidget();
        QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, ch, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, target, Qt::Key_unknown, ch, Qt::NoModifier);
    }
}

void Paste(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
}

const QString kEmoji = QStringLiteral("\U0001F600");
const QString kHebrewWithEmoji =
    QStringLiteral("\u05E9\u05DC\u05D5\u05DD \U0001F600 \u05E2\u05D5\u05DC\u05DD");

void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

bool FocusOn(QWidget* w)
{
    w->setFocus(Qt::OtherFocusReason);
    return QTest::qWaitFor([w] { return QApplication::focusWidget() == w; }, 2000);
}

// Shows the dialog as the send flow does and waits until it takes keys.
bool Open(CSendDlg& dlg)
{
    dlg.open();
    return QTest::qWaitForWindowActive(&dlg);
}

// Answers every message box that opens while it lives, as a person would with OK, and keeps
// what they said.
class MessageBoxWatch {
public:
    MessageBoxWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            allModal = allModal && box->isModal();
            box->accept();
        });
        m_timer.start();
    }

    QStringList texts;
    bool allModal = true;

private:
    QTimer m_timer;
};

std::string Local(const QString& s)
{
    return s.toLocal8Bit().toStdString();
}

} // namespace

class TestSendDlg : public QObject {
    Q_OBJECT
private slots:
    void opensEmptyWithFocusOnSendBug();
    void shortDescriptionTakesEightyLetters_data();
    void shortDescriptionTakesEightyLetters();
    void pasteInTheMiddleKeepsWhatFollows();
    void checkOnSendBug_data();
    void checkOnSendBug();
    void enterSends_data();
    void enterSends();
    void ctrlEnterBreaksTheCommentLine();
    void waysOut_data();
    void waysOut();
};

void TestSendDlg::opensEmptyWithFocusOnSendBug()
{
    // What was typed for one report is never offered for the next.
    for (int opening = 1; opening <= 2; ++opening) {
        CSendDlg dlg;
        SendDlgParts parts(dlg);
        QVERIFY(parts.complete());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Send Bug"));
        QVERIFY(Open(dlg));
        QCOMPARE(parts.shortDescription->text(), QString());
        QCOMPARE(parts.comment->toPlainText(), QString());
        QVERIFY(parts.sendBug->isDefault());
        QCOMPARE(QApplication::focusWidget(), parts.sendBug);

        QVERIFY(FocusOn(parts.shortDescription));
        TypeText(QStringLiteral("typed at opening %1").arg(opening));
        QVERIFY(FocusOn(parts.comment));
        TypeText(QStringLiteral("comment %1").arg(opening));
        parts.sendBug->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.m_strShortDescription,
                 Local(QStringLiteral("typed at opening %1").arg(opening)));
    }
}

void TestSendDlg::shortDescriptionTakesEightyLetters_data()
{
    QTest::addColumn<QString>("letter");
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("paste");
    QTest::newRow("ASCII, exactly 80") << "a" << 80 << 80 << false;
    QTest::newRow("ASCII, the 81st refused") << "a" << 81 << 80 << false;
    // Characters, not bytes: each of these is two bytes in UTF-8.
    QTest::newRow("80 x e-acute, 160 bytes") << QStringLiteral("\u00e9") << 80 << 80 << false;
    QTest::newRow("e-acute, the 81st refused") << QStringLiteral("\u00e9") << 90 << 80 << false;
    // Nor UTF-16 units: an emoji is two of them.
    QTest::newRow("50 pasted emoji, all kept") << kEmoji << 50 << 50 << true;
    QTest::newRow("80 emoji typed") << kEmoji << 80 << 80 << false;
    QTest::newRow("the 81st emoji refused") << kEmoji << 81 << 80 << false;
    QTest::newRow("100 pasted emoji cut to 80, no half emoji") << kEmoji << 100 << 80 << true;
    QTest::newRow("120 pasted letters cut to 80") << "z" << 120 << 80 << true;
    QTest::newRow("Hebrew with emoji, 8 x 11 pasted") << kHebrewWithEmoji << 8 << 80 << true;
}

void TestSendDlg::shortDescriptionTakesEightyLetters()
{
    QFETCH(QString, letter);
    QFETCH(int, typed);
    QFETCH(int, kept);
    QFETCH(bool, paste);
    CSendDlg dlg;
    SendDlgParts parts(dlg);
    QVERIFY(Open(dlg));
    QVERIFY(FocusOn(parts.shortDescription));
    if (paste)
        Paste(letter.repeated(typed));
    else
        TypeText(letter.repeated(typed));
    // The first characters, as many as are kept.
    const QList<uint> all = letter.repeated(typed).toUcs4();
    const QString expected =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(all.constData()), kept);
    QCOMPARE(parts.shortDescription->text(), expected);

    parts.sendBug->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.m_strShortDescription, Local(expected));
}

// What is cut is the end of the paste, not the text after the cursor.
void TestSendDlg::pasteInTheMiddleKeepsWhatFollows()
{
    CSendDlg dlg;
    SendDlgParts parts(dlg);
    QVERIFY(Open(dlg));
    QVERIFY(FocusOn(parts.shortDescription));
    TypeText(QString(78, QLatin1Char('a')));
    parts.shortDescription->setCursorPosition(1);
    Paste(kEmoji + kEmoji + kEmoji);
    QCOMPARE(parts.shortDescription->text(),
             QLatin1Char('a') + kEmoji + kEmoji + QString(77, QLatin1Char('a')));
    QCOMPARE(parts.shortDescription->cursorPosition(), 5);
}

void TestSendDlg::checkOnSendBug_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::newRow("81 ASCII letters") << QString(81, QLatin1Char('x')) << true;
    QTest::newRow("81 x e-acute") << QStringLiteral("\u00e9").repeated(81) << true;
    QTest::newRow("80 x e-acute passes: letters are counted, not bytes")
        << QStringLiteral("\u00e9").repeated(80) << false;
    QTest::newRow("80 letters and a space")
        << QString(80, QLatin1Char('y')) + QLatin1Char(' ') << true;
    QTest::newRow("81 emoji") << kEmoji.repeated(81) << true;
    QTest::newRow("80 emoji pass: 160 UTF-16 units") << kEmoji.repeated(80) << false;
}

void TestSendDlg::checkOnSendBug()
{
    QFETCH(QString, text);
    QFETCH(bool, refused);
    CSendDlg dlg;
    SendDlgParts parts(dlg);
    QVERIFY(Open(dlg));
    // The edit's own limit stops what is typed, pasted or set; past it, the check still counts
    // the same way.
    parts.shortDescription->setValidator(nullptr);
    parts.shortDescription->setText(text);
    parts.shortDescription->deselect();
    parts.comment->setPlainText(QStringLiteral("not read when the check fails"));
    QVERIFY(FocusOn(parts.comment));

    MessageBoxWatch box;
    parts.sendBug->click();

    if (!refused) {
        QCOMPARE(box.texts, QStringList());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.m_strShortDescription, Local(text));
        return;
    }
    QCOMPARE(box.texts, QStringList{kTooLong});
    QVERIFY(box.allModal);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), 0);
    // The focus is set while the box still has it: it lands once the dialog is active again.
    QCOMPARE(dlg.focusWidget(), parts.shortDescription);
    dlg.activateWindow();
    QTRY_COMPARE(QApplication::focusWidget(), parts.shortDescription);
    QCOMPARE(parts.shortDescription->selectedText(), text);
    QCOMPARE(dlg.m_strShortDescription, std::string());
    QCOMPARE(dlg.m_strComment, std::string());

    // Shortened, it goes through.
    TypeText(QStringLiteral("short"));
    parts.sendBug->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.m_strShortDescription, std::string("short"));
    QCOMPARE(dlg.m_strComment, std::string("not read when the check fails"));
}

void TestSendDlg::enterSends_data()
{
    QTest::addColumn<bool>("inComment");
    QTest::addColumn<int>("key");
    QTest::newRow("Return in the short description") << false << int(Qt::Key_Return);
    QTest::newRow("keypad Enter in the short description") << false << int(Qt::Key_Enter);
    QTest::newRow("Return in the comment") << true << int(Qt::Key_Return);
    QTest::newRow("keypad Enter in the comment") << true << int(Qt::Key_Enter);
}

void TestSendDlg::enterSends()
{
    QFETCH(bool, inComment);
    QFETCH(int, key);
    CSendDlg dlg;
    SendDlgParts parts(dlg);
    QVERIFY(Open(dlg));
    QVERIFY(FocusOn(parts.shortDescription));
    TypeText(QStringLiteral("Crash & burn = 1+1 \u00e9"));
    QVERIFY(FocusOn(parts.comment));
    TypeText(QStringLiteral("typed so far"));
    QVERIFY(FocusOn(inComment ? static_cast<QWidget*>(parts.comment)
                              : static_cast<QWidget*>(parts.shortDescription)));

    const Qt::KeyboardModifiers modifiers =
        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    Key(Qt::Key(key), modifiers);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.m_strShortDescription, Local(QStringLiteral("Crash & burn = 1+1 \u00e9")));
    QCOMPARE(dlg.m_strComment, std::string("typed so far"));
}

void TestSendDlg::ctrlEnterBreaksTheCommentLine()
{
    CSendDlg dlg;
    SendDlgParts parts(dlg);
    QVERIFY(Open(dlg));
    QVERIFY(FocusOn(parts.comment));
    TypeText(QStringLiteral("first line"));
    Key(Qt::Key_Return, Qt::ControlModifier);
    TypeText(QStringLiteral("second l\u00e9ne"));
    Key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    Key(Qt::Key_Return, Qt::ControlModifier);
    TypeText(QStringLiteral("fourth"));
    QVERIFY(dlg.isVisible());
    QCOMPARE(parts.comment->toPlainText(),
             QStringLiteral("first line\nsecond l\u00e9ne\n\nfourth"));

    parts.sendBug->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.m_strComment,
             Local(QStringLiteral("first line\r\nsecond l\u00e9ne\r\n\r\nfourth")));
    QCOMPARE(dlg.m_strShortDescription, std::string());
}

void TestSendDlg::waysOut_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("result");
    QTest::newRow("Send Bug with both fields empty") << "send bug" << int(QDialog::Accepted);
    QTest::newRow("Cancel") << "cancel" << int(QDialog::Rejected);
    QTest::newRow("Escape in the short description") << "escape short" << int(QDialog::Rejected);
    QTest::newRow("Escape in the comment") << "escape comment" << int(QDialog::Rejected);
    QTest::newRow("close box") << "close" << int(QDialog::Rejected);
}

void TestSendDlg::waysOut()
{
    QFETCH(QString, way);
    QFETCH(int, result);
    CSendDlg dlg;
    SendDlgParts parts(dlg);
    int finished = -1;
    connect(&dlg, &QDialog::finished, this, [&](int r) { finished = r; });
    QVERIFY(Open(dlg));
    if (way.startsWith(QLatin1String("escape"))) {
        QVERIFY(FocusOn(parts.shortDescription));
        TypeText(QStringLiteral("never read"));
        QVERIFY(FocusOn(parts.comment));
        TypeText(QStringLiteral("never read either"));
        QVERIFY(FocusOn(way.endsWith(QLatin1String("short"))
                            ? static_cast<QWidget*>(parts.shortDescription)
                            : static_cast<QWidget*>(parts.comment)));
        Key(Qt::Key_Escape);
    } else if (way == QLatin1String("cancel")) {
        parts.cancel->click();
    } else if (way == QLatin1String("close")) {
        QVERIFY(dlg.close());
    } else {
        parts.sendBug->click();
    }
    QCOMPARE(finished, result);
    QCOMPARE(dlg.result(), result);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.m_strShortDescription, std::string());
    QCOMPARE(dlg.m_strComment, std::string());
}

QTEST_MAIN(TestSendDlg)
#include "tst_senddlg.moc"
