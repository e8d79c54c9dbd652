#include "ui/resources.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

namespace res {
namespace {

using K = Kind;

constexpr std::array kAboutControls{
    ControlTemplate{K::Icon, IDC_STATIC, "128", 11, 17, 20, 20, SS_ICON},
    ControlTemplate{K::Static, IDC_STATIC, "Velmira Screen Capture 1.2", 41, 14, 130, 8,
                    SS_NOPREFIX | WS_GROUP},
    ControlTemplate{K::PushButton, IDOK, "OK", 186, 7, 50, 16,
                    BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
};

constexpr std::array kMainControls{
    ControlTemplate{K::PushButton, main_dialog::IDC_START, "Start", 417, 34, 48, 16,
                    BS_DEFPUSHBUTTON | WS_TABSTOP},
    ControlTemplate{K::PushButton, main_dialog::IDC_SEND, "Send...", 417, 110, 48, 16,
                    WS_TABSTOP | WS_DISABLED},
    ControlTemplate{K::PushButton, IDCANCEL, "Exit", 417, 288, 48, 16, WS_TABSTOP},
    ControlTemplate{K::PushButton, main_dialog::IDC_CONFIGURE, "Configure...", 417, 258, 48, 16,
                    WS_TABSTOP},
    ControlTemplate{K::Static, IDC_STATIC, "Or", 437, 55, 11, 9, SS_NOPREFIX | WS_GROUP},
    ControlTemplate{K::Static, main_dialog::IDC_STATUS, "", 7, 309, 468, 8, WS_GROUP},
    ControlTemplate{K::PushButton, main_dialog::IDC_ENTIRE_SCREEN, "Entire Screen", 417, 67, 48, 14,
                    WS_TABSTOP},
    ControlTemplate{K::Custom, main_dialog::IDC_PICTURE, "", 5, 5, 400, 300,
                    SS_NOTIFY | SS_SUNKEN | WS_GROUP},
    ControlTemplate{K::GroupBox, IDC_STATIC, "Capture", 411, 19, 61, 72, 0},
    ControlTemplate{K::Static, IDC_STATIC,
                    "You can \"draw\" on the image using the mouse.   Left click and hold, move, "
                    "then release.",
                    409, 149, 59, 80, WS_GROUP},
};

constexpr std::array kSendControls{
    ControlTemplate{K::PushButton, IDOK, "Send Bug", 76, 216, 50, 14,
                    BS_DEFPUSHBUTTON | WS_TABSTOP},
    ControlTemplate{K::PushButton, IDCANCEL, "Cancel", 143, 216, 50, 14, WS_TABSTOP},
    ControlTemplate{K::Static, IDC_STATIC, "Short Description:", 8, 10, 132, 8, WS_GROUP},
    ControlTemplate{K::Edit, send_dialog::IDC_SHORT_DESCRIPTION, "", 8, 21, 264, 14,
                    WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    ControlTemplate{K::Edit, send_dialog::IDC_COMMENT, "", 8, 56, 263, 153,
                    WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOHSCROLL},
    ControlTemplate{K::Static, IDC_STATIC, "Comment:", 8, 42, 34, 8, WS_GROUP},
};

constexpr std::array kConfigControls{
    ControlTemplate{K::PushButton, IDOK, "OK", 62, 217, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
    ControlTemplate{K::PushButton, IDCANCEL, "Cancel", 123, 217, 50, 14, WS_TABSTOP},
    ControlTemplate{K::Static, IDC_STATIC, "Quorvant Url: (without the http:// part)", 7, 12, 147,
                    8, WS_GROUP},
    ControlTemplate{K::Static, IDC_STATIC, "Quorvant Port:", 7, 44, 70, 8, WS_GROUP},
    ControlTemplate{K::Static, IDC_STATIC, "Your email address:", 7, 110, 64, 8, WS_GROUP},
    ControlTemplate{K::Static, IDC_STATIC, "Project ID#:  (if you don't know, set to \"0\")", 7, 77,
                    141, 8, WS_GROUP},
    ControlTemplate{K::Static, IDC_STATIC, "Your Quorvant username:", 7, 141, 141, 8, WS_GROUP},
    ControlTemplate{K::Static, IDC_STATIC, "Your Quorvant password:", 7, 169, 141, 8, WS_GROUP},
    ControlTemplate{K::CheckBox, config_dialog::IDC_SAVE_PASSWORD, "Save password", 7, 193, 65, 10,
                    BS_AUTOCHECKBOX | WS_TABSTOP},
    ControlTemplate{K::Edit, config_dialog::IDC_URL, "", 7, 24, 200, 14,
                    WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    ControlTemplate{K::Edit, config_dialog::IDC_PORT, "", 7, 53, 20, 14,
                    WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    ControlTemplate{K::Edit, config_dialog::IDC_EMAIL, "", 7, 119, 200, 14,
                    WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    ControlTemplate{K::Edit, config_dialog::IDC_USERNAME, "", 7, 150, 106, 14,
                    WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
    ControlTemplate{K::Edit, config_dialog::IDC_PASSWORD, "", 7, 178, 106, 14,
                    WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD},
    ControlTemplate{K::Edit, config_dialog::IDC_PROJECT, "", 7, 87, 20, 14,
                    WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
};

constexpr std::array kDialogs{
    DialogTemplate{IDD_ABOUTBOX, "About Velmira Screen Capture", 243, 55, false, kAboutControls},
    DialogTemplate{IDD_ORVICAP_DIALOG, "Velmira Screen Capture", 480, 319, true, kMainControls},
    DialogTemplate{IDD_SEND_DIALOG, "Send Bug", 278, 238, false, kSendControls},
    DialogTemplate{IDD_CONFIG_DIALOG, "Configure", 227, 244, false, kConfigControls},
};

// A small camera with a red mark across its lens: what the program does.
QImage DrawMainIcon()
{
    QImage icon(32, 32, QImage::Format_RGB888);
    icon.fill(QColor(0xF4, 0xF1, 0xEA));
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x30, 0x34, 0x3C), 1.5));
    p.setBrush(QColor(0x55, 0x5E, 0x6B));
    p.drawRoundedRect(QRectF(3.5, 9.5, 25, 17), 3, 3);
    p.drawRect(QRectF(11.5, 6.5, 9, 3));
    p.setBrush(QColor(0xC9, 0xD6, 0xE3));
    p.drawEllipse(QPointF(16, 18), 6, 6);
    p.setPen(QPen(QColor(0xFF, 0x00, 0x00), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath mark;
    mark.moveTo(5, 29);
    mark.cubicTo(11, 21, 19, 25, 29, 12);
    p.drawPath(mark);
    return icon;
}

} // namespace

const DialogTemplate* FindDialog(int id)
{
    for (const auto& d : kDialogs)
        if (d.id == id)
            return &d;
    return nullptr;
}

QImage LoadIcon(int id)
{
    if (id != IDI_MAINFRAME)
        return {};
    static const QImage icon = DrawMainIcon();
    return icon;
}

std::string LoadString(int id)
{
    if (id == IDS_ABOUTBOX)
        return "&About Quorvant Screen Capture";
    return {};
}

const VersionInfo& Version()
{
    static const VersionInfo info{"1.0.0.1",     "1.0.0.1", "orvicap.exe",
                                  "orvicap.exe", "orvicap", "Quorvant Screen Capture"};
    return info;
}

} // namespace res
