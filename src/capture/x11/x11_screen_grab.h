// The screen copy on X11. Where the server keeps the window's own pixels (a
// composited display: Xwayland, or a compositing manager), the client area is
// read from the window pixmap of its top-level frame (x11_window_pixmap.cpp);
// elsewhere from the root window at the client's screen position, as a screen
// device context would give it, covering windows included (x11_root_copy.cpp).
// Either copy goes through MIT-SHM when the server takes our segment, a plain
// GetImage otherwise (x11_screen_grab.cpp).
#ifndef TARSEL_CAPTURE_X11_X11_SCREEN_GRAB_H
#define TARSEL_CAPTURE_X11_X11_SCREEN_GRAB_H

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/window_system.h"
#include "capture/x11/x11_connection.h"
#include "capture/x11/x11_shm_segment.h"
#include "capture/x11/xcb_handles.h"

namespace tarsel {
namespace x11 {

struct Rect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The part of wanted that lies inside a drawable of the given size.
Rect Clip(const Rect& wanted, int32_t boundsWidth, int32_t boundsHeight);

// Keeps its shared-memory segment from one capture to the next: making one
// costs both processes a mapping and a page fault per page of it.
class X11ScreenGrab final : public window_system::ScreenGrab {
public:
    using CaptureResult = window_system::CaptureResult;
    using ClientArea = window_system::ClientArea;

    explicit X11ScreenGrab(std::shared_ptr<X11Connection> x) : m_x(std::move(x)) {}

    const X11Connection* Connection() const { return m_x.get(); }

    CaptureResult CaptureClientArea(HWND window, const ClientArea& area, uint8_t* bgrx) override;
    CaptureResult CaptureClientAreaHeld(HWND window, const ClientArea& area,
                                        std::vector<uint8_t>& spare,
                                        const uint8_t*& pixels) override;

private:
    template <typename ReadFn>
    CaptureResult Capture(HWND window, const ClientArea& area, ReadFn read);
    // The copy into m_pixels, from the window's pixmap or the root window.
    CaptureResult Copy(HWND window, int32_t x, int32_t y);
    // False when the server keeps no pixmap for the window's frame (it is
    // drawn straight to the screen); otherwise the copy from it, made or failed.
    bool CopyWindowPixmap(xcb_window_t window, CaptureResult& result);
    CaptureResult CopyRoot(int32_t x, int32_t y);
    // The source rectangle of m_drawable into m_pixels: MIT-SHM, else GetImage.
    bool CopyDrawable();
    bool CopyShm();
    bool CopyGetImage();
    size_t SourceBytes() const;
    // The copy holds the whole client area: none of it was off the drawable.
    bool Covered() const;
    // The copied image when it is the client area itself, whole, in blue,
    // green, red, reserved rows without padding: readable where it lies.
    const uint8_t* RowsInPlace() const;
    CaptureResult ReadRows(uint8_t* bgrx);
    // The display's state, said once per connection: which method it takes.
    void NoteMethod(X11Connection::Notice notice, const char* line);

    std::shared_ptr<X11Connection> m_x;
    int32_t m_width = 0;
    int32_t m_height = 0;
    // The copy: from which drawable, the wanted rectangle in its coordinates
    // and the part of it that lies inside the drawable.
    xcb_drawable_t m_drawable = XCB_NONE;
    Rect m_origin;
    Rect m_source;
    bool m_copied = false;
    // How the last copy was made, for the step line.
    const char* m_from = "";
    const char* m_by = "";
    std::unique_ptr<ShmSegment> m_segment;
    bool m_shmRefused = false;
    XcbReply<xcb_get_image_reply_t> m_image;
    const uint8_t* m_pixels = nullptr;
    uint8_t m_depth = 0;
    xcb_visualid_t m_visual = 0;
};

}  // namespace x11
}  // namespace tarsel

#endif  // TARSEL_CAPTURE_X11_X11_SCREEN_GRAB_H
