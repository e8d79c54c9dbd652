// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// Each capture and each capture file: steps, timings, failures. Off unless QT_LOGGING_RULES
// turns "orvicap.capture" on.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCapture)
