// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// The command line, answered before any window opens: it needs neither a
// display nor a bus.

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action {
        RunDialog, // no option of ours: the main dialog runs
        Exit,      // answered on the spot: print `out` and `err`, exit with `exitStatus`
    };
    Action action = Action::RunDialog;
    QString out; // for standard output
    QString err; // for standard error
    int exitStatus = 0;
};

// Exit status for a command line the program does not understand.
constexpr int kUsageExitStatus = 2;

// Reads the arguments, the program's path first (QCoreApplication::arguments()).
// A QCoreApplication must exist, for the usage text's program name.
CommandLine ParseCommandLine(const QStringList& arguments);
