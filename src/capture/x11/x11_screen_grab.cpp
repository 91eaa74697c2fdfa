// The screen copy on X11. Where the server keeps the window's own pixels (a
// composited display: Xwayland, or a compositing manager), the client area is
// read from the window pixmap of its top-level frame; elsewhere from the root
// window at the client's screen position, as a screen device context would
// give it (covering windows included). MIT-SHM when the server takes our
// segment, a plain GetImage otherwise.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "capture/pixel_rows.h"
#include "capture/window_system.h"
#include "capture/x11/x11_connection.h"
#include "capture/x11/xcb_handles.h"
#include "util/posix/sigpipe_guard.h"
#include "log/logger.h"
#include "log/texts.h"

namespace tarsel {
namespace window_system {

namespace {

using x11::WaitReply;
using x11::X11Connection;
using x11::XcbError;
using x11::XcbReply;

// A shared-memory segment attached on both sides. It is marked for removal as
// soon as both have attached, so nothing outlives a crash of either.
class ShmSegment {
public:
    ShmSegment(std::shared_ptr<X11Connection> x, size_t size) : m_x(std::move(x)) {
        ScopedSigpipeGuard guard;
        m_size = size;
        m_id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (m_id < 0) return;
        void* address = shmat(m_id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(m_id, IPC_RMID, nullptr);
            return;
        }
        m_address = static_cast<uint8_t*>(address);
        xcb_connection_t* c = m_x->Get();
        m_segment = xcb_generate_id(c);
        XcbError error = x11::CheckRequest(c, xcb_shm_attach_checked(c, m_segment, m_id, 0));
        m_serverAttached = error == nullptr && !m_x->IsLost();
        shmctl(m_id, IPC_RMID, nullptr);
    }

    ~ShmSegment() {
        ScopedSigpipeGuard guard;
        if (m_serverAttached) {
            xcb_shm_detach(m_x->Get(), m_segment);
            xcb_flush(m_x->Get());
        }
        if (m_address != nullptr) shmdt(m_address);
    }

    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    bool IsAttached() const { return m_serverAttached; }
    size_t Size() const { return m_size; }
    xcb_shm_seg_t Segment() const { return m_segment; }
    const uint8_t* Data() const { return m_address; }

private:
    std::shared_ptr<X11Connection> m_x;
    size_t m_size = 0;
    int m_id = -1;
    uint8_t* m_address = nullptr;
    xcb_shm_seg_t m_segment = 0;
    bool m_serverAttached = false;
};

struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

Rect Clip(const Rect& wanted, int32_t boundsWidth, int32_t boundsHeight) {
    const int64_t left = std::max<int64_t>(wanted.x, 0);
    const int64_t top = std::max<int64_t>(wanted.y, 0);
    const int64_t right = std::min<int64_t>(int64_t{wanted.x} + wanted.width, boundsWidth);
    const int64_t bottom = std::min<int64_t>(int64_t{wanted.y} + wanted.height, boundsHeight);
    if (right <= left || bottom <= top) return Rect{};
    return Rect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
}

// A window pixmap named for one copy and freed after it: the server hands out
// a new one on every resize.
class NamedPixmap {
public:
    NamedPixmap(xcb_connection_t* c, xcb_pixmap_t id) : m_c(c), m_id(id) {}
    ~NamedPixmap() {
        xcb_free_pixmap(m_c, m_id);
        xcb_flush(m_c);
    }
    NamedPixmap(const NamedPixmap&) = delete;
    NamedPixmap& operator=(const NamedPixmap&) = delete;
    xcb_pixmap_t Id() const { return m_id; }

private:
    xcb_connection_t* m_c;
    xcb_pixmap_t m_id;
};

// Keeps its shared-memory segment from one capture to the next: making one
// costs both processes a mapping and a page fault per page of it.
class X11ScreenGrab final : public ScreenGrab {
public:
    explicit X11ScreenGrab(std::shared_ptr<X11Connection> x) : m_x(std::move(x)) {}

    const X11Connection* Connection() const { return m_x.get(); }

    CaptureResult CaptureClientArea(HWND window, const ClientArea& area, uint8_t* bgrx) override {
        return Capture(window, area, [&] { return ReadRows(bgrx); });
    }

