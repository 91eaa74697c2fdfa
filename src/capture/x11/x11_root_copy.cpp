// The copy from the root window at the client area's screen position, as a
// screen device context would give it: covering windows included, parts off
// the screen black.
#include "capture/x11/x11_screen_grab.h"
#include "log/texts.h"

namespace tarsel {
namespace x11 {

X11ScreenGrab::CaptureResult X11ScreenGrab::CopyRoot(int32_t x, int32_t y) {
    NoteMethod(X11Connection::Notice::kRootCopy, texts::kMethodRootCopy);
    CaptureResult result;
    m_drawable = m_x->Root();
    m_depth = m_x->RootDepth();
    m_visual = 0;  // the copy's reply names it
    m_origin = Rect{x, y, m_width, m_height};
    m_from = "the root window";
    xcb_connection_t* c = m_x->Get();
    auto root = WaitReply<xcb_get_geometry_reply_t>(c, xcb_get_geometry(c, m_drawable),
                                                    xcb_get_geometry_reply);
    if (!root) {
        result.reason = texts::kX11RootUnreadable;
        return result;
    }
    m_source = Clip(m_origin, root->width, root->height);
    if (m_source.width <= 0 || m_source.height <= 0) {
        m_by = "nothing: off the screen";
        m_copied = true;  // nothing of it is on the screen: all black
    } else {
        m_copied = CopyDrawable();
    }
    if (!m_copied) {
        result.reason = texts::kX11RootUnreadable;
        return result;
    }
    result.status = window_system::CaptureStatus::kOk;
    return result;
}

}  // namespace x11
}  // namespace tarsel
