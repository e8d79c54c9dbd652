// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "app/orvicapdlg.h"

#include "app/aboutdlg.h"
#include "app/captureapp.h"
#include "capture/capturefile.h"
#include "capture/picturectrl.h"
#include "capture/screencapture.h"
#include "settings/configdlg.h"
#include "submit/senddlg.h"
#include "submit/sendflow.h"
#include "submit/sendlog.h"
#include "submit/timeoutsocket.h"
#include "ui/localtext.h"
#include "ui/messagebox.h"
#include "ui/resources.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QSpinBox>
#include <QStandardPaths>
#include <algorithm>

using namespace res::main_dialog;

namespace {

// The delay before a capture: one of kCaptureDelays, stepped through with the arrow keys or the
// buttons. A spin box rather than a list, so that it keeps its name for assistive tools (a
// combo box there is named by its current item).
class CDelayBox final : public QSpinBox {
public:
    explicit CDelayBox(QWidget* parent) : QSpinBox(parent)
    {
        setRange(kCaptureDelays[0], std::end(kCaptureDelays)[-1]);
        lineEdit()->setReadOnly(true);
        setAccessibleName(QStringLiteral("Delay"));
        setToolTip(CCaptureDlg::tr("How long to wait before a capture"));
        // A value set from outside (an assistive tool) comes to the next delay offered.
        connect(this, &QSpinBox::valueChanged, this, [this](int seconds) {
            for (const int offered : kCaptureDelays)
                if (offered >= seconds) {
                    if (offered != seconds)
                        setValue(offered);
                    return;
                }
        });
    }

    void stepBy(int steps) override
    {
        const auto* first = std::begin(kCaptureDelays);
        const auto* last = std::end(kCaptureDelays) - 1;
        const auto* at = std::lower_bound(first, last, value());
        setValue(*std::clamp(at + steps, first, last));
    }

protected:
    QString textFromValue(int seconds) const override
    {
        return seconds == 0 ? CCaptureDlg::tr("No delay")
                            : CCaptureDlg::tr("Delay %1 s").arg(seconds);
    }
    int valueFromText(const QString& text) const override
    {
        for (const int offered : kCaptureDelays)
            if (text == textFromValue(offered))
                return offered;
        return value();
    }
    QValidator::State validate(QString& text, int&) const override
    {
        for (const int offered : kCaptureDelays)
            if (text == textFromValue(offered))
                return QValidator::Acceptable;
        return QValidator::Intermediate;
    }
};

} // namespace

CCaptureDlg::CCaptureDlg(QWidget* parent) : QDialog(parent)
{
    const std::map<int, CDialogLayout::Factory> custom{
        {IDC_PICTURE,
         [](const res::ControlTemplate&, QWidget* owner) -> QWidget* {
             return new CPictureCtrl(owner);
         }},
        {IDC_DELAY, [](const res::ControlTemplate&, QWidget* owner) -> QWidget* {
             return new CDelayBox(owner);
         }}};
    m_layout.Build(*this, res::IDD_ORVICAP_DIALOG, custom);
    DoDataExchange();

    const auto bind = [this](int id, void (CCaptureDlg::*handler)()) {
        connect(m_layout.Item<QPushButton>(id), &QPushButton::clicked, this,
                [this, handler] { RunCommand(handler); });
    };
    bind(IDC_START, &CCaptureDlg::OnCaptureWindow);
    bind(IDC_ENTIRE_SCREEN, &CCaptureDlg::OnCaptureScreen);
    bind(IDC_AREA, &CCaptureDlg::OnCaptureArea);
    bind(IDC_SEND, &CCaptureDlg::OnSend);
    bind(IDC_CONFIGURE, &CCaptureDlg::RunConfigure);
    bind(res::IDCANCEL, &CCaptureDlg::OnCancel);

    // The window manager owns the real window menu; Alt+Space opens ours.
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { ShowWindowMenu(mapToGlobal(QPoint(0, 0))); });
    CreatePictureActions();

    setWindowIcon(res::LoadIconSet(res::IDI_MAINFRAME));
    m_layout.GetDlgItem(IDC_START)->setFocus();
}

CCaptureDlg::~CCaptureDlg() = default;

void CCaptureDlg::DoDataExchange()
{
    m_canvas = m_layout.Item<CPictureCtrl>(IDC_PICTURE);
    m_statusLine = m_layout.Item<QLabel>(IDC_STATUS);
    m_btnSend = m_layout.Item<QPushButton>(IDC_SEND);
    m_spnDelay = m_layout.Item<QSpinBox>(IDC_DELAY);
}

void CCaptureDlg::RunCommand(void (CCaptureDlg::*handler)())
{
    // One command at a time. Modal dialogs and the waits keep input out, but
    // an accessibility action presses a button all the same, and a command
    // nested in another would hold the first one up (a send's reply, say).
    if (m_bBusy)
        return;
    const QScopedValueRollback busy(m_bBusy, true);
    (this->*handler)();
}

