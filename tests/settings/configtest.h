// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// Drives the real Configure dialog from inside its modal loop, and answers
// the message boxes it opens, noting their texts.

#include "settings/configdlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace settingstest {

// Runs `action` on the dialog as soon as it is the active modal window. A
// dialog still open after ten seconds is cancelled so that no test hangs.
inline void WhenConfigureOpens(std::function<void(CConfigDlg&)> action)
{
    auto* timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, action] {
        if (auto* dlg = qobject_cast<CConfigDlg*>(QApplication::activeModalWidget())) {
            timer->deleteLater();
            timer->stop();
            action(*dlg);
            if (dlg->isVisible())
                QTimer::singleShot(10000, dlg, [dlg] { dlg->reject(); });
        } else if (++*waited > 1000) {
            timer->deleteLater();
            timer->stop();
        }
    });
    timer->start(10);
}

// Answers every message box with OK and keeps its text.
class MessageBoxWatcher {
public:
    MessageBoxWatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_texts << box->text();
                box->accept();
            }
        });
        m_timer.start(10);
    }
    const QStringList& Texts() const { return m_texts; }

private:
    QTimer m_timer;
    QStringList m_texts;
};

inline QLineEdit* Edit(CConfigDlg& dlg, int id)
{
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(id));
}

} // namespace settingstest
