// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include "ui/dialogbuilder.h"

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;

// Asks for the two texts of a report. Both start as given: empty, or the texts of a report that
// did not reach the server.
class CSendDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSendDlg(QWidget* owner = nullptr, std::string shortDescription = {},
                      std::string comment = {}, bool addDetails = false);

    std::string m_strShortDescription;
    std::string m_strComment; // lines separated by CR LF, as typed
    // Whether the system's details go with the report ("Add system details"), and where they
    // come from: asked once, when first shown or sent, so that what is shown is what is sent.
    bool m_bAddDetails = false;
    std::function<std::string()> m_systemDetails;

    // The comment the report carries: as typed, with the details when they are chosen.
    std::string ReportComment();
    // The details' lines (CR LF ends), asked for on first use.
    const std::string& SystemDetails();

    // In characters as the user sees them (code points), in the edit and in the check alike.
    static constexpr int kMaxShortDescription = 80;
    // Characters as the user counts them: code points, so that an emoji, two UTF-16 units, is
    // one. The short description's limit counts these.
    static qsizetype CharacterCount(QStringView text);
    // The comment's limit in bytes as the report carries it: 8-bit text with CR LF line ends.
    // Enough for any description and a long log excerpt; the edit and the report stay small.
    static constexpr int kMaxComment = 1 << 20;
    // The comment's size as the report carries it, from an edit's text (LF line ends).
    static qsizetype CommentSize(const QString& text);

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Copies members into the controls, or the controls into the members
    // with the length check; false when the check fails.
    bool DoDataExchange(bool bSaveAndValidate);
    // The read-only window with exactly the lines that are added.
    void OnShowDetails();

    CDialogLayout m_layout;
    QLineEdit* m_editShortDescription = nullptr;
    QPlainTextEdit* m_editComment = nullptr;
    QCheckBox* m_chkAddDetails = nullptr;
    std::optional<std::string> m_strSystemDetails;
};
