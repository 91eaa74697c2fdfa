// What the connection's setup says about a depth and a visual: the walk over
// pixmap formats and screens that the capture, the host tool's doctor and
// the test windows all need. Header-only plain XCB.
#ifndef TARSEL_CAPTURE_X11_XCB_VISUALS_H
#define TARSEL_CAPTURE_X11_XCB_VISUALS_H

#include <xcb/xcb.h>

namespace tarsel {
namespace x11 {

// The bits per pixel of images of this depth; 0 when the server has none.
inline int BitsPerPixelOf(const xcb_setup_t* setup, uint8_t depth) {
    int bits = 0;
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0;
         xcb_format_next(&f)) {
        if (f.data->depth == depth) bits = f.data->bits_per_pixel;
    }
    return bits;
}

// The visual with this id on any of the setup's screens, or null.
inline const xcb_visualtype_t* FindVisual(const xcb_setup_t* setup, xcb_visualid_t id) {
    for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(setup); s.rem > 0;
         xcb_screen_next(&s)) {
        for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(s.data); d.rem > 0;
             xcb_depth_next(&d)) {
            for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
                 xcb_visualtype_next(&v)) {
                if (v.data->visual_id == id) return v.data;
            }
        }
    }
    return nullptr;
}

// The visual's red, green and blue masks when it is TrueColor.
inline bool TrueColorMasks(const xcb_visualtype_t* visual, uint32_t masks[3]) {
    if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return false;
    masks[0] = visual->red_mask;
    masks[1] = visual->green_mask;
    masks[2] = visual->blue_mask;
    return true;
}

}  // namespace x11
}  // namespace tarsel

#endif  // TARSEL_CAPTURE_X11_XCB_VISUALS_H
