// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "app/captureapp.h"
#include "app/commandline.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    // Answer --help, --version and a mistyped option without a display: only
    // a QCoreApplication, gone again before the QApplication connects to one.
    {
        QCoreApplication core(argc, argv);
        const CommandLine cmd = ParseCommandLine(QCoreApplication::arguments());
        if (cmd.action == CommandLine::Action::Exit) {
            std::fputs(cmd.out.toLocal8Bit().constData(), stdout);
            std::fputs(cmd.err.toLocal8Bit().constData(), stderr);
            return cmd.exitStatus;
        }
    }
    QApplication app(argc, argv);
    AfxGetApp()->InitInstance();
    return 0;
}
