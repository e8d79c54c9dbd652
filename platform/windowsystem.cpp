// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/windowsystem.h"

#include "platform/windowsystem_platform.h"

namespace {
IWindowSystem* g_standIn = nullptr;
}

IWindowSystem& WindowSystem()
{
    return g_standIn ? *g_standIn : PlatformWindowSystem();
}

void SetWindowSystemForTesting(IWindowSystem* standIn)
{
    g_standIn = standIn;
}

std::optional<QRect> ForegroundWindowFrame()
{
    return WindowSystem().ForegroundWindowFrame();
}
