// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// Loading and saving the Settings and the secret store's answers; never a value of the password.
// Off unless QT_LOGGING_RULES turns "orvicap.settings" on.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSettings)
