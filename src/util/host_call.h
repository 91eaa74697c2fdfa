// Calls into the host's callbacks. A C++ exception of this compiler passes to
// the caller as usual. On Windows a host built with another compiler (Visual
// C++) throws SEH exceptions of the C++ code 0xE06D7363, which this
// compiler's catch (...) never sees: the process would end. They are stopped
// at the host's frame and passed on as a ForeignHostException, so the
// caller's catch (...) handles them like any other exception.
#ifndef TARSEL_UTIL_HOST_CALL_H
#define TARSEL_UTIL_HOST_CALL_H

#include "tarsel/tarsel.h"
#include "tarsel/tarsel_c.h"

namespace tarsel {

struct ForeignHostException {};

// Marks the calling thread as inside a call to the host for the scope's life,
// so a call back in that would wait for other threads' callbacks (which may
// be waiting for this one) does not wait. Opened by the caller of CallHost:
// on Windows nothing may be added to CallHost's own frame, which sits right
// above the SEH guard.
class HostCallScope {
public:
    HostCallScope() { ++Depth(); }
    ~HostCallScope() { --Depth(); }
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;
    static bool InHostCall() { return Depth() > 0; }

private:
    static int& Depth() {
        static thread_local int depth = 0;
        return depth;
    }
};

// Log and frame-batch callbacks share this shape.
void CallHost(void (*callback)(int, const char*, void*), int number, const char* text,
              void* userData);
void CallHost(tarsel_frames_callback callback, int32_t classId, const tarsel_frame* frames,
              size_t count, void* userData);
void CallHost(ScreenshotCallback callback, const char* base64, int width, int height, int code,
              const char* message, void* userData);

}  // namespace tarsel

#endif  // TARSEL_UTIL_HOST_CALL_H
