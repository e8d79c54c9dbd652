// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// --send: one report filed from a script, through the same steps as the main dialog's Send.

#include "app/commandline.h"

#include <cstdio>

// Files the report cmd describes; a QGuiApplication must exist. The server's reply goes to out,
// the reason for a refusal or a failure to err; returns the exit status.
int RunCommandLineSend(const CommandLine& cmd, std::FILE* out, std::FILE* err);
