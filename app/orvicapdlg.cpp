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

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>

using namespace res::main_dialog;

CCaptureDlg::CCaptureDlg(QWidget* parent) : QDialog(parent)
{
    const std::map<int, CDialogLayout::Factory> custom{
        {IDC_PICTURE, [](const res::ControlTemplate&, QWidget* owner) -> QWidget* {
             return new CPictureCtrl(owner);
         }}};
    m_layout.Build(*this, res::IDD_ORVICAP_DIALOG, custom);
    DoDataExchange();

    const auto bind = [this](int id, void (CCaptureDlg::*handler)()) {
        connect(m_layout.Item<QPushButton>(id), &QPushButton::clicked, this,
                [this, handler] { RunCommand(handler); });
    };
    bind(IDC_START, &CCaptureDlg::OnCaptureWindow);
    bind(IDC_ENTIRE_SCREEN, &CCaptureDlg::OnCaptureScreen);
    bind(IDC_SEND, &CCaptureDlg::OnSend);
    bind(IDC_CONFIGURE, &CCaptureDlg::RunConfigure);
    bind(res::IDCANCEL, &CCaptureDlg::OnCancel);

    // The window manager owns the real window menu; Alt+Space opens ours.
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { ShowWindowMenu(mapToGlobal(QPoint(0, 0))); });

    setWindowIcon(QIcon(QPixmap::fromImage(res::LoadIcon(res::IDI_MAINFRAME))));
    m_layout.GetDlgItem(IDC_START)->setFocus();
}

CCaptureDlg::~CCaptureDlg() = default;

void CCaptureDlg::DoDataExchange()
{
    m_canvas = m_layout.Item<CPictureCtrl>(IDC_PICTURE);
    m_statusLine = m_layout.Item<QLabel>(IDC_STATUS);
    m_btnSend = m_layout.Item<QPushButton>(IDC_SEND);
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
    ShowWindowMenu(event->globalPos());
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
        &error, &note);
    if (captured.isNull()) {
        AfxMessageBox(error);
        return;
    }
    // A note about an earlier capture would now be about this one.
    if (!note.empty() ||
        (!m_strCaptureNote.isEmpty() && m_statusLine->text() == m_strCaptureNote)) {
        m_strCaptureNote = FromLocal8(note);
        m_statusLine->setText(m_strCaptureNote);
    }
    m_btnSend->setEnabled(true);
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

    const CCaptureApp& app = *AfxGetApp();
    // A hand-edited profile gets the refusal Configure gives.
    if (const std::string problem = CheckSettings(app.m_strUrl, app.m_strEmail); !problem.empty()) {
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

    const ExchangeOutcome outcome = RunExchange(request.host, request.port, request.text);
    qCInfo(lcSend) << "exchange ended in" << clock.elapsed() << "ms";
    // A report the server never answered is offered again, so nothing typed is lost.
    if (outcome.result != ExchangeOutcome::Replied) {
        m_strUnsentShortDescription = send_dlg.m_strShortDescription;
        m_strUnsentComment = send_dlg.m_strComment;
    }
    AfxMessageBox(ExchangeMessage(request.host, request.port, outcome));
}
