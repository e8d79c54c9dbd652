// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/screengrab.h"
#include "platform/windowsystem_platform.h"

namespace {

// Platforms without a way to ask for the active window capture the whole screen.
class CGenericWindowSystem final : public IWindowSystem {
public:
    std::optional<QRect> ForegroundWindowFrame() override { return std::nullopt; }
    QRect PrimaryScreenRect() override { return PrimaryScreenDeviceRect(); }
    QImage GrabScreenRect(const QRect& rect) override { return GrabScreenPixels(rect); }
};

} // namespace

IWindowSystem& PlatformWindowSystem()
{
    static CGenericWindowSystem system;
    return system;
}

IWindowSystem& WaylandWindowSystem()
{
    return PlatformWindowSystem();
}
