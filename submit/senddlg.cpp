// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "submit/senddlg.h"

#include "ui/localtext.h"
#include "ui/messagebox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QValidator>

using namespace res::send_dialog;

qsizetype CSendDlg::CharacterCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    return count;
}

namespace {

// The edit's length limit in those characters. What goes beyond it is cut from what was just
// typed or pasted, the characters before the cursor, as a length limit does.
class CCharacterLimit : public QValidator {
public:
    CCharacterLimit(qsizetype limit, QObject* parent) : QValidator(parent), m_limit(limit) {}

    State validate(QString& input, int& pos) const override
    {
        for (qsizetype excess = CSendDlg::CharacterCount(input) - m_limit; excess > 0; --excess) {
            if (pos <= 0)
                return Invalid;
            const int n =
                pos >= 2 && input[pos - 1].isLowSurrogate() && input[pos - 2].isHighSurrogate() ? 2
                                                                                                : 1;
            input.remove(pos - n, n);
            pos -= n;
        }
        return Acceptable;
    }

private:
    qsizetype m_limit;
};

} // namespace

CSendDlg::CSendDlg(QWidget* owner, std::string shortDescription, std::string comment)
    : QDialog(owner), m_strShortDescription(std::move(shortDescription)),
      m_strComment(std::move(comment))
{
    m_layout.Build(*this, res::IDD_SEND_DIALOG);
    m_editShortDescription = m_layout.Item<QLineEdit>(IDC_SHORT_DESCRIPTION);
    m_editComment = m_layout.Item<QPlainTextEdit>(IDC_COMMENT);
    m_editShortDescription->setAccessibleName(QStringLiteral("Short Description:"));
    m_editComment->setAccessibleName(QStringLiteral("Comment:"));
    m_editComment->installEventFilter(this);

    connect(m_layout.Item<QPushButton>(res::IDOK), &QPushButton::clicked, this, &CSendDlg::accept);
    connect(m_layout.Item<QPushButton>(res::IDCANCEL), &QPushButton::clicked, this,
            &QDialog::reject);

    DoDataExchange(false);
    m_layout.GetDlgItem(res::IDOK)->setFocus();
}

bool CSendDlg::DoDataExchange(bool bSaveAndValidate)
{
    if (!bSaveAndValidate) {
        if (!m_editShortDescription->validator())
            m_editShortDescription->setValidator(
                new CCharacterLimit(kMaxShortDescription, m_editShortDescription));
        m_editShortDescription->setText(FromLocal8(m_strShortDescription));
        m_editComment->setPlainText(FromCrLf(m_strComment));
        return true;
    }
    const QString shortDescription = m_editShortDescription->text();
    // Counted as the edit counts, not as UTF-16 units or bytes.
    if (CharacterCount(shortDescription) > kMaxShortDescription) {
        AfxMessageBox("Please enter no more than 80 characters.");
        m_editShortDescription->setFocus();
        m_editShortDescription->selectAll();
        return false;
    }
    m_strShortDescription = ToLocal8(shortDescription);
    m_strComment = ToCrLf(m_editComment->toPlainText());
    return true;
}

void CSendDlg::accept()
{
    if (DoDataExchange(true))
        QDialog::accept();
}

bool CSendDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editComment && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter sends, as in every single-line field; Ctrl+Enter breaks the line.
            if (key->modifiers() & Qt::ControlModifier)
                m_editComment->insertPlainText(QStringLiteral("\n"));
            else
                accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
