// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#pragma once

#include "platform/windowsystem.h"

// The operating system's implementation, chosen by CMake (one source file per platform).
IWindowSystem& PlatformWindowSystem();
