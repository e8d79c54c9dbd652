// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "app/outboxdlg.h"

#include "ui/localtext.h"
#include "ui/messagebox.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr QSize kThumbnail(96, 72);

QIcon Thumbnail(const std::string& path)
{
    QImageReader reader(QFile::decodeName(QByteArray::fromStdString(path)));
    // Decoded at the thumbnail's size: a full-screen JPEG is scaled down while it is read.
    const QSize size = reader.size();
    if (size.isValid())
        reader.setScaledSize(size.scaled(kThumbnail, Qt::KeepAspectRatio));
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    if (pixmap.isNull()) {
        pixmap = QPixmap(kThumbnail);
        pixmap.fill(Qt::lightGray);
    }
    return QIcon(pixmap);
}

QString Made(const std::string& made)
{
    const QDateTime when = QDateTime::fromString(QString::fromStdString(made), Qt::ISODate);
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                          : FromLocal8(made);
}

std::string Quoted(const OutboxReport& report)
{
    return "\"" + report.shortDescription + "\"";
}

} // namespace

std::string OutboxReportState(const OutboxReport& report)
{
    if (report.attempts.empty())
        return "Not sent yet.";
    const std::string last = "Last send: " + report.LastFailure();
    return report.MayHaveBeenFiled() ? "May already have been filed. " + last : last;
}

COutboxDlg::COutboxDlg(COutbox& outbox, std::function<bool(const std::string&, bool)> send,
                       QWidget* parent)
    : QDialog(parent), m_outbox(outbox), m_send(std::move(send))
{
    setWindowTitle(tr("Waiting reports"));
    auto* layout = new QVBoxLayout(this);
    auto* note = new QLabel(tr("These reports have not reached the server yet. They are kept until "
                               "the server takes them."),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_list = new QListWidget(this);
    m_list->setAccessibleName(tr("Waiting reports"));
    m_list->setIconSize(kThumbnail);
    m_list->setWordWrap(true);
    m_list->setMinimumSize(520, 260);
    layout->addWidget(m_list);

    auto* buttons = new QHBoxLayout;
    m_btnSend = new QPushButton(tr("&Send"), this);
    m_btnSendAll = new QPushButton(tr("Send &all"), this);
    m_btnOpen = new QPushButton(tr("&Open picture"), this);
    m_btnDiscard = new QPushButton(tr("&Discard"), this);
    m_btnClose = new QPushButton(tr("Close"), this);
    for (QPushButton* b : {m_btnSend, m_btnSendAll, m_btnOpen, m_btnDiscard})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(m_btnClose);
    layout->addLayout(buttons);
    m_btnSend->setDefault(true);

    connect(m_btnSend, &QPushButton::clicked, this, &COutboxDlg::OnSend);
    connect(m_btnSendAll, &QPushButton::clicked, this, &COutboxDlg::OnSendAll);
    connect(m_btnOpen, &QPushButton::clicked, this, &COutboxDlg::OnOpenPicture);
    connect(m_btnDiscard, &QPushButton::clicked, this, &COutboxDlg::OnDiscard);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::currentRowChanged, this, &COutboxDlg::UpdateButtons);
    Refresh();
}

bool COutboxDlg::Refresh()
{
    const std::string current = Selected() ? Selected()->id : std::string();
    m_reports = m_outbox.List();
    m_list->clear();
    int row = 0;
    for (size_t i = 0; i < m_reports.size(); ++i) {
        const OutboxReport& r = m_reports[i];
        const QString summary =
            r.shortDescription.empty() ? tr("(no summary)") : FromLocal8(r.shortDescription);
        auto* item = new QListWidgetItem(Thumbnail(m_outbox.PicturePath(r.id)),
                                         summary + "\n" + tr("Made %1").arg(Made(r.made)) + "\n" +
                                             FromLocal8(OutboxReportState(r)),
                                         m_list);
        item->setData(Qt::UserRole, QString::fromStdString(r.id));
        if (r.id == current)
            row = int(i);
    }
    if (!m_reports.empty())
        m_list->setCurrentRow(row);
    UpdateButtons();
    return !m_reports.empty();
}

const OutboxReport* COutboxDlg::Selected() const
{
    const int row = m_list ? m_list->currentRow() : -1;
    return row >= 0 && size_t(row) < m_reports.size() ? &m_reports[size_t(row)] : nullptr;
}

void COutboxDlg::UpdateButtons()
{
    const bool one = Selected() != nullptr;
    m_btnSend->setEnabled(one);
    m_btnOpen->setEnabled(one);
    m_btnDiscard->setEnabled(one);
    m_btnSendAll->setEnabled(!m_reports.empty());
}

void COutboxDlg::SetBusy(bool busy)
{
    for (QPushButton* b : {m_btnSend, m_btnSendAll, m_btnOpen, m_btnDiscard, m_btnClose})
        b->setEnabled(!busy);
    if (!busy)
        UpdateButtons();
}

bool COutboxDlg::SendOne(const OutboxReport& report)
{
    const auto ask = [&] {
        return AfxMessageBoxAsk("The report " + Quoted(report) +
                                    " may already have been filed: its whole request went out and "
                                    "no reply came. Sending it again may file it twice.\n\nSend it "
                                    "again?",
                                "Send again", "Cancel");
    };
    SetBusy(true);
    // Judged once held, not from the list: one that another program is sending looks like a
    // send that did not end, and another program may have sent it since the list was read.
    const bool sent = m_send(report.id, false) || (ask() && m_send(report.id, true));
    SetBusy(false);
    return sent;
}

void COutboxDlg::OnSend()
{
    const OutboxReport* report = Selected();
    if (!report)
        return;
    const OutboxReport chosen = *report;
    SendOne(chosen);
    if (!Refresh())
        accept();
}

void COutboxDlg::OnSendAll()
{
    const std::vector<OutboxReport> all = m_reports;
    for (const OutboxReport& report : all)
        SendOne(report);
    if (!Refresh())
        accept();
}

void COutboxDlg::OnOpenPicture()
{
    const OutboxReport* report = Selected();
    if (!report)
        return;
    const std::string path = m_outbox.PicturePath(report->id);
    if (!QDesktopServices::openUrl(
            QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path)))))
        AfxMessageBox("No program to show the picture was found. It is " + path);
}

void COutboxDlg::OnDiscard()
{
    const OutboxReport* report = Selected();
    if (!report)
        return;
    const OutboxReport chosen = *report;
    if (!AfxMessageBoxAsk("Discard the report " + Quoted(chosen) +
                              "? It is never sent, and its picture and texts are deleted.",
                          "Discard", "Cancel"))
        return;
    COutboxLock lock;
    std::string why;
    const COutbox::LockResult locked = m_outbox.Lock(chosen.id, lock, &why);
    if (locked == COutbox::LockResult::Busy)
        AfxMessageBox("The report " + Quoted(chosen) +
                      " is being sent by another orvicap right now; it was not discarded.");
    else if (locked == COutbox::LockResult::Locked &&
             !m_outbox.Remove(lock, COutbox::Removal::Discarded, &why))
        AfxMessageBox("The report " + Quoted(chosen) + " could not be discarded: " + why + ".");
    if (!Refresh())
        accept();
}
