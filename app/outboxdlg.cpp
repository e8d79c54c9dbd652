// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "app/outboxdlg.h"

#include "ui/localtext.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QCache>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr QSize kThumbnail(96, 72);
// Thumbnails kept for rows scrolled out of view: a few screenfuls.
constexpr int kThumbnailsKept = 256;
constexpr int kIdRole = Qt::UserRole;

QPixmap Thumbnail(const std::string& path)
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
    return pixmap;
}

// Gives each row its thumbnail when the row is painted: thousands of reports list at once, and
// only the rows in view are decoded. Sizes are known without the picture.
class CThumbnailDelegate : public QStyledItemDelegate {
public:
    CThumbnailDelegate(const COutbox& outbox, QObject* parent)
        : QStyledItemDelegate(parent), m_outbox(outbox)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString id = index.data(kIdRole).toString();
        if (!m_thumbnails.contains(id))
            m_thumbnails.insert(id, new QPixmap(Thumbnail(m_outbox.PicturePath(id.toStdString()))));
        opt.icon = QIcon(*m_thumbnails.object(id));
        const QWidget* widget = opt.widget;
        (widget ? widget->style() : QApplication::style())
            ->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->features |= QStyleOptionViewItem::HasDecoration;
        option->decorationSize = kThumbnail;
    }

private:
    const COutbox& m_outbox;
    mutable QCache<QString, QPixmap> m_thumbnails{kThumbnailsKept};
};

QString Made(const std::string& made)
{
    const QDateTime when = QDateTime::fromString(QString::fromStdString(made), Qt::ISODate);
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                          : ShownOnOneLine(FromLocal8(made));
}

// The report as the window's questions name it: its summary, or its id when it cannot be read.
std::string Named(const OutboxReport& report)
{
    if (!report.unreadable.empty())
        return report.id;
    return "\"" + ToLocal8(ShownOnOneLine(FromLocal8(report.shortDescription))) + "\"";
}

} // namespace

QString ShownOnOneLine(const QString& text)
{
    QString shown;
    shown.reserve(text.size() + 2);
    shown += QChar(0x2068); // FIRST STRONG ISOLATE
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool bidiControl = (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
        if (u == '\n')
            shown += QLatin1String("\\n");
        else if (u == '\r')
            shown += QLatin1String("\\r");
        else if (u == '\t')
            shown += QLatin1String("\\t");
        else if (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 || bidiControl)
            shown += u < 0x100 ? QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'))
                               : QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    shown += QChar(0x2069); // POP DIRECTIONAL ISOLATE
    return shown;
}

std::string WaitingReportsNote(size_t count)
{
    if (count == 0)
        return {};
    return count == 1 ? "1 report is waiting to be sent."
                      : std::to_string(count) + " reports are waiting to be sent.";
}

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
    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    layout->addWidget(m_note);
    m_list = new QListWidget(this);
    m_list->setAccessibleName(tr("Waiting reports"));
    m_list->setIconSize(kThumbnail);
    m_list->setWordWrap(true);
    m_list->setMinimumSize(520, 260);
    m_list->setItemDelegate(new CThumbnailDelegate(m_outbox, m_list));
    layout->addWidget(m_list);

    auto* buttons = new QHBoxLayout;
    m_btnSend = new QPushButton(tr("&Send"), this);
    m_btnSendAll = new QPushButton(tr("Send &all"), this);
    m_btnOpen = new QPushButton(tr("&Open picture"), this);
    m_btnDiscard = new QPushButton(tr("&Discard"), this);
    m_btnClose = new QPushButton(tr("Close"), this);
    // Enter closes the window wherever the focus is: a report goes only when its button is
    // pressed.
    for (QPushButton* b : {m_btnSend, m_btnSendAll, m_btnOpen, m_btnDiscard}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    buttons->addWidget(m_btnClose);
    layout->addLayout(buttons);
    m_btnClose->setDefault(true);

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
        QString text;
        if (!r.unreadable.empty()) {
            text =
                tr("This report cannot be read: %1").arg(ShownOnOneLine(FromLocal8(r.unreadable))) +
                "\n" + tr("Made %1").arg(Made(r.made)) + "\n" +
                tr("Its files are in %1")
                    .arg(ShownOnOneLine(QFile::decodeName(
                        QByteArray::fromStdString(m_outbox.Folder() + "/" + r.id))));
        } else {
            const QString summary = r.shortDescription.empty()
                                        ? tr("(no summary)")
                                        : ShownOnOneLine(FromLocal8(r.shortDescription));
            text = summary + "\n" + tr("Made %1").arg(Made(r.made)) + "\n" +
                   ShownOnOneLine(FromLocal8(OutboxReportState(r)));
        }
        auto* item = new QListWidgetItem(text, m_list);
        item->setData(kIdRole, QString::fromStdString(r.id));
        if (r.id == current)
            row = int(i);
    }
    if (!m_reports.empty())
        m_list->setCurrentRow(row);
    m_note->setText(m_reports.empty() ? tr("No reports are waiting to be sent.")
                                      : tr("These reports have not reached the server yet. They "
                                           "are kept until the server takes them."));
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
    const OutboxReport* selected = Selected();
    // A report that cannot be read can only be discarded.
    const bool readable = selected && selected->unreadable.empty();
    m_btnSend->setEnabled(readable);
    m_btnOpen->setEnabled(readable);
    m_btnDiscard->setEnabled(selected != nullptr);
    m_btnSendAll->setEnabled(
        std::any_of(m_reports.begin(), m_reports.end(),
                    [](const OutboxReport& r) { return r.unreadable.empty(); }));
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
        return AfxMessageBoxAsk("The report " + Named(report) +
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
        if (report.unreadable.empty())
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
    if (!AfxMessageBoxAsk("Discard the report " + Named(chosen) +
                              "? It is never sent, and its picture and texts are deleted.",
                          "Discard", "Cancel"))
        return;
    COutboxLock lock;
    std::string why;
    const COutbox::LockResult locked = m_outbox.Lock(chosen.id, lock, &why);
    if (locked == COutbox::LockResult::Busy)
        AfxMessageBox("The report " + Named(chosen) +
                      " is being sent by another orvicap right now; it was not discarded.");
    else if (locked == COutbox::LockResult::Failed ||
             (locked == COutbox::LockResult::Locked &&
              !m_outbox.Remove(lock, COutbox::Removal::Discarded, &why)))
        AfxMessageBox("The report " + Named(chosen) + " could not be discarded: " + why + ".");
    if (!Refresh())
        accept();
}