void CCaptureDlg::OnCancel()
{
    reject();
}

void CCaptureDlg::closeEvent(QCloseEvent* event)
{
    // The close box waits for a running command like every other one.
    if (m_bBusy)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void CCaptureDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The picture takes its own right clicks. The Menu key opens the picture's menu wherever
    // the focus is, since the picture takes no focus itself.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QRect client = m_canvas->contentsRect();
        m_canvas->ShowContextMenu(m_canvas->mapToGlobal(client.topLeft() + QPoint(8, 8)));
        return;
    }
    ShowWindowMenu(event->globalPos());
}

void CCaptureDlg::CreatePictureActions()
{
    const auto add = [this](const QString& text, QList<QKeySequence> keys,
                            void (CCaptureDlg::*handler)()) {
        auto* action = new QAction(text, this);
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, this, [this, handler] { RunCommand(handler); });
        // On the dialog the shortcut works wherever the focus is; on the picture the action is
        // in its menu.
        addAction(action);
        m_canvas->addAction(action);
        return action;
    };
    const auto separator = [this] {
        auto* action = new QAction(this);
        action->setSeparator(true);
        m_canvas->addAction(action);
    };
    m_actUndo = add(tr("&Undo"), {QKeySequence(Qt::CTRL | Qt::Key_Z)}, &CCaptureDlg::OnUndo);
    m_actRedo =
        add(tr("&Redo"),
            {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
            &CCaptureDlg::OnRedo);
    separator();
    m_actRedact = add(tr("Re&dact area"), {}, &CCaptureDlg::OnRedactArea);
    m_actRedact->setCheckable(true);
    separator();
    m_actCopy =
        add(tr("&Copy picture"), {QKeySequence(Qt::CTRL | Qt::Key_C)}, &CCaptureDlg::OnCopyPicture);
    add(tr("&Paste picture"), {QKeySequence(Qt::CTRL | Qt::Key_V)}, &CCaptureDlg::OnPastePicture);
    m_actSave = add(tr("&Save picture as..."), {QKeySequence(Qt::CTRL | Qt::Key_S)},
                    &CCaptureDlg::OnSavePictureAs);
    separator();
    add(tr("Capture &area..."), {}, &CCaptureDlg::OnCaptureArea);

    connect(m_canvas, &CPictureCtrl::MarksChanged, this, &CCaptureDlg::UpdatePictureActions);
    connect(m_canvas, &CPictureCtrl::RedactArmedChanged, m_actRedact, &QAction::setChecked);
    UpdatePictureActions();
}

void CCaptureDlg::UpdatePictureActions()
{
    m_actUndo->setEnabled(m_canvas->Annotation().CanUndo());
    m_actRedo->setEnabled(m_canvas->Annotation().CanRedo());
    const bool picture = m_canvas->HasImage();
    m_actRedact->setEnabled(picture);
    m_actCopy->setEnabled(picture);
    m_actSave->setEnabled(picture);
}

void CCaptureDlg::OnUndo()
{
    m_canvas->Undo();
}

void CCaptureDlg::OnRedo()
{
    m_canvas->Redo();
}

void CCaptureDlg::OnRedactArea()
{
    // The action has toggled itself; the picture says whether it is armed.
    m_canvas->SetRedactArmed(!m_canvas->IsRedactArmed());
    m_actRedact->setChecked(m_canvas->IsRedactArmed());
}

void CCaptureDlg::OnCopyPicture()
{
    if (!m_canvas->HasImage()) {
        AfxMessageBox("There is no picture to copy. Capture a window or the screen first.");
        return;
    }
    const QImage composed = m_canvas->ComposeBitmap();
    if (composed.isNull()) {
        AfxMessageBox("The picture could not be copied: there is not enough memory for it.");
        return;
    }
    auto* data = new QMimeData;
    data->setImageData(composed);
    QGuiApplication::clipboard()->setMimeData(data);
}

void CCaptureDlg::OnPastePicture()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QImage pasted =
        data && data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage();
    if (pasted.isNull()) {
        AfxMessageBox("The clipboard holds no picture to paste.");
        return;
    }
    // In the capture's format, as "--image" takes a picture file.
    const QImage capture = pasted.convertToFormat(QImage::Format_RGB32);
    if (capture.isNull()) {
        AfxMessageBox("The picture on the clipboard could not be pasted: there is not enough "
                      "memory for it.");
        return;
    }
    // As a capture would: the marks and their history go, and "Send..." is enabled.
    m_canvas->SetBitmap(&capture);
    ShowCaptureNote({});
    m_btnSend->setEnabled(true);
}

