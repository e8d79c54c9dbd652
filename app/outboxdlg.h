// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include "submit/outbox.h"

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

// The reports waiting in the outbox, offered again: each with its picture, summary, when it was
// made and how its last send ended, or why it cannot be read; Send, Send all, Open picture and
// Discard. Close is the default button: no key sends a report the user has not chosen.
class COutboxDlg : public QDialog {
    Q_OBJECT
public:
    // send sends one waiting report and shows how it ended; it asks nothing itself. Unless
    // evenIfFiled, it sends no report the server may have already, and says false.
    COutboxDlg(COutbox& outbox, std::function<bool(const std::string& id, bool evenIfFiled)> send,
               QWidget* parent = nullptr);

    // Reads the outbox again; false when nothing waits any more (the window then says so).
    bool Refresh();

private:
    void OnSend();
    void OnSendAll();
    void OnOpenPicture();
    void OnDiscard();
    void UpdateButtons();
    const OutboxReport* Selected() const;
    // Sends one report, asking first when the server may have it already; false when the user
    // chose not to.
    bool SendOne(const OutboxReport& report);
    void SetBusy(bool busy);

    COutbox& m_outbox;
    std::function<bool(const std::string&, bool)> m_send;
    std::vector<OutboxReport> m_reports;
    QLabel* m_note = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_btnSend = nullptr;
    QPushButton* m_btnSendAll = nullptr;
    QPushButton* m_btnOpen = nullptr;
    QPushButton* m_btnDiscard = nullptr;
    QPushButton* m_btnClose = nullptr;
};

// What the outbox window shows of a report's last send.
std::string OutboxReportState(const OutboxReport& report);
// "2 reports are waiting to be sent."; empty when none is.
std::string WaitingReportsNote(size_t count);
// Outside text (a summary, a server's words) shown within the program's own lines: one line, its
// control characters as visible escapes (\n, \x1b), its bidirectional embeddings, overrides and
// isolates as \u202e and the like, the whole in an isolate (FSI ... PDI), so that it can neither
// break a line nor reorder the text around it.
QString ShownOnOneLine(const QString& text);
