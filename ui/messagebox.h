// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// A modal message box with the application name as caption and one OK
// button. The text is always shown as plain text.
void AfxMessageBox(const std::string& text);
