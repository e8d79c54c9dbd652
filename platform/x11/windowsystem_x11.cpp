// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/screengrab.h"
#include "platform/windowsystem_platform.h"
#include "platform/x11/x11root.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <algorithm>
#include <cstring>

namespace {

// The connection Qt holds to the X server, and its first screen, which all monitors share.
struct CX11Display {
    xcb_connection_t* connection = nullptr;
    const xcb_screen_t* screen = nullptr;
};

std::optional<CX11Display> X11Display()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_connection_has_error(c))
        return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return std::nullopt;
    return CX11Display{c, screen};
}

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name)
{
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Reads up to count 32-bit items of a property; the number of items read is returned.
int ReadCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                  uint32_t* out, int count)
{
    if (property == XCB_ATOM_NONE)
        return 0;
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, static_cast<uint32_t>(count)),
        nullptr));
    if (!reply || reply->type != type || reply->format != 32)
        return 0;
    const int items = std::min(count, xcb_get_property_value_length(reply.get()) / 4);
    std::memcpy(out, xcb_get_property_value(reply.get()), static_cast<size_t>(items) * 4);
    return items;
}

// A text property of at most 4 KiB, as its bytes; empty when it is not there or of another type.
std::string ReadText(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE || type == XCB_ATOM_NONE)
        return {};
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->type != type || reply->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

// The window's name as UTF-8: the manager's hint, else the old Latin-1 name.
std::string WindowName(xcb_connection_t* c, xcb_window_t window)
{
    const xcb_atom_t utf8 = InternAtom(c, "UTF8_STRING");
    std::string name = ReadText(c, window, InternAtom(c, "_NET_WM_NAME"), utf8);
    if (name.empty())
        name = QString::fromLatin1(ReadText(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING))
                   .toStdString();
    return name;
}

// What the window tells of itself. Its process id means something only on this machine, which
// WM_CLIENT_MACHINE names.
WindowFacts FactsOf(xcb_connection_t* c, xcb_window_t window)
{
    WindowFacts facts;
    facts.title = WindowName(c, window);
    uint32_t pid = 0;
    const std::string machine = ReadText(c, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
    if (!machine.empty() && machine == QSysInfo::machineHostName().toStdString() &&
        ReadCardinals(c, window, InternAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, &pid, 1) == 1)
        facts.pid = pid;
    return facts;
}

class CX11WindowSystem final : public IWindowSystem {
public:
    std::optional<QRect> ForegroundWindowFrame() override
    {
        const std::optional<CX11Display> display = X11Display();
        if (!display)
            return std::nullopt;
        xcb_connection_t* c = display->connection;
        const xcb_window_t root = display->screen->root;

        uint32_t active = 0;
        if (ReadCardinals(c, root, InternAtom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, &active,
                          1) != 1 ||
            active == XCB_WINDOW_NONE)
            return std::nullopt;

        const XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, active), nullptr));
        if (!geometry)
            return std::nullopt;
        const XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, active, root, 0, 0), nullptr));
        if (!origin)
            return std::nullopt;

        // The window's own X border lies outside its origin; the manager's frame outside that.
        // Each number comes from another program: the frame is cut to the root window, whatever
        // they say.
        const qint64 border = geometry->border_width;
        qint64 left = qint64(origin->dst_x) - border, top = qint64(origin->dst_y) - border;
        qint64 width = qint64(geometry->width) + 2 * border;
        qint64 height = qint64(geometry->height) + 2 * border;
        const QRect desktop(0, 0, display->screen->width_in_pixels,
                            display->screen->height_in_pixels);
        uint32_t extents[4] = {}; // left, right, top, bottom
        if (ReadCardinals(c, active, InternAtom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL,
                          extents, 4) == 4) {
            // A frame wider or higher than the whole desktop is no window manager's: the window
            // is taken without it.
            if (extents[0] + qint64(extents[1]) <= desktop.width() &&
                extents[2] + qint64(extents[3]) <= desktop.height()) {
                left -= extents[0];
                top -= extents[2];
                width += qint64(extents[0]) + extents[1];
                height += qint64(extents[2]) + extents[3];
            }
        }
        m_lastForeground = FactsOf(c, active);
        return BoundedRect(left, top, width, height, desktop);
    }

    std::string ShellName() override
    {
        const std::optional<CX11Display> display = X11Display();
        if (!display)
            return {};
        xcb_connection_t* c = display->connection;
        uint32_t check = 0;
        if (ReadCardinals(c, display->screen->root, InternAtom(c, "_NET_SUPPORTING_WM_CHECK"),
                          XCB_ATOM_WINDOW, &check, 1) != 1 ||
            check == XCB_WINDOW_NONE)
            return {};
        return WindowName(c, check);
    }

    // The server's own monitors where it lists them (RandR 1.5): Qt's report of a screen's
    // origin and size is scaled with its factor, and rounded; the root's coordinates are not.
    QRect PrimaryScreenRect() override
    {
        if (const std::optional<CX11Display> display = X11Display()) {
            if (const auto monitors = RandrMonitors(display->connection, display->screen->root))
                return monitors->primary;
        }
        return PrimaryScreenDeviceRect();
    }

    void PrepareCapture() override
    {
        const std::optional<CX11Display> display = X11Display();
        if (display && RootIsXrgb32(display->connection, display->screen))
            PrepareRootGrab(display->connection, display->screen);
    }

    // The root window itself, across every monitor; Qt's grab of a screen holds only that one.
    QImage GrabScreenRect(const QRect& rect) override
    {
        const std::optional<CX11Display> display = X11Display();
        if (!display || !RootIsXrgb32(display->connection, display->screen))
            return GrabScreenPixels(rect);
        const auto monitors = RandrMonitors(display->connection, display->screen->root);
        return GrabRootWindow(display->connection, display->screen, rect,
                              monitors ? monitors->all : QList<QRect>());
    }

    // The root window whole: its coordinates are the desktop's.
    DesktopPicture CaptureDesktop() override
    {
        const std::optional<CX11Display> display = X11Display();
        if (!display)
            return IWindowSystem::CaptureDesktop();
        DesktopPicture desktop;
        for (QScreen* screen : QGuiApplication::screens())
            desktop.monitors.append({screen, ScreenDeviceRect(*screen)});
        const QRect root(0, 0, display->screen->width_in_pixels, display->screen->height_in_pixels);
        desktop.image = GrabScreenRect(root);
        if (desktop.image.isNull() || desktop.image.size() != root.size()) {
            desktop.image = {};
            desktop.error = "The screen could not be captured: the display gives no access to "
                            "its pixels.";
        }
        return desktop;
    }
};

} // namespace

IWindowSystem& PlatformWindowSystem()
{
    static CX11WindowSystem system;
    return system;
}
