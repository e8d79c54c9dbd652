// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// Per-user protection of the stored password through the desktop's secret
// store. The protected form is a small blob that names an entry in the secret
// store; the password itself never reaches the profile.
//
// Each call waits for the secret store in a local event loop that takes no
// user input: windows repaint, input waits. It waits as long as the store
// keeps answering, since the store may be showing its own prompt (to create
// or unlock a keyring) to a person who is typing a password there; it gives up
// only when the store stops answering or leaves the bus.

#include <QByteArray>
#include <functional>
#include <optional>
#include <string>

// Puts the password in the secret store under a new entry and returns the
// blob that names it; nothing, and why in why, when the secret store does not
// take it (it failed, or its prompt to create or unlock the keyring was
// dismissed).
std::optional<QByteArray> ProtectPassword(const std::string& strPassword,
                                          std::string* why = nullptr);

// The password a blob names; nothing, and why in why, when the blob is not ours
// or its entry cannot be read (another user's blob, a missing entry, a locked
// store, no secret store).
std::optional<std::string> UnprotectPassword(const QByteArray& blob, std::string* why = nullptr);

// Removes the entry a blob names, if any. Best effort.
void ForgetProtectedPassword(const QByteArray& blob);

// Told true when a call above has waited for the secret store for more than a
// moment (its prompt may be open), and false when that wait ends, so that the
// program can say what it is waiting for. One at a time; an empty function
// tells nobody.
using SecretStoreWaitNotice = std::function<void(bool waiting)>;
void SetSecretStoreWaitNotice(SecretStoreWaitNotice notice);
