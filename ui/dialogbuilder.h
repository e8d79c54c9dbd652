// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// Places a dialog template's controls on a QDialog. Positions and sizes are
// in dialog units, converted with the dialog font's base units the way the
// original toolkit computes them: x by the average width of the 52 Latin
// letters / 4, y by the line height / 8.

#include "ui/resources.h"

#include <QDialog>
#include <QFont>
#include <QRect>
#include <functional>
#include <map>
#include <vector>

class CDialogLayout {
public:
    // Creates a control of Kind::Custom, or the widget of an edit (a QLineEdit or QPlainTextEdit
    // of the template's kind, which the builder then styles); the builder places it.
    using Factory = std::function<QWidget*(const res::ControlTemplate&, QWidget* parent)>;

    // The dialog font: the desktop's default sans-serif at 8 points.
    static QFont DialogFont();

    // Gives dlg its caption, font, fixed size and the template's controls.
    // Returns false when no template has that number.
    bool Build(QDialog& dlg, int templateId, const std::map<int, Factory>& custom = {});

    QWidget* GetDlgItem(int id) const;
    // Every control in template order, statics included.
    const std::vector<QWidget*>& Controls() const { return m_controls; }
    template <class T> T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }

    QRect MapDialogRect(const QRect& dialogUnits) const;
    int baseUnitX() const { return m_baseX; }
    int baseUnitY() const { return m_baseY; }

private:
    std::map<int, QWidget*> m_items;
    std::vector<QWidget*> m_controls;
    int m_baseX = 0;
    int m_baseY = 0;
};
