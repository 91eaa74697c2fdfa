// Waits for XCB's answers, one thread at a time, into owned replies.
#ifndef TARSEL_CAPTURE_X11_XCB_HANDLES_H
#define TARSEL_CAPTURE_X11_XCB_HANDLES_H

#include <xcb/xcb.h>

#include "capture/x11/xcb_reply.h"
#include "util/mutex.h"

namespace tarsel {
namespace x11 {

// Held by every wait for a reply: one thread at a time waits on the server.
// libxcb lets several threads wait on one connection, but when the server dies
// under two waiting threads, one of them can spin inside libxcb for good.
Mutex& ReplyWaitMutex();

// Waits for a reply; both the reply and the error come back owned.
template <typename Reply, typename Cookie, typename Fetch>
XcbReply<Reply> WaitReply(xcb_connection_t* connection, Cookie cookie, Fetch fetch,
                          XcbError* error = nullptr) {
    xcb_generic_error_t* raw = nullptr;
    XcbReply<Reply> reply;
    {
        MutexLock lock(ReplyWaitMutex());
        reply.reset(fetch(connection, cookie, &raw));
    }
    XcbError owned(raw);
    if (error != nullptr) *error = std::move(owned);
    return reply;
}

// The error of a checked request, or null; waits like WaitReply.
inline XcbError CheckRequest(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    MutexLock lock(ReplyWaitMutex());
    return XcbError(xcb_request_check(connection, cookie));
}

}  // namespace x11
}  // namespace tarsel

#endif  // TARSEL_CAPTURE_X11_XCB_HANDLES_H
