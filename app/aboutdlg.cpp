// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "app/aboutdlg.h"

#include <QPushButton>

// Builds the About box's contents from its dialog resource and closes it as accepted when OK is
// clicked.
CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner)
{
    m_layout.Build(*this, res::IDD_ABOUTBOX);
    if (auto* ok = m_layout.Item<QPushButton>(res::IDOK))
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
