// Owners for what XCB hands out: replies and errors are malloc'ed and freed
// with free(). Header-only and lock-free, so the leaf probes and the host
// tool own replies the same way the library does.
#ifndef TARSEL_CAPTURE_X11_XCB_REPLY_H
#define TARSEL_CAPTURE_X11_XCB_REPLY_H

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tarsel {
namespace x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;
using XcbError = std::unique_ptr<xcb_generic_error_t, FreeDeleter>;

}  // namespace x11
}  // namespace tarsel

#endif  // TARSEL_CAPTURE_X11_XCB_REPLY_H