    CaptureResult CaptureClientAreaHeld(HWND window, const ClientArea& area,
                                        std::vector<uint8_t>& spare,
                                        const uint8_t*& pixels) override {
        pixels = nullptr;
        return Capture(window, area, [&] {
            if (const uint8_t* inPlace = RowsInPlace()) {
                pixels = inPlace;
                return m_height;
            }
            spare.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4u);
            pixels = spare.data();
            return ReadRows(spare.data());
        });
    }

private:
    enum class PixmapCopy { kCopied, kNotRedirected, kFailed };

    template <typename ReadFn>
    CaptureResult Capture(HWND window, const ClientArea& area, ReadFn read) {
        CaptureResult result;
        m_failure = CaptureStatus::kTemporaryError;
        m_reason.clear();
        result.targetMade = CreateTarget(area.width, area.height);
        if (result.targetMade) {
            result.copyResult = Copy(window, area.x, area.y);
            if (result.copyResult != 0) result.rowsRead = read();
        }
        const bool ok = result.targetMade && result.copyResult != 0 && result.rowsRead >= m_height;
        result.status = ok ? CaptureStatus::kOk : m_failure;
        result.reason = std::move(m_reason);
        return result;
    }

    // The copy holds the whole client area: none of it was off the drawable.
    bool Covered() const {
        return m_source.x == m_origin.x && m_source.y == m_origin.y && m_source.width == m_width &&
               m_source.height == m_height;
    }

    // The copied image when it is the client area itself, whole, in blue,
    // green, red, reserved rows without padding: readable where it lies.
    const uint8_t* RowsInPlace() const {
        PackedPixelLayout layout;
        if (!m_copied || !Covered() || m_pixels == nullptr ||
            !m_x->PixelLayoutOf(m_depth, m_visual, layout) || !layout.IsBgrx() ||
            m_x->RowBytes(m_depth, m_width) != static_cast<size_t>(m_width) * 4u) {
            return nullptr;
        }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
        return nullptr;
#else
        return m_pixels;
#endif
    }

    // A failure of this display that no later pass mends: said once per
    // connection, and given as the capture's reason every time.
    void Unavailable(X11Connection::Notice notice, std::string reason,
                     CaptureStatus status = CaptureStatus::kUnavailable) {
        if (m_x->FirstNotice(notice)) Log(WARN, texts::CaptureUnavailable(reason));
        m_failure = status;
        m_reason = std::move(reason);
    }

    bool CreateTarget(int32_t width, int32_t height) {
        if (width < 1 || height < 1) return false;
        m_width = width;
        m_height = height;
        return true;
    }

    int Copy(HWND window, int32_t x, int32_t y) {
        ScopedSigpipeGuard guard;
        m_copied = false;
        m_pixels = nullptr;
        m_image.reset();
        const auto id = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(window));
        switch (m_x->HasComposite() ? CopyWindowPixmap(id) : PixmapCopy::kNotRedirected) {
            case PixmapCopy::kCopied:
                if (m_x->FirstNotice(X11Connection::Notice::kWindowPixmap)) {
                    Log(INFO, texts::kMethodWindowPixmap);
                }
                m_copied = true;
                return 1;
            case PixmapCopy::kFailed: return 0;
            case PixmapCopy::kNotRedirected: break;
        }
        if (m_x->IsXwayland()) {
            // Xwayland's root holds no window pixels: a copy would be black.
            // Without Composite that stays so; with it, a window mapped a
            // moment ago may not be composited yet, so the next pass tries again.
            if (m_x->HasComposite()) {
                Unavailable(X11Connection::Notice::kNoPixels, texts::kXwaylandPixmapUnnamed,
                            CaptureStatus::kTemporaryError);
            } else {
                Unavailable(X11Connection::Notice::kNoPixels, texts::kXwaylandNoComposite);
            }
            return 0;
        }
        if (m_x->FirstNotice(X11Connection::Notice::kRootCopy)) {
            Log(INFO, texts::kMethodRootCopy);
        }
        m_drawable = m_x->Root();
        m_depth = m_x->RootDepth();
        m_visual = 0;  // the copy's reply names it
        m_origin = Rect{x, y, m_width, m_height};
        xcb_connection_t* c = m_x->Get();
        auto root = WaitReply<xcb_get_geometry_reply_t>(c, xcb_get_geometry(c, m_drawable),
                                                        xcb_get_geometry_reply);
        if (!root) return 0;
        m_source = Clip(m_origin, root->width, root->height);
        if (m_source.width <= 0 || m_source.height <= 0) {
            m_copied = true;  // nothing of it is on the screen: all black
            return 1;
        }
        m_copied = CopyShm() || CopyGetImage();
        return m_copied ? 1 : 0;
    }

