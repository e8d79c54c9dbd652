// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once
// The note shown while the desktop's secret store keeps the program waiting: the windows take no
// input meanwhile, and the keyring may be asking for its password in a window of its own.

// The note's text.
inline constexpr char kKeyringWaitNote[] =
    "Waiting for the desktop's keyring...\nIf it asks for a password, answer it there.";

// From now on, every wait on the secret store that lasts more than a moment shows the note over
// the active window until it ends. The note never takes the focus, so the keyring's prompt keeps
// it.
void InstallKeyringWaitNote();
