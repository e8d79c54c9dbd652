// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/screengrab.h"
#include "platform/windowsystem_platform.h"
#include "platform/x11/x11root.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <algorithm>
#include <cstring>
#include <utility>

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

// The key that carries a keysym, 0 when none does.
xcb_keycode_t KeycodeOf(xcb_connection_t* c, xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0)
        return 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    for (int i = 0; i < length; ++i)
        if (keysyms[i] == keysym)
            return xcb_keycode_t(setup->min_keycode + i / mapping->keysyms_per_keycode);
    return 0;
}

// A passive grab of one key on the root window: the key comes to us wherever the focus is,
// and the window in front keeps the focus and every other key. A program holding the keyboard
// (an open menu) keeps that key too.
class CX11KeyWatch final : public CKeyWatch, public QAbstractNativeEventFilter {
public:
    CX11KeyWatch(xcb_connection_t* c, xcb_window_t root, xcb_keycode_t key,
                 std::function<void()> onPress)
        : m_c(c), m_root(root), m_key(key), m_onPress(std::move(onPress))
    {
        // With Caps Lock or Num Lock on the key still counts.
        for (const uint16_t locks : kLocks) {
            // Another program's grab of the key refuses ours: there is nothing to do about it.
            std::free(xcb_request_check(c, xcb_grab_key_checked(c, 0, root, locks, key,
                                                                XCB_GRAB_MODE_ASYNC,
                                                                XCB_GRAB_MODE_ASYNC)));
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~CX11KeyWatch() override
    {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        for (const uint16_t locks : kLocks)
            xcb_ungrab_key(m_c, m_key, m_root, locks);
        xcb_flush(m_c);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (press->detail != m_key || press->event != m_root)
            return false;
        m_onPress();
        return true;
    }

private:
    static constexpr uint16_t kLocks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                          XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    xcb_connection_t* m_c;
    xcb_window_t m_root;
    xcb_keycode_t m_key;
    std::function<void()> m_onPress;
};

class CX11WindowSystem final : public IWindowSystem {
public:
    std::unique_ptr<CKeyWatch> WatchEscapeKey(std::function<void()> onEscape) override
    {
        const std::optional<CX11Display> display = X11Display();
        if (!display)
            return nullptr;
        constexpr xcb_keysym_t kEscape = 0xff1b;
        const xcb_keycode_t key = KeycodeOf(display->connection, kEscape);
        if (key == 0)
            return nullptr;
        return std::make_unique<CX11KeyWatch>(display->connection, display->screen->root, key,
                                              std::move(onEscape));
    }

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
