#include "orvicapdlg.h"

#include "aboutdlg.h"
#include "localtext.h"
#include "resources.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

namespace {
constexpr int IDC_PICTURE = 1000;
constexpr int IDC_SEND = 1001;
constexpr int IDC_CONFIGURE = 1002;
constexpr int IDC_STATUS = 1012;
constexpr int IDC_ENTIRE_SCREEN = 1015;
constexpr int IDC_START = 1016;
} // namespace

CCaptureDlg::CCaptureDlg(QWidget* parent)
    : QDialog(parent), m_hIcon(res::LoadIcon(res::IDI_MAINFRAME))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    const std::map<int, CDialogLayout::Factory> custom{
        {IDC_PICTURE, [](const res::ControlTemplate&, QWidget* owner) -> QWidget* {
             auto* frame = new QFrame(owner);
             frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
             return frame;
         }}};
    m_layout.Build(*this, res::IDD_ORVICAP_DIALOG, custom);
    DoDataExchange();

    connect(m_layout.Item<QPushButton>(IDC_START), &QPushButton::clicked, this,
            &CCaptureDlg::OnCaptureWindow);
    connect(m_layout.Item<QPushButton>(IDC_ENTIRE_SCREEN), &QPushButton::clicked, this,
            &CCaptureDlg::OnCaptureScreen);
    connect(m_btnSend, &QPushButton::clicked, this, &CCaptureDlg::OnSend);
    connect(m_layout.Item<QPushButton>(IDC_CONFIGURE), &QPushButton::clicked, this,
            &CCaptureDlg::RunConfigure);
    connect(m_layout.Item<QPushButton>(res::IDCANCEL), &QPushButton::clicked, this,
            &QDialog::reject);

    // The window manager owns the real window menu; Alt+Space opens ours.
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { ShowWindowMenu(mapToGlobal(QPoint(0, 0))); });

    setWindowIcon(QIcon(QPixmap::fromImage(m_hIcon)));
    m_layout.GetDlgItem(IDC_START)->setFocus();
}

CCaptureDlg::~CCaptureDlg() = default;

void CCaptureDlg::DoDataExchange()
{
    m_canvas = m_layout.Item<QFrame>(IDC_PICTURE);
    m_statusLine = m_layout.Item<QLabel>(IDC_STATUS);
    m_btnSend = m_layout.Item<QPushButton>(IDC_SEND);
}

void CCaptureDlg::contextMenuEvent(QContextMenuEvent* event)
{
    ShowWindowMenu(event->globalPos());
}

void CCaptureDlg::ShowWindowMenu(const QPoint& globalPos)
{
    QMenu menu(this);
    menu.addAction(tr("Mi&nimize"), this, [this] { OnSysCommand(SC_MINIMIZE); });
    menu.addAction(tr("&Close"), this, [this] { OnSysCommand(SC_CLOSE); });
    const std::string about = res::LoadString(res::IDS_ABOUTBOX);
    if (!about.empty()) {
        menu.addSeparator();
        menu.addAction(FromLocal8(about), this, [this] { OnSysCommand(SC_ABOUT); });
    }
    menu.exec(globalPos);
}

void CCaptureDlg::OnSysCommand(unsigned nID)
{
    switch (nID & 0xFFF0) {
    case SC_ABOUT: {
        CAboutDlg dlgAbout(this);
        dlgAbout.exec();
        break;
    }
    case SC_MINIMIZE:
        showMinimized();
        break;
    case SC_CLOSE:
        reject();
        break;
    default:
        break;
    }
}

void CCaptureDlg::OnCaptureWindow()
{
    CaptureToBitmap(true);
}

void CCaptureDlg::OnCaptureScreen()
{
    CaptureToBitmap(false);
}

void CCaptureDlg::CaptureToBitmap(bool) {}

void CCaptureDlg::OnSend() {}

void CCaptureDlg::RunConfigure() {}

bool CCaptureDlg::HaveSettings()
{
    return false;
}
