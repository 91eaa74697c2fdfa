// Whether an X server is Xwayland, whose root window holds no pixels of the
// windows on it. Plain XCB calls with no lock of ours: the library asks on a
// connection no other thread uses yet, tarsel-host on its own.
#ifndef TARSEL_CAPTURE_X11_XWAYLAND_PROBE_H
#define TARSEL_CAPTURE_X11_XWAYLAND_PROBE_H

#include <xcb/xcb.h>

namespace tarsel {
namespace x11 {

bool IsXwaylandServer(xcb_connection_t* connection, xcb_window_t root);

}  // namespace x11
}  // namespace tarsel

#endif  // TARSEL_CAPTURE_X11_XWAYLAND_PROBE_H
