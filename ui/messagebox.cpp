// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "ui/messagebox.h"

#include "ui/localtext.h"

#include <QApplication>
#include <QMessageBox>

void AfxMessageBox(const std::string& text)
{
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), FromLocal8(text),
                    QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
