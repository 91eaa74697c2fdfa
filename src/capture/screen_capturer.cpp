#include "capture/screen_capturer.h"

#include "image/pixel_rows.h"
#include "log/handle_text.h"
#include "log/logger.h"
#include "log/texts.h"

namespace tarsel {

namespace {

bool Fail(CapturedFrame& frame) {
    frame.pixels.clear();
    return false;
}

// How long a capture waits for the grab a pass holds before making its own.
constexpr std::chrono::milliseconds kGrabWait{100};

}  // namespace

void ScreenCapturer::SetWindowHandle(HWND hWnd) {
    m_hWnd = hWnd;
    m_session = window_system::CurrentSession();
    Log(INFO, texts::BoundWindow(HandleText(hWnd), IsWindowValid()));
}

bool ScreenCapturer::IsWindowValid() const {
    return m_hWnd != nullptr && window_system::IsWindow(m_hWnd, m_session);
}

bool ScreenCapturer::IsWindowForeground() const {
    return IsWindowValid() && window_system::GetForegroundWindow(m_session) == m_hWnd;
}

CapturedFrame ScreenCapturer::CaptureWindow() const {
    CapturedFrame frame;
    CaptureWindowInto(frame);
    return frame;
}

std::unique_ptr<window_system::ScreenGrab> ScreenCapturer::TakeGrab() const {
    std::unique_ptr<window_system::ScreenGrab> idle;
    {
        MutexLock lock(m_grabMutex);
        if (!m_idleGrab && m_grabsOut > 0) {
            // A pass holds its frame for its preprocessing and encoding only.
            lock.WaitUntil(m_grabReturned, std::chrono::steady_clock::now() + kGrabWait,
                           [&]() NO_THREAD_SAFETY_ANALYSIS { return m_idleGrab != nullptr; });
        }
        idle = std::move(m_idleGrab);
        ++m_grabsOut;
    }
    return window_system::OpenScreen(m_session, std::move(idle));
}

void ScreenCapturer::ReturnGrab(std::unique_ptr<window_system::ScreenGrab> grab) const {
    std::unique_ptr<window_system::ScreenGrab> spare;  // released after the lock
    {
        MutexLock lock(m_grabMutex);
        --m_grabsOut;
        if (grab) {
            spare = std::move(m_idleGrab);
            m_idleGrab = std::move(grab);
        }
    }
    m_grabReturned.notify_one();
}

bool ScreenCapturer::CaptureWindowInto(CapturedFrame& frame) const {
    return Capture(frame, nullptr);
}

bool ScreenCapturer::CaptureWindowHeld(HeldFrame& held, CapturedFrame& spare) const {
    held.Release();
    return Capture(spare, &held);
}

bool ScreenCapturer::Capture(CapturedFrame& frame, HeldFrame* held) const {
    // The pixels keep their size until the new one is known: growing a vector
    // from empty would clear every byte first.
    frame.width = 0;
    frame.height = 0;
    frame.channels = 0;
    LogComposed(DEBUG, [&] { return texts::CaptureEnter(HandleText(m_hWnd)); });
    if (!IsWindowValid()) {
        Log(ERROR, texts::kCaptureInvalidHandle);
        return Fail(frame);
    }

    window_system::DpiAwarenessScope dpiScope;
    LogComposed(DEBUG, [&] { return texts::CaptureDpiAwareness(dpiScope.Active()); });

    int32_t width = 0;
    int32_t height = 0;
    unsigned long error = 0;
    if (!window_system::GetClientRect(m_hWnd, m_session, width, height, error)) {
        Log(ERROR, texts::CaptureClientRectFailed(error));
        return Fail(frame);
    }
    LogComposed(DEBUG, [&] { return texts::CaptureSize(width, height); });
    if (width < 1 || height < 1) {
        Log(ERROR, texts::kCaptureInvalidDimensions);
        return Fail(frame);
    }

    window_system::ClientArea area;
    area.width = width;
    area.height = height;
    window_system::ClientToScreen(m_hWnd, m_session, area.x, area.y);

    std::unique_ptr<window_system::ScreenGrab> grab = TakeGrab();
    if (!grab) {
        ReturnGrab(nullptr);  // the backend said why
        return Fail(frame);
    }
    // Every row is written by a capture that succeeds, so the buffer is only
    // resized, not cleared; its capacity is kept from the caller's previous
    // frame. A held capture may leave the rows where the grab has them.
    const uint8_t* pixels = nullptr;
    window_system::CaptureResult result;
    try {
        if (held != nullptr) {
            result = grab->CaptureClientAreaHeld(m_hWnd, area, frame.pixels, pixels);
        } else {
            frame.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
            result = grab->CaptureClientArea(m_hWnd, area, frame.pixels.data());
        }
    } catch (...) {
        ReturnGrab(nullptr);
        throw;
    }
    NoteReason(result);
    // Anything but a whole picture is none: the buffer would hold black, or
    // the pixels of the caller's previous frame.
    if (result.status != window_system::CaptureStatus::kOk ||
        (held != nullptr && pixels == nullptr)) {
        ReturnGrab(std::move(grab));
        return Fail(frame);
    }
    if (held != nullptr) {
        held->m_owner = this;
        held->m_grab = std::move(grab);
        held->m_view =
            FrameView{pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, width,
                      height, 4};
    } else {
        ReturnGrab(std::move(grab));
        frame.width = width;
        frame.height = height;
        frame.channels = 4;
    }
    LogComposed(DEBUG, [&] { return texts::CaptureDone(width, height); });
    return true;
}

void ScreenCapturer::NoteReason(const window_system::CaptureResult& result) const {
    const std::string reason =
        result.status == window_system::CaptureStatus::kOk ? std::string() : result.reason;
    {
        MutexLock lock(m_reasonMutex);
        if (reason == m_lastReason) return;
        m_lastReason = reason;
    }
    if (!reason.empty()) Log(WARN, texts::CaptureUnavailable(reason));
}

void HeldFrame::Release() {
    if (m_grab && m_owner != nullptr) m_owner->ReturnGrab(std::move(m_grab));
    m_grab.reset();
    m_owner = nullptr;
    m_view = FrameView();
}

CapturedFrame ConvertBgraToBgr(const CapturedFrame& bgra) {
    if (bgra.pixels.empty() || bgra.width <= 0 || bgra.height <= 0 || bgra.channels != 4) {
        return CapturedFrame();
    }
    const size_t count = static_cast<size_t>(bgra.width) * static_cast<size_t>(bgra.height);
    if (bgra.pixels.size() < count * 4u) return CapturedFrame();
    CapturedFrame bgr;
    bgr.pixels.resize(count * 3u);
    ConvertBgrxToBgr(bgra.pixels.data(), bgr.pixels.data(), count);
    bgr.width = bgra.width;
    bgr.height = bgra.height;
    bgr.channels = 3;
    return bgr;
}

}  // namespace tarsel
