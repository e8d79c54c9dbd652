// SPDX-FileCopyrightText: 2026 The orvicap developers
// SPDX-License-Identifier: MIT
#include "platform/x11/x11root.h"

#include <QRegion>
#include <QSysInfo>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <thread>
#include <vector>
#include <xcb/randr.h>
#include <xcb/shm.h>

namespace {

// ---- RandR -------------------------------------------------------------------------------------

bool HasRandr15(xcb_connection_t* c)
{
    // Asked once per connection: the answer does not change while it lasts.
    static xcb_connection_t* asked = nullptr;
    static bool has = false;
    if (asked == c)
        return has;
    asked = c;
    has = false;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present)
        return has;
    const XcbReply<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    has = version && (version->major_version > 1 ||
                      (version->major_version == 1 && version->minor_version >= 5));
    return has;
}

// ---- the kept MIT-SHM segments -----------------------------------------------------------------

// A shared memory segment attached to the X server, lent to one image at a time.
struct CShmSegment {
    xcb_connection_t* connection = nullptr;
    xcb_shm_seg_t id = 0;
    void* address = nullptr;
    size_t size = 0;
    bool lent = false;
};

// The segments kept between captures: the one lent to the capture that is alive (the canvas
// and the send read it), and at most one waiting for the next capture. An image may be let go
// on any thread, so the list is guarded; the server side is touched only while lending, on the
// thread that grabs.
class CShmSegments {
public:
    // A segment of at least size bytes for one image; nullptr when the server takes none.
    CShmSegment* Lend(xcb_connection_t* c, size_t size)
    {
        const std::lock_guard lock(m_mutex);
        if (c != m_connection) {
            // A new connection: the old one's server side went with it.
            std::erase_if(m_segments, [](const std::unique_ptr<CShmSegment>& segment) {
                if (segment->lent)
                    return false;
                shmdt(segment->address);
                return true;
            });
            m_connection = c;
            const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
            m_refused = !extension || !extension->present;
        }
        if (m_refused)
            return nullptr;

        CShmSegment* chosen = nullptr;
        for (const auto& segment : m_segments) {
            if (!segment->lent && segment->connection == c && segment->size >= size &&
                (!chosen || segment->size < chosen->size))
                chosen = segment.get();
        }
        // Only the one about to be used stays waiting; the others would hold memory for nothing.
        std::erase_if(m_segments, [&](const std::unique_ptr<CShmSegment>& segment) {
            if (segment->lent || segment.get() == chosen)
                return false;
            if (segment->connection == c)
                xcb_shm_detach(c, segment->id);
            shmdt(segment->address);
            return true;
        });
        if (!chosen)
            chosen = Create(c, size);
        if (chosen)
            chosen->lent = true;
        return chosen;
    }

    // The cleanup of an image lent a segment.
    static void GiveBack(void* info)
    {
        auto* segment = static_cast<CShmSegment*>(info);
        CShmSegments& segments = Instance();
        const std::lock_guard lock(segments.m_mutex);
        if (segment->connection == segments.m_connection) {
            segment->lent = false;
            return;
        }
        shmdt(segment->address);
        std::erase_if(segments.m_segments, [&](const std::unique_ptr<CShmSegment>& kept) {
            return kept.get() == segment;
        });
    }

    static CShmSegments& Instance()
    {
        // Never destroyed: an image may outlive every other static object.
        static auto* segments = new CShmSegments;
        return *segments;
    }

private:
    CShmSegment* Create(xcb_connection_t* c, size_t size)
    {
        const int shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (shmid < 0)
            return nullptr; // too large for the system's limits: this capture goes without
        void* address = shmat(shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(shmid, IPC_RMID, nullptr);
            return nullptr;
        }
        const xcb_shm_seg_t id = xcb_generate_id(c);
        xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, id, shmid, 0));
        // Marked for removal at once: the system frees it when both sides have let go, even
        // when this process ends abruptly.
        shmctl(shmid, IPC_RMID, nullptr);
        if (error) {
            // A server that cannot reach our memory (a remote display) never will.
            std::free(error);
            shmdt(address);
            m_refused = true;
            return nullptr;
        }
        auto segment = std::make_unique<CShmSegment>();
        segment->connection = c;
        segment->id = id;
        segment->address = address;
        segment->size = size;
        m_segments.push_back(std::move(segment));
        return m_segments.back().get();
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<CShmSegment>> m_segments;
    xcb_connection_t* m_connection = nullptr;
    bool m_refused = false;
};

// ---- reading the root window -------------------------------------------------------------------

// The server leaves the pad byte of a 24-bit pixel undefined; Format_RGB32 wants it 0xff. One
// pass over the pixels, bound by memory bandwidth: a large picture is shared among a few cores.
void MakeOpaque(QImage& image)
{
    auto* pixels = reinterpret_cast<uint32_t*>(image.bits());
    const size_t count = size_t(image.width()) * size_t(image.height());
    const auto pass = [pixels](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            pixels[i] |= 0xff000000u;
    };
    constexpr size_t kPixelsPerThread = size_t(1) << 20;
    const size_t threads = std::clamp<size_t>(
        std::min<size_t>(count / kPixelsPerThread, std::thread::hardware_concurrency()), 1, 4);
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(pass, count * t / threads, count * (t + 1) / threads);
    pass(0, count / threads);
    for (std::thread& helper : helpers)
        helper.join();
}

