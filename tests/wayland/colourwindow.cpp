// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
// A window of one known colour for the Wayland desktop tests: colourwindow TITLE #RRGGBB W H.
// Its size is fixed, so the compositor floats it and keeps it at that size.
#include <QApplication>
#include <QColor>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 5)
        return 2;
    QWidget window;
    window.setWindowTitle(args[1]);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(args[2]));
    window.setPalette(palette);
    window.setFixedSize(args[3].toInt(), args[4].toInt());
    window.show();
    return QApplication::exec();
}