    int ReadRows(uint8_t* bgrx) {
        if (!m_copied) return 0;
        const size_t targetStride = static_cast<size_t>(m_width) * 4u;
        const bool covered = Covered();
        if (m_source.width <= 0 || m_source.height <= 0) {
            std::memset(bgrx, 0, targetStride * static_cast<size_t>(m_height));
            return m_height;
        }
        PackedPixelLayout layout;
        if (m_pixels == nullptr || !m_x->PixelLayoutOf(m_depth, m_visual, layout)) {
            Unavailable(X11Connection::Notice::kUnreadableFormat, texts::UnreadableDepth(m_depth));
            return 0;
        }
        if (!covered) std::memset(bgrx, 0, targetStride * static_cast<size_t>(m_height));
        const size_t sourceStride = m_x->RowBytes(m_depth, m_source.width);
        const size_t dx = static_cast<size_t>(m_source.x - m_origin.x);
        const size_t dy = static_cast<size_t>(m_source.y - m_origin.y);
        if (covered && sourceStride == static_cast<size_t>(m_width) * layout.bytesPerPixel) {
            ConvertPackedToBgrx(m_pixels, bgrx, static_cast<size_t>(m_width) * m_height, layout);
            return m_height;
        }
        for (int32_t row = 0; row < m_source.height; ++row) {
            ConvertPackedToBgrx(m_pixels + static_cast<size_t>(row) * sourceStride,
                                bgrx + (dy + static_cast<size_t>(row)) * targetStride + dx * 4u,
                                static_cast<size_t>(m_source.width), layout);
        }
        return m_height;
    }

    // The client area read from the pixmap of the top-level frame that holds
    // the window, when the server keeps one for it (the frame is redirected).
    PixmapCopy CopyWindowPixmap(xcb_window_t window) {
        xcb_connection_t* c = m_x->Get();
        // The frame: the ancestor (or the window itself) whose parent is the root.
        xcb_window_t frame = window;
        for (int level = 0;; ++level) {
            if (level == 64) return PixmapCopy::kFailed;  // not a real top-level chain
            auto tree = WaitReply<xcb_query_tree_reply_t>(c, xcb_query_tree(c, frame),
                                                          xcb_query_tree_reply);
            if (!tree) {
                // The window, or the frame around it, went away since the check.
                if (level == 0) m_failure = CaptureStatus::kNoWindow;
                return PixmapCopy::kFailed;
            }
            if (tree->parent == tree->root || tree->parent == XCB_NONE) break;
            frame = tree->parent;
        }
        const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, frame);
        const xcb_get_window_attributes_cookie_t attributesCookie =
            xcb_get_window_attributes(c, frame);
        const xcb_translate_coordinates_cookie_t offsetCookie =
            xcb_translate_coordinates(c, window, frame, 0, 0);
        const xcb_pixmap_t pixmapId = xcb_generate_id(c);
        const xcb_void_cookie_t nameCookie =
            xcb_composite_name_window_pixmap_checked(c, frame, pixmapId);
        // BadMatch: the frame is drawn straight to the screen, not kept apart;
        // on such a server every capture comes here, so the other answers are
        // dropped unread rather than allocated.
        if (x11::CheckRequest(c, nameCookie) != nullptr) {
            xcb_discard_reply(c, geometryCookie.sequence);
            xcb_discard_reply(c, attributesCookie.sequence);
            xcb_discard_reply(c, offsetCookie.sequence);
            return PixmapCopy::kNotRedirected;
        }
        const NamedPixmap pixmap(c, pixmapId);
        auto geometry =
            WaitReply<xcb_get_geometry_reply_t>(c, geometryCookie, xcb_get_geometry_reply);
        auto attributes = WaitReply<xcb_get_window_attributes_reply_t>(
            c, attributesCookie, xcb_get_window_attributes_reply);
        auto offset = WaitReply<xcb_translate_coordinates_reply_t>(c, offsetCookie,
                                                                   xcb_translate_coordinates_reply);
        if (!geometry || !attributes || !offset) return PixmapCopy::kFailed;
        // The pixmap holds the frame's border too.
        const int32_t border = geometry->border_width;
        m_drawable = pixmap.Id();
        m_depth = geometry->depth;
        m_visual = attributes->visual;
        m_origin = Rect{offset->dst_x + border, offset->dst_y + border, m_width, m_height};
        m_source = Clip(m_origin, geometry->width + 2 * border, geometry->height + 2 * border);
        if (m_source.width <= 0 || m_source.height <= 0) return PixmapCopy::kFailed;
        return CopyShm() || CopyGetImage() ? PixmapCopy::kCopied : PixmapCopy::kFailed;
    }

