// Platform seam for the window manager and the screen copy. The capturer and
// the service call only this; one backend per target implements it.
//
// Every function is safe on any thread and never throws for a platform
// failure: a lost display reads as "no such window".
#ifndef TARSEL_CAPTURE_WINDOW_SYSTEM_H
#define TARSEL_CAPTURE_WINDOW_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarsel/tarsel.h"

namespace tarsel {
namespace window_system {

// Where window ids are only meaningful on the connection they were found on,
// a binding remembers that connection: a handle bound on a connection that was
// later lost never names a window again. 0 where handles are global.
using Session = uint64_t;

// The session a handle bound now belongs to (opening a connection if needed).
Session CurrentSession();

bool IsWindow(HWND window, Session session);
HWND GetForegroundWindow(Session session);
// Client size; on failure false and a platform error code.
bool GetClientRect(HWND window, Session session, int32_t& width, int32_t& height,
                   unsigned long& error);
// Screen position of the client area's top-left corner; unchanged on failure.
void ClientToScreen(HWND window, Session session, int32_t& x, int32_t& y);

// Switches the calling thread to per-monitor DPI awareness for its lifetime
// where the platform has it, so client sizes and screen positions are in
// screen pixels. Active() tells whether a switch happened.
class DpiAwarenessScope {
public:
    DpiAwarenessScope();
    ~DpiAwarenessScope();
    bool Active() const { return m_previous != nullptr; }

    DpiAwarenessScope(const DpiAwarenessScope&) = delete;
    DpiAwarenessScope& operator=(const DpiAwarenessScope&) = delete;

private:
    void* m_previous = nullptr;
    [[maybe_unused]] void* m_function = nullptr;  // the platform's switch, where it has one
};

// What happened to one capture.
enum class CaptureStatus {
    kOk,
    // The copy or its read-back failed this time; the next pass tries again.
    kTemporaryError,
    // The window is gone.
    kNoWindow,
    // This display cannot give the window's pixels at all; reason says why.
    kUnavailable,
};

// How one capture went: the status is the whole contract. The reason says
// why a capture that failed did, for the host's log; the capturer writes it
// once each time it changes. A backend that writes the lines of its own steps
// may leave it empty.
struct CaptureResult {
    CaptureStatus status = CaptureStatus::kTemporaryError;
    std::string reason;
};

// The client area to capture: its size, and its top-left corner on the screen.
struct ClientArea {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Captures windows from one screen. Each backend holds its own methods (GDI's
// screen copy; on X11 the composited window's pixmap or the root copy) and
// owns every platform object it makes; a grab can be used for one capture
// after another and keeps what it can between them.
class ScreenGrab {
public:
    virtual ~ScreenGrab() = default;
    // Captures window's client area into bgrx (area.width x area.height x 4
    // bytes, blue, green, red, reserved, top row first, no padding; the
    // reserved byte means nothing): from the window's
    // own pixels where the display server keeps them, otherwise from the
    // screen there (parts off the screen black). Every row is written when
    // the status is kOk.
    virtual CaptureResult CaptureClientArea(HWND window, const ClientArea& area, uint8_t* bgrx) = 0;
    // CaptureClientArea without the copy where the grab itself holds the
    // client area in that layout (the memory the display server wrote):
    // pixels then points there, valid until the grab's next capture or its
    // end. Elsewhere the rows are written to spare, resized to fit, and
    // pixels points at them.
    virtual CaptureResult CaptureClientAreaHeld(HWND window, const ClientArea& area,
                                                std::vector<uint8_t>& spare,
                                                const uint8_t*& pixels) {
        spare.resize(static_cast<size_t>(area.width) * static_cast<size_t>(area.height) * 4u);
        pixels = spare.data();
        return CaptureClientArea(window, area, spare.data());
    }
};

// A grab bound to the screen, or null (with a line that says why) when the
// screen cannot be reached.
// previous, a grab this function returned earlier, is recycled when it still
// fits the session (keeping what it can of its buffers), otherwise released.
std::unique_ptr<ScreenGrab> OpenScreen(Session session,
                                       std::unique_ptr<ScreenGrab> previous = nullptr);

}  // namespace window_system
}  // namespace tarsel

#endif  // TARSEL_CAPTURE_WINDOW_SYSTEM_H
