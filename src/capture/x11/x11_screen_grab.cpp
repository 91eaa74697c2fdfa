/*
 * Captures a window's client area in two phases: Copy puts the pixels into memory the grab holds,
 * then a read step turns them into top-down BGRX rows. Copy tries the window's composite pixmap
 * when Composite is present, stops on Xwayland when that fails, and otherwise copies the root at
 * the area's screen position. The drawable copy tries an MIT-SHM segment first and falls back to
 * GetImage. The drawable, depth, visual, source and origin rectangles and pixel pointer that Copy
 * leaves behind are what the readers use, so each read must follow a Copy on the same grab.
 */
#include "capture/x11/x11_screen_grab.h"

#include <xcb/shm.h>

#include <algorithm>
#include <cstring>

#include "image/pixel_rows.h"
#include "log/logger.h"
#include "log/texts.h"
#include "util/posix/sigpipe_guard.h"

namespace tarsel {
namespace x11 {

using window_system::CaptureStatus;

// Intersects wanted with 0,0 to the bounds in 64 bits, so x + width cannot overflow; an empty
// overlap is the zero Rect. E.g. {-10, 5, 100, 50} in 1920x1080 gives {0, 5, 90, 50}.
Rect Clip(const Rect& wanted, int32_t boundsWidth, int32_t boundsHeight) {
    const int64_t left = std::max<int64_t>(wanted.x, 0);
    const int64_t top = std::max<int64_t>(wanted.y, 0);
    const int64_t right = std::min<int64_t>(int64_t{wanted.x} + wanted.width, boundsWidth);
    const int64_t bottom = std::min<int64_t>(int64_t{wanted.y} + wanted.height, boundsHeight);
    if (right <= left || bottom <= top) return Rect{};
    return Rect{static_cast<int32_t>(left), static_cast<int32_t>(top),
                static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
}

X11ScreenGrab::CaptureResult X11ScreenGrab::CaptureClientArea(HWND window, const ClientArea& area,
                                                              uint8_t* bgrx) {
    return Capture(window, area, [&] { return ReadRows(bgrx); });
}

X11ScreenGrab::CaptureResult X11ScreenGrab::CaptureClientAreaHeld(HWND window,
                                                                  const ClientArea& area,
                                                                  std::vector<uint8_t>& spare,
                                                                  const uint8_t*& pixels) {
    // Cleared first, so a failed capture never leaves pixels pointing at an earlier buffer.
    pixels = nullptr;
    return Capture(window, area, [&] {
        // When the copied bytes are already unpadded BGRX rows of the whole area, pixels points
        // into the grab's own SHM segment or reply, and no conversion runs. The next Copy reuses
        // that memory.
        if (const uint8_t* inPlace = RowsInPlace()) {
            pixels = inPlace;
            CaptureResult result;
            result.status = CaptureStatus::kOk;
            return result;
        }
        spare.resize(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4u);
        pixels = spare.data();
        return ReadRows(spare.data());
    });
}

template <typename ReadFn>
X11ScreenGrab::CaptureResult X11ScreenGrab::Capture(HWND window, const ClientArea& area,
                                                    ReadFn read) {
    // An empty area returns the default temporary error without contacting the server.
    if (area.width < 1 || area.height < 1) return CaptureResult();
    // Set before Copy because the root copy and the readers size everything by them.
    m_width = area.width;
    m_height = area.height;
    CaptureResult result = Copy(window, area.x, area.y);
    if (result.status != CaptureStatus::kOk) return result;
    result = read();
    if (result.status == CaptureStatus::kOk) {
        LogComposed(DEBUG, [&] { return texts::X11Copied(m_width, m_height, m_from, m_by); });
    }
    return result;
}

X11ScreenGrab::CaptureResult X11ScreenGrab::Copy(HWND window, int32_t x, int32_t y) {
    ScopedSigpipeGuard guard;
    // Reset first so a failed copy reads as not copied. Dropping the previous GetImage reply
    // invalidates any pointer into it from the last capture.
    m_copied = false;
    m_pixels = nullptr;
    m_image.reset();
    // The HWND carries the X window id in its pointer value.
    const auto id = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(window));
    CaptureResult result;
    // When the pixmap path returns false, whatever it put in result is overwritten by the Xwayland
    // branch or replaced by CopyRoot's result.
    if (m_x->HasComposite() && CopyWindowPixmap(id, result)) return result;
    if (m_x->IsXwayland()) {
        // Xwayland's root holds no window pixels: a copy would be black.
        // Without Composite that stays so; with it, a window mapped a moment
        // ago may not be composited yet, so the next pass tries again.
        result.status =
            m_x->HasComposite() ? CaptureStatus::kTemporaryError : CaptureStatus::kUnavailable;
        result.reason =
            m_x->HasComposite() ? texts::kXwaylandPixmapUnnamed : texts::kXwaylandNoComposite;
        return result;
    }
    return CopyRoot(x, y);
}

void X11ScreenGrab::NoteMethod(X11Connection::Notice notice, const char* line) {
    if (m_x->FirstNotice(notice)) Log(INFO, line);
}

size_t X11ScreenGrab::SourceBytes() const {
    return m_x->RowBytes(m_depth, m_source.width) * static_cast<size_t>(m_source.height);
}

// True when clipping removed nothing, i.e. the whole requested area lies on the drawable.
bool X11ScreenGrab::Covered() const {
    return m_source.x == m_origin.x && m_source.y == m_origin.y && m_source.width == m_width &&
           m_source.height == m_height;
}

const uint8_t* X11ScreenGrab::RowsInPlace() const {
    PackedPixelLayout layout;
    // The in-place path needs a full copy with 4-byte blue, green, red, reserved pixels and
    // unpadded rows; any mismatch returns null, and the caller converts into spare instead.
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

X11ScreenGrab::CaptureResult X11ScreenGrab::ReadRows(uint8_t* bgrx) {
    CaptureResult result;
    // Without a successful Copy the result stays a temporary error.
    if (!m_copied) return result;
    const size_t targetStride = static_cast<size_t>(m_width) * 4u;
    // An area wholly off the screen was copied as nothing, so every row is black.
    if (m_source.width <= 0 || m_source.height <= 0) {
        std::memset(bgrx, 0, targetStride * static_cast<size_t>(m_height));
        result.status = CaptureStatus::kOk;
        return result;
    }
    PackedPixelLayout layout;
    if (m_pixels == nullptr || !m_x->PixelLayoutOf(m_depth, m_visual, layout)) {
        // Said by the capturer once; no later pass mends it.
        result.status = CaptureStatus::kUnavailable;
        result.reason = texts::UnreadableDepth(m_depth);
        return result;
    }
    const bool covered = Covered();
    // A partly covered area is blacked first; only the source rectangle is then written, shifted
    // by dx and dy.
    if (!covered) std::memset(bgrx, 0, targetStride * static_cast<size_t>(m_height));
    const size_t sourceStride = m_x->RowBytes(m_depth, m_source.width);
    // Clip only moves edges inward, so these differences are never negative. E.g. origin x -10
    // with source x 0 gives dx 10: source column 0 lands at target column 10.
    const size_t dx = static_cast<size_t>(m_source.x - m_origin.x);
    const size_t dy = static_cast<size_t>(m_source.y - m_origin.y);
    // A single conversion over all pixels is used only when the source rows carry no padding;
    // otherwise each row is read at its padded stride.
    if (covered && sourceStride == static_cast<size_t>(m_width) * layout.bytesPerPixel) {
        ConvertPackedToBgrx(m_pixels, bgrx, static_cast<size_t>(m_width) * m_height, layout);
    } else {
        for (int32_t row = 0; row < m_source.height; ++row) {
            ConvertPackedToBgrx(m_pixels + static_cast<size_t>(row) * sourceStride,
                                bgrx + (dy + static_cast<size_t>(row)) * targetStride + dx * 4u,
                                static_cast<size_t>(m_source.width), layout);
        }
    }
    result.status = CaptureStatus::kOk;
    return result;
}

bool X11ScreenGrab::CopyDrawable() {
    if (CopyShm()) {
        m_by = "MIT-SHM";
        return true;
    }
    m_by = "GetImage";
    return CopyGetImage();
}

bool X11ScreenGrab::CopyShm() {
    // Once the server refuses a segment, m_shmRefused makes this grab's later copies skip SHM.
    if (!m_x->HasShm() || m_shmRefused) return false;
    const size_t size = SourceBytes();
    // The segment is kept and reused while it is large enough and replaced only when a bigger one
    // is needed. E.g. a 400x300 source at 32 bits per pixel needs 480000 bytes.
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
    // The plane mask ~0u asks for every plane, and the image lands at offset 0 of the segment.
    auto reply = WaitReply<xcb_shm_get_image_reply_t>(
        c,
        xcb_shm_get_image(c, m_drawable, static_cast<int16_t>(m_source.x),
                          static_cast<int16_t>(m_source.y), static_cast<uint16_t>(m_source.width),
                          static_cast<uint16_t>(m_source.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                          m_segment->Segment(), 0),
        xcb_shm_get_image_reply, &error);
    // An X error, or an image that is too short or of another depth, fails this attempt, and
    // CopyDrawable then tries GetImage.
    if (!reply || error) return false;
    if (reply->size < size || reply->depth != m_depth) return false;
    // Root copies start with visual 0; a reply that names a visual fills it in for PixelLayoutOf.
    if (reply->visual != 0) m_visual = reply->visual;
    m_pixels = m_segment->Data();
    return true;
}

bool X11ScreenGrab::CopyGetImage() {
    xcb_connection_t* c = m_x->Get();
    XcbError error;
    // m_image owns the reply's pixels and keeps them alive until the next Copy resets it, so
    // m_pixels stays valid for that long.
    m_image = WaitReply<xcb_get_image_reply_t>(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_drawable, static_cast<int16_t>(m_source.x),
                      static_cast<int16_t>(m_source.y), static_cast<uint16_t>(m_source.width),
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

}  // namespace x11

namespace window_system {

// The session is the connection generation. A grab is kept only if it is bound to that same live
// connection; otherwise it is released and a new grab is bound.
std::unique_ptr<ScreenGrab> OpenScreen(Session session, std::unique_ptr<ScreenGrab> previous) {
    std::shared_ptr<x11::X11Connection> x = x11::SessionConnection(session);
    if (!x) {
        Log(ERROR, texts::kX11SessionLost);
        return nullptr;
    }
    auto* recycled = dynamic_cast<x11::X11ScreenGrab*>(previous.get());
    if (recycled != nullptr && recycled->Connection() == x.get()) return previous;
    previous.reset();
    return std::make_unique<x11::X11ScreenGrab>(std::move(x));
}

}  // namespace window_system
}  // namespace tarsel
