// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include "settings/settings.h"

// The one application object. It holds the Settings for the life of the
// process; nothing is loaded at start-up.
class CCaptureApp : public CSettings {
public:
    CCaptureApp() = default;
    CCaptureApp(const CCaptureApp&) = delete;
    CCaptureApp& operator=(const CCaptureApp&) = delete;

    // Runs the main dialog modally; returns false so that no further message
    // loop starts and the process ends.
    bool InitInstance();
};

CCaptureApp* AfxGetApp();

// The names the profile and the desktop know the program by; set before the Settings are read.
void SetApplicationIdentity();
