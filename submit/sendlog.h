// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// Each step of a send, its timing and outcome; never the password or the report's texts.
// Off unless QT_LOGGING_RULES turns "orvicap.send" on.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSend)
