// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// Per-user protection of the stored password through the desktop's secret
// store. The protected form is a small blob that names an entry in the secret
// store; the password itself never reaches the profile.

#include <QByteArray>
#include <optional>
#include <string>

// Puts the password in the secret store under a new entry and returns the
// blob that names it; nothing when the secret store cannot take it.
std::optional<QByteArray> ProtectPassword(const std::string& strPassword);

// The password a blob names; nothing, and why in why, when the blob is not ours
// or its entry cannot be read (another user's blob, a missing entry, a locked
// store, no secret store).
std::optional<std::string> UnprotectPassword(const QByteArray& blob, std::string* why = nullptr);

// Removes the entry a blob names, if any. Best effort.
void ForgetProtectedPassword(const QByteArray& blob);
