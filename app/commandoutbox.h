// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// --outbox, --send-outbox and --discard: the waiting reports from a script.

#include "app/commandline.h"

#include <cstdio>

// Answers one of the three; a QGuiApplication must exist. Returns the exit status.
int RunCommandLineOutbox(const CommandLine& cmd, std::FILE* out, std::FILE* err);
