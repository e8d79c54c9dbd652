// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "ui/messagebox.h"

#include "ui/localtext.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

void ShowMessageBox(const std::string& text, bool selectable)
{
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), FromLocal8(text),
                    QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    if (selectable)
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

} // namespace

void AfxMessageBox(const std::string& text)
{
    ShowMessageBox(text, false);
}

void AfxMessageBoxSelectable(const std::string& text)
{
    ShowMessageBox(text, true);
}

bool AfxMessageBoxAsk(const std::string& text, const std::string& strAccept,
                      const std::string& strReject)
{
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), FromLocal8(text),
                    QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);
    QPushButton* accept = box.addButton(FromLocal8(strAccept), QMessageBox::AcceptRole);
    QPushButton* reject = box.addButton(FromLocal8(strReject), QMessageBox::RejectRole);
    box.setDefaultButton(reject);
    box.setEscapeButton(reject);
    box.exec();
    return box.clickedButton() == accept;
}