QImage ReadRootShared(xcb_connection_t* c, xcb_window_t root, const QRect& rect);

// The root window's pixels inside rect, which lies wholly on it.
QImage ReadRoot(xcb_connection_t* c, xcb_window_t root, const QRect& rect)
{
    const uint32_t bytes = uint32_t(rect.width()) * uint32_t(rect.height()) * 4;
    const auto x = static_cast<int16_t>(rect.x()), y = static_cast<int16_t>(rect.y());
    const auto width = static_cast<uint16_t>(rect.width());
    const auto height = static_cast<uint16_t>(rect.height());

    QImage shared = ReadRootShared(c, root, rect);
    if (!shared.isNull())
        return shared;

    XcbReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, x, y, width, height, ~0u), nullptr));
    if (!reply || xcb_get_image_data_length(reply.get()) != int(bytes))
        return {};
    // The image keeps the reply it was delivered in.
    uchar* data = xcb_get_image_data(reply.get());
    QImage image(
        data, rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32,
        [](void* info) { std::free(info); }, reply.release());
    MakeOpaque(image);
    return image;
}

// Into a segment lent for it, without the plain GetImage fallback; null when MIT-SHM is refused.
QImage ReadRootShared(xcb_connection_t* c, xcb_window_t root, const QRect& rect)
{
    const uint32_t bytes = uint32_t(rect.width()) * uint32_t(rect.height()) * 4;
    CShmSegment* segment = CShmSegments::Instance().Lend(c, bytes);
    if (!segment)
        return {};
    const XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, root, static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                          static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()),
                          ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id, 0),
        nullptr));
    if (!reply || reply->size != bytes) {
        CShmSegments::GiveBack(segment);
        return {};
    }
    QImage image(static_cast<uchar*>(segment->address), rect.width(), rect.height(),
                 rect.width() * 4, QImage::Format_RGB32, &CShmSegments::GiveBack, segment);
    MakeOpaque(image);
    return image;
}

void FillBlack(QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        std::fill(line + area.left(), line + area.right() + 1, 0xff000000u);
    }
}

} // namespace

std::optional<CMonitors> RandrMonitors(xcb_connection_t* c, xcb_window_t root)
{
    if (!HasRandr15(c))
        return std::nullopt;
    const XcbReply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
    if (!reply)
        return std::nullopt;
    CMonitors monitors;
    bool primaryFound = false;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        const QRect rect(info.x, info.y, info.width, info.height);
        if (rect.isEmpty())
            continue;
        if (monitors.all.isEmpty() || (info.primary && !primaryFound)) {
            monitors.primary = rect;
            primaryFound = info.primary;
        }
        monitors.all.append(rect);
    }
    if (monitors.all.isEmpty())
        return std::nullopt;
    return monitors;
}

bool RootIsXrgb32(xcb_connection_t* c, const xcb_screen_t* screen)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t hostOrder = QSysInfo::ByteOrder == QSysInfo::LittleEndian
                                  ? XCB_IMAGE_ORDER_LSB_FIRST
                                  : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup->image_byte_order != hostOrder)
        return false;
    bool words = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth)
            words = it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    }
    if (!words)
        return false;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
         xcb_depth_next(&depths)) {
        for (auto visual = xcb_depth_visuals_iterator(depths.data); visual.rem;
             xcb_visualtype_next(&visual)) {
            if (visual.data->visual_id == screen->root_visual)
                return visual.data->red_mask == 0xff0000 && visual.data->green_mask == 0xff00 &&
                       visual.data->blue_mask == 0xff;
        }
    }
    return false;
}

QImage GrabRootWindow(xcb_connection_t* c, const xcb_screen_t* screen, const QRect& rect,
                      const QList<QRect>& monitors)
{
    const QRect visible = rect & QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    if (visible.isEmpty())
        return {};

    QImage image;
    if (visible == rect) {
        image = ReadRoot(c, screen->root, rect);
    } else {
        // Partly beyond the root window's edge: only then is there a second image to copy from.
        const QImage part = ReadRoot(c, screen->root, visible);
        if (part.isNull())
            return {};
        image = QImage(rect.size(), QImage::Format_RGB32);
        if (image.isNull())
            return {};
        image.fill(Qt::black);
        const QPoint at = visible.topLeft() - rect.topLeft();
        for (int y = 0; y < part.height(); ++y)
            std::memcpy(image.scanLine(at.y() + y) + size_t(at.x()) * 4, part.constScanLine(y),
                        size_t(part.width()) * 4);
    }
    if (image.isNull() || monitors.isEmpty())
        return image;

    // Between and beside monitors the root window holds whatever the server left there.
    QRegion outside(rect);
    for (const QRect& monitor : monitors)
        outside -= monitor;
    for (const QRect& area : outside)
        FillBlack(image, area.translated(-rect.topLeft()));
    return image;
}

void PrepareRootGrab(xcb_connection_t* c, const xcb_screen_t* screen)
{
    // The picture goes at once: its segment waits, its pages now mapped and written on both
    // sides, for the grab after the pause.
    (void)ReadRootShared(c, screen->root,
                         QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    (void)RandrMonitors(c, screen->root);
}
