// Copies the bound window's client area from the screen into a frame of
// blue, green, red, reserved pixels: the layout screens keep, which the bound
// resize and the JPEG encoder read as it is. The copy is of what the screen shows there, so
// callers capture only while the window is in front.
#ifndef TARSEL_CAPTURE_SCREEN_CAPTURER_H
#define TARSEL_CAPTURE_SCREEN_CAPTURER_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "image/captured_frame.h"
#include "capture/window_system.h"
#include "tarsel/tarsel.h"
#include "util/mutex.h"

namespace tarsel {

class ScreenCapturer;

// A capture read where it lies: in the grab that made it when the display
// server's copy is already the frame's layout (no copy of the picture), else
// in the caller's spare frame. Holds the grab until released or destroyed, so
// no other capture writes over it meanwhile; the capturer then keeps the grab
// for its next capture. Released before the capturer and the spare go.
class HeldFrame {
public:
    HeldFrame() = default;
    ~HeldFrame() { Release(); }
    HeldFrame(const HeldFrame&) = delete;
    HeldFrame& operator=(const HeldFrame&) = delete;

    const FrameView& View() const { return m_view; }
    void Release();

private:
    friend class ScreenCapturer;
    const ScreenCapturer* m_owner = nullptr;
    std::unique_ptr<window_system::ScreenGrab> m_grab;
    FrameView m_view;
};

class ScreenCapturer {
public:
    ScreenCapturer() = default;
    // A copy is bound to the same window and keeps no grab of the original's.
    ScreenCapturer(const ScreenCapturer& other)
        : m_hWnd(other.m_hWnd), m_session(other.m_session) {}
    ScreenCapturer& operator=(const ScreenCapturer&) = delete;

    // Stores the handle without a check and logs whether it names a window.
    // Called once by Init, on the host's thread.
    void SetWindowHandle(HWND hWnd);

    // The empty frame on every failure. The worker and a host thread may
    // capture at the same time.
    CapturedFrame CaptureWindow() const;
    // CaptureWindow into a frame of the caller's, reusing its buffer; false
    // (and the frame emptied) on every failure.
    bool CaptureWindowInto(CapturedFrame& frame) const;
    // The same capture, held where it lies (see HeldFrame); spare takes the
    // rows where they must be copied and keeps its buffer for the next time.
    // false (and held empty) on every failure.
    bool CaptureWindowHeld(HeldFrame& held, CapturedFrame& spare) const;

    HWND GetWindowHandle() const { return m_hWnd; }
    // The bound handle is not null and still names a window.
    bool IsWindowValid() const;
    // IsWindowValid, and the window is the foreground window.
    bool IsWindowForeground() const;

private:
    friend class HeldFrame;

    bool Capture(CapturedFrame& frame, HeldFrame* held) const;
    std::unique_ptr<window_system::ScreenGrab> TakeGrab() const;
    // Ends a TakeGrab: the grab to keep for the next capture, or null.
    void ReturnGrab(std::unique_ptr<window_system::ScreenGrab> grab) const;
    // Logs a failed capture's reason when it differs from the last capture's:
    // a display that cannot give the pixels says so once, not every pass.
    void NoteReason(const window_system::CaptureResult& result) const;

    HWND m_hWnd = nullptr;
    window_system::Session m_session = 0;
    // The last grab, kept for the next capture. A capture that finds it out
    // (a pass holding its frame) waits a moment for it: a second grab would
    // hold a second copy of the window's pixels in shared memory. Past the
    // wait it makes a grab of its own.
    mutable Mutex m_grabMutex;
    mutable std::condition_variable m_grabReturned;
    mutable std::unique_ptr<window_system::ScreenGrab> m_idleGrab GUARDED_BY(m_grabMutex);
    mutable int m_grabsOut GUARDED_BY(m_grabMutex) = 0;
    mutable Mutex m_reasonMutex;
    mutable std::string m_lastReason GUARDED_BY(m_reasonMutex);
};

// 4-channel blue, green, red, reserved pixels to 3-channel blue, green, red;
// the empty frame for anything else.
CapturedFrame ConvertBgraToBgr(const CapturedFrame& bgra);

}  // namespace tarsel

#endif  // TARSEL_CAPTURE_SCREEN_CAPTURER_H
