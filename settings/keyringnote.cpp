// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "settings/keyringnote.h"

#include "settings/secretstore.h"
#include "ui/localtext.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QPointer<QWidget>& Note()
{
    static QPointer<QWidget> note;
    return note;
}

void ShowNote()
{
    if (Note())
        return;
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    // A dialog, to be placed over its owner; shown, not run: the wait's own loop runs.
    auto* note = new QDialog(owner, Qt::Dialog | Qt::WindowDoesNotAcceptFocus);
    note->setAttribute(Qt::WA_DeleteOnClose);
    note->setAttribute(Qt::WA_ShowWithoutActivating);
    note->setWindowTitle(QCoreApplication::applicationName());
    auto* layout = new QVBoxLayout(note);
    auto* text = new QLabel(FromLocal8(kKeyringWaitNote), note);
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    Note() = note;
    note->show();
}

} // namespace

void InstallKeyringWaitNote()
{
    SetSecretStoreWaitNotice([](bool waiting) {
        if (waiting)
            ShowNote();
        else
            delete Note().data();
    });
}