void CCaptureDlg::OnSavePictureAs()
{
    if (!m_canvas->HasImage()) {
        AfxMessageBox("There is no picture to save. Capture a window or the screen first.");
        return;
    }
    if (m_strSaveFolder.isEmpty()) {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        m_strSaveFolder = QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
    }
    QFileDialog dialog(this, tr("Save picture as"),
                       QDir(m_strSaveFolder).filePath(QStringLiteral("capture.png")),
                       tr("PNG image (*.png);;JPEG image (*.jpg *.jpeg)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("png"));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.contains(QLatin1String("*.jpg")) ? QStringLiteral("jpg")
                                                                        : QStringLiteral("png"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    m_strSaveFolder = QFileInfo(path).absolutePath();
    std::string error;
    if (!SavePictureFile(m_canvas->ComposeBitmap(), path, &error))
        AfxMessageBox(error);
}

void CCaptureDlg::ShowWindowMenu(const QPoint& globalPos)
{
    QMenu menu(this);
    menu.addAction(tr("Mi&nimize"), this, [this] { OnSysCommand(SC_MINIMIZE); });
    menu.addAction(tr("&Close"), this, [this] { RunCommand(&CCaptureDlg::OnCancel); });
    const std::string about = res::LoadString(res::IDS_ABOUTBOX);
    if (!about.empty()) {
        menu.addSeparator();
        menu.addAction(FromLocal8(about), this, [this] { RunCommand(&CCaptureDlg::OnAbout); });
    }
    menu.exec(globalPos);
}

void CCaptureDlg::OnSysCommand(unsigned nID)
{
    switch (nID & 0xFFF0) {
    case SC_ABOUT:
        OnAbout();
        break;
    case SC_MINIMIZE:
        showMinimized();
        break;
    case SC_CLOSE:
        OnCancel();
        break;
    default:
        break;
    }
}

void CCaptureDlg::OnAbout()
{
    CAboutDlg dlgAbout(this);
    dlgAbout.exec();
}

void CCaptureDlg::OnCaptureWindow()
{
    CaptureToBitmap(true);
}

void CCaptureDlg::OnCaptureScreen()
{
    CaptureToBitmap(false);
}

void CCaptureDlg::OnCaptureArea()
{
    std::string error;
    bool cancelled = false;
    // The picture that is there stays until an area is taken: giving up leaves it.
    const QImage captured = CaptureAreaWithDialogHidden(
        *this, [this](const QImage& image) { m_canvas->SetBitmap(&image); }, &error, &cancelled,
        DelaySeconds());
    if (captured.isNull()) {
        if (!cancelled)
            AfxMessageBox(error);
        return;
    }
    ShowCaptureNote({});
    m_btnSend->setEnabled(true);
}

int CCaptureDlg::DelaySeconds() const
{
    return m_spnDelay ? m_spnDelay->value() : 0;
}

void CCaptureDlg::CaptureToBitmap(bool foregroundWindow)
{
    // The previous capture goes first, so that at most one exists; this also
    // ends a stroke still being dragged over it.
    m_canvas->SetBitmap(nullptr);

    std::string error;
    std::string note;
    // The canvas keeps the one copy of the capture.
    const QImage captured = CaptureWithDialogHidden(
        *this, foregroundWindow, [this](const QImage& image) { m_canvas->SetBitmap(&image); },
        &error, &note, DelaySeconds());
    if (captured.isNull()) {
        AfxMessageBox(error);
        return;
    }
    ShowCaptureNote(note);
    m_btnSend->setEnabled(true);
}

void CCaptureDlg::ShowCaptureNote(const std::string& note)
{
    // A note about an earlier capture would now be about this one.
    if (!note.empty() ||
        (!m_strCaptureNote.isEmpty() && m_statusLine->text() == m_strCaptureNote)) {
        m_strCaptureNote = FromLocal8(note);
        m_statusLine->setText(m_strCaptureNote);
    }
}

bool CCaptureDlg::SaveJpeg(const CAnnotation& canvas, CWrittenCaptureFile& written)
{
    std::string error;
    if (!WriteCaptureFile(canvas, &error, &written)) {
        m_statusLine->setText(FromLocal8(error));
        return false;
    }
    m_statusLine->setText(FromLocal8(GetCaptureFilePath() + " saved."));
    return true;
}

bool CCaptureDlg::HaveSettings()
{
    return ::HaveSettings(*AfxGetApp(), m_strCurrentPassword);
}

void CCaptureDlg::RunConfigure()
{
    ::RunConfigure(*AfxGetApp(), m_strCurrentPassword, this);
}

void CCaptureDlg::OnSend()
{
    // A capture that failed leaves no picture behind it.
    if (!m_canvas->HasImage()) {
        qCInfo(lcSend) << "no picture to send";
        AfxMessageBox("There is no picture to send. Capture a window or the screen first.");
        return;
    }
    if (!HaveSettings()) {
        // A saved password that cannot be had is why the Settings are asked for again.
        const std::string& problem = AfxGetApp()->m_strPasswordProblem;
        if (m_strCurrentPassword.empty() && !problem.empty())
            AfxMessageBox(problem);
        AfxMessageBox("Please enter your settings, username, and password.");
        RunConfigure();
        if (!HaveSettings()) {
            qCInfo(lcSend) << "Settings still incomplete: nothing sent";
            return;
        }
    }

    CSendDlg send_dlg(this, m_strUnsentShortDescription, m_strUnsentComment);
    if (send_dlg.exec() != QDialog::Accepted) {
        qCInfo(lcSend) << "Send Bug dialog cancelled";
        return;
    }
    m_strUnsentShortDescription.clear();
    m_strUnsentComment.clear();

    QElapsedTimer clock;
    clock.start();
    CWrittenCaptureFile written;
    if (!SaveJpeg(m_canvas->Annotation(), written)) {
        qCInfo(lcSend) << "capture file not saved: nothing sent";
        // Never send an older capture file in place of this picture.
        AfxMessageBox(ToLocal8(m_statusLine->text()) + "\nThe report was not sent.");
        return;
    }
    qCInfo(lcSend) << "composed and saved in" << clock.restart() << "ms";

    std::vector<uint8_t> jpeg;
    std::string error;
    if (!ReadBackCaptureFile(written, jpeg, &error)) {
        qCInfo(lcSend) << "capture file not read back: nothing sent";
        AfxMessageBox(error);
        return;
    }
    qCInfo(lcSend) << "read back" << jpeg.size() << "bytes in" << clock.restart() << "ms";
    // The file is released before the network is touched.
    written.Close();

    CCaptureApp& app = *AfxGetApp();
    // A hand-edited profile gets the refusal Configure gives.
    std::string problem = CheckSettings(app.m_strUrl, app.m_strEmail);
    if (problem.empty())
        problem = CheckPortSetting(app.m_strUrl, app.m_strPort);
    if (!problem.empty()) {
        qCInfo(lcSend) << "Url or Email cannot go into a request: nothing sent";
        AfxMessageBox(problem + "\nThe report was not sent.");
        return;
    }
    const ReportAccount account{app.m_strUrl,   app.m_strPort,     app.m_strProject,
                                app.m_strEmail, app.m_strUsername, m_strCurrentPassword};
    // The file's bytes and every intermediate copy are released before the network is touched.
    const BugRequest request = BuildBugRequest(account, send_dlg.m_strShortDescription,
                                               send_dlg.m_strComment, std::move(jpeg));
    qCInfo(lcSend) << "request of" << request.text.size() << "bytes built in" << clock.restart()
                   << "ms";

    const int nPort = PortFromText(request.port);
    ExchangeSecurity security{request.tls, app.TrustedCertificate(request.host, nPort)};
    ExchangeOutcome outcome = RunExchange(request.host, request.port, request.text, security);
    qCInfo(lcSend) << "exchange ended in" << clock.elapsed() << "ms";
    // A certificate the system does not trust got nothing. The user may trust it for this one
    // server, and the report goes at once.
    if (outcome.result == ExchangeOutcome::Untrusted && !outcome.certificate.sha256.empty()) {
        const std::string question =
            ExchangeMessage(request.host, request.port, outcome) +
            "\n\nTrust this certificate for " + request.host + " port " + request.port +
            " only if you know it is your server's: compare its SHA-256 fingerprint with the "
            "one your server's administrator gives.";
        if (!AfxMessageBoxAsk(question, "Trust this certificate", "Cancel")) {
            m_strUnsentShortDescription = send_dlg.m_strShortDescription;
            m_strUnsentComment = send_dlg.m_strComment;
            return;
        }
        std::string why;
        if (!app.TrustCertificate(request.host, nPort, outcome.certificate.sha256, &why))
            AfxMessageBox("The trusted certificate could not be kept in the profile: " + why +
                          ".\nIt is trusted for this send only.");
        security.pinnedSha256 = outcome.certificate.sha256;
        outcome = RunExchange(request.host, request.port, request.text, security);
    }
    std::string shown = ExchangeMessage(request.host, request.port, outcome);
    if (outcome.result == ExchangeOutcome::CertificateChanged)
        shown += "\n" + app.ForgetCertificateHint(request.host, nPort);
    // A report the server never answered is offered again, so nothing typed is lost.
    if (outcome.result != ExchangeOutcome::Replied) {
        m_strUnsentShortDescription = send_dlg.m_strShortDescription;
        m_strUnsentComment = send_dlg.m_strComment;
    }
    AfxMessageBox(shown);
}
