// The copy from the window's own pixels: the pixmap the server keeps for the
// top-level frame that holds the window, when that frame is redirected.
#include <xcb/composite.h>

#include "capture/x11/x11_screen_grab.h"
#include "log/texts.h"

namespace tarsel {
namespace x11 {

namespace {

using window_system::CaptureStatus;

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

bool Failed(window_system::CaptureResult& result, CaptureStatus status, const char* reason) {
    result.status = status;
    result.reason = reason;
    return true;
}

}  // namespace

bool X11ScreenGrab::CopyWindowPixmap(xcb_window_t window, CaptureResult& result) {
    xcb_connection_t* c = m_x->Get();
    // The frame: the ancestor (or the window itself) whose parent is the root.
    xcb_window_t frame = window;
    for (int level = 0;; ++level) {
        if (level == 64) {  // not a real top-level chain
            return Failed(result, CaptureStatus::kTemporaryError, texts::kX11FrameNotFound);
        }
        auto tree =
            WaitReply<xcb_query_tree_reply_t>(c, xcb_query_tree(c, frame), xcb_query_tree_reply);
        if (!tree) {
            // The window, or the frame around it, went away since the check.
            if (level == 0) return Failed(result, CaptureStatus::kNoWindow, texts::kX11WindowGone);
            return Failed(result, CaptureStatus::kTemporaryError, texts::kX11FrameNotFound);
        }
        if (tree->parent == tree->root || tree->parent == XCB_NONE) break;
        frame = tree->parent;
    }
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, frame);
    const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(c, frame);
    const xcb_translate_coordinates_cookie_t offsetCookie =
        xcb_translate_coordinates(c, window, frame, 0, 0);
    const xcb_pixmap_t pixmapId = xcb_generate_id(c);
    const xcb_void_cookie_t nameCookie =
        xcb_composite_name_window_pixmap_checked(c, frame, pixmapId);
    // BadMatch: the frame is drawn straight to the screen, not kept apart; on
    // such a server every capture comes here, so the other answers are
    // dropped unread rather than allocated.
    if (CheckRequest(c, nameCookie) != nullptr) {
        xcb_discard_reply(c, geometryCookie.sequence);
        xcb_discard_reply(c, attributesCookie.sequence);
        xcb_discard_reply(c, offsetCookie.sequence);
        return false;
    }
    const NamedPixmap pixmap(c, pixmapId);
    auto geometry = WaitReply<xcb_get_geometry_reply_t>(c, geometryCookie, xcb_get_geometry_reply);
    auto attributes = WaitReply<xcb_get_window_attributes_reply_t>(c, attributesCookie,
                                                                   xcb_get_window_attributes_reply);
    auto offset = WaitReply<xcb_translate_coordinates_reply_t>(c, offsetCookie,
                                                               xcb_translate_coordinates_reply);
    if (!geometry || !attributes || !offset) {
        return Failed(result, CaptureStatus::kTemporaryError, texts::kX11PixmapUnreadable);
    }
    // The pixmap holds the frame's border too.
    const int32_t border = geometry->border_width;
    m_drawable = pixmap.Id();
    m_depth = geometry->depth;
    m_visual = attributes->visual;
    m_origin = Rect{offset->dst_x + border, offset->dst_y + border, m_width, m_height};
    m_source = Clip(m_origin, geometry->width + 2 * border, geometry->height + 2 * border);
    m_from = "the window's pixmap";
    if (m_source.width <= 0 || m_source.height <= 0 || !CopyDrawable()) {
        return Failed(result, CaptureStatus::kTemporaryError, texts::kX11PixmapUnreadable);
    }
    NoteMethod(X11Connection::Notice::kWindowPixmap, texts::kMethodWindowPixmap);
    m_copied = true;
    result.status = CaptureStatus::kOk;
    return true;
}

}  // namespace x11
}  // namespace tarsel