    size_t SourceBytes() const {
        return m_x->RowBytes(m_depth, m_source.width) * static_cast<size_t>(m_source.height);
    }

    bool CopyShm() {
        if (!m_x->HasShm() || m_shmRefused) return false;
        const size_t size = SourceBytes();
        if (!m_segment || m_segment->Size() < size) {
            m_segment.reset();  // detached before its successor is made
            m_segment = std::make_unique<ShmSegment>(m_x, size);
        }
        if (!m_segment->IsAttached()) {
            // A server may advertise MIT-SHM and still refuse our segment (another
            // host, another IPC namespace); this copy falls back to GetImage.
            Log(DEBUG, texts::kShmRefused);
            m_segment.reset();
            m_shmRefused = true;
            return false;
        }
        xcb_connection_t* c = m_x->Get();
        XcbError error;
        auto reply = WaitReply<xcb_shm_get_image_reply_t>(
            c,
            xcb_shm_get_image(
                c, m_drawable, static_cast<int16_t>(m_source.x), static_cast<int16_t>(m_source.y),
                static_cast<uint16_t>(m_source.width), static_cast<uint16_t>(m_source.height), ~0u,
                XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment->Segment(), 0),
            xcb_shm_get_image_reply, &error);
        if (!reply || error) return false;
        if (reply->size < size || reply->depth != m_depth) return false;
        if (reply->visual != 0) m_visual = reply->visual;
        m_pixels = m_segment->Data();
        return true;
    }

    bool CopyGetImage() {
        xcb_connection_t* c = m_x->Get();
        XcbError error;
        m_image = WaitReply<xcb_get_image_reply_t>(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_drawable,
                          static_cast<int16_t>(m_source.x), static_cast<int16_t>(m_source.y),
                          static_cast<uint16_t>(m_source.width),
                          static_cast<uint16_t>(m_source.height), ~0u),
            xcb_get_image_reply, &error);
        if (!m_image || error) return false;
        if (static_cast<size_t>(xcb_get_image_data_length(m_image.get())) < SourceBytes() ||
            m_image->depth != m_depth) {
            return false;
        }
        if (m_image->visual != 0) m_visual = m_image->visual;
        m_pixels = xcb_get_image_data(m_image.get());
        return true;
    }

    std::shared_ptr<X11Connection> m_x;
    // How the capture in progress failed, where it did.
    CaptureStatus m_failure = CaptureStatus::kTemporaryError;
    std::string m_reason;
    int32_t m_width = 0;
    int32_t m_height = 0;
    // The copy: from which drawable, the wanted rectangle in its coordinates
    // and the part of it that lies inside the drawable.
    xcb_drawable_t m_drawable = XCB_NONE;
    Rect m_origin;
    Rect m_source;
    bool m_copied = false;
    std::unique_ptr<ShmSegment> m_segment;
    bool m_shmRefused = false;
    XcbReply<xcb_get_image_reply_t> m_image;
    const uint8_t* m_pixels = nullptr;
    uint8_t m_depth = 0;
    xcb_visualid_t m_visual = 0;
};

}  // namespace

std::unique_ptr<ScreenGrab> OpenScreen(Session session, std::unique_ptr<ScreenGrab> previous) {
    std::shared_ptr<X11Connection> x = x11::SessionConnection(session);
    if (!x) return nullptr;
    auto* recycled = dynamic_cast<X11ScreenGrab*>(previous.get());
    if (recycled != nullptr && recycled->Connection() == x.get()) return previous;
    previous.reset();
    return std::make_unique<X11ScreenGrab>(std::move(x));
}

}  // namespace window_system
}  // namespace tarsel
