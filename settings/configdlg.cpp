// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "settings/configdlg.h"

#include "ui/localtext.h"
#include "ui/messagebox.h"
#include "ui/resources.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace {
using namespace res::config_dialog;

using namespace profile;

void DDX_Text(const CDialogLayout& layout, bool bSave, int id, std::string& value)
{
    auto* edit = layout.Item<QLineEdit>(id);
    if (!edit)
        return;
    if (bSave)
        value = ToLocal8(edit->text());
    else
        edit->setText(FromLocal8(value));
}

void DDX_Check(const CDialogLayout& layout, bool bSave, int id, bool& value)
{
    auto* box = layout.Item<QCheckBox>(id);
    if (!box)
        return;
    if (bSave)
        value = box->isChecked();
    else
        box->setChecked(value);
}

} // namespace

CConfigDlg::CConfigDlg(CSettings& app, QWidget* parent) : QDialog(parent), m_app(app)
{
    m_layout.Build(*this, res::IDD_CONFIG_DIALOG);
    if (auto* ok = m_layout.Item<QPushButton>(res::IDOK))
        connect(ok, &QPushButton::clicked, this, &CConfigDlg::OnOK);
    if (auto* cancel = m_layout.Item<QPushButton>(res::IDCANCEL))
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_app.LoadSettings();
    m_strUrl = m_app.m_strUrl;
    m_strPort = m_app.m_strPort;
    m_strProject = m_app.m_strProject;
    m_strEmail = m_app.m_strEmail;
    m_strUsername = m_app.m_strUsername;
    m_strPassword = m_app.m_strPassword;
    if (m_strUrl.empty())
        m_strUrl = kDefaultUrl;
    if (m_strPort.empty())
        m_strPort = "80";
    if (m_strProject.empty())
        m_strProject = "0";
}

CConfigDlg::~CConfigDlg() = default;

void CConfigDlg::DoDataExchange(bool bSaveAndValidate)
{
    DDX_Text(m_layout, bSaveAndValidate, IDC_URL, m_strUrl);
    DDX_Text(m_layout, bSaveAndValidate, IDC_PORT, m_strPort);
    DDX_Text(m_layout, bSaveAndValidate, IDC_PROJECT, m_strProject);
    DDX_Text(m_layout, bSaveAndValidate, IDC_EMAIL, m_strEmail);
    DDX_Text(m_layout, bSaveAndValidate, IDC_USERNAME, m_strUsername);
    DDX_Text(m_layout, bSaveAndValidate, IDC_PASSWORD, m_strPassword);
    DDX_Check(m_layout, bSaveAndValidate, IDC_SAVE_PASSWORD, m_bSavePassword);
}

void CConfigDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_bInitialized && !event->spontaneous()) {
        m_bInitialized = true;
        OnInitDialog();
    }
}

void CConfigDlg::OnInitDialog()
{
    DoDataExchange(false);
    if (QWidget* ok = m_layout.GetDlgItem(res::IDOK))
        ok->setFocus();
}

void CConfigDlg::OnOK()
{
    DoDataExchange(true);
    m_app.WriteProfileString(kSection, kUrl, m_strUrl);
    m_app.WriteProfileString(kSection, kPort, m_strPort);
    m_app.WriteProfileString(kSection, kProject, m_strProject);
    m_app.WriteProfileString(kSection, kEmail, m_strEmail);
    m_app.WriteProfileString(kSection, kUsername, m_strUsername);
    // The user asked for the password to be kept: say so when it is not.
    if (m_bSavePassword && !m_app.StorePassword(m_strPassword))
        AfxMessageBox(kPasswordNotSaved);
    m_app.LoadSettings();
    DoDataExchange(true);
    accept();
}

void RunConfigure(CSettings& app, std::string& strCurrentPassword, QWidget* owner)
{
    CConfigDlg dlg(app, owner);
    dlg.exec();
    strCurrentPassword = dlg.m_strPassword;
}
