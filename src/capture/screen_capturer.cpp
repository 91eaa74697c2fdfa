#include "capture/screen_capturer.h"

#include <sstream>

#include "capture/pixel_rows.h"
#include "log/handle_text.h"
#include "log/logger.h"

namespace tarsel {

namespace {

bool Fail(CapturedFrame& frame) {
    frame.pixels.clear();
    return false;
}

}  // namespace

void ScreenCapturer::SetWindowHandle(HWND hWnd) {
    m_hWnd = hWnd;
    m_session = window_system::CurrentSession();
    std::ostringstream text;
    text << "[ScreenCapturer] SetWindowHandle: hWnd=" << HandleText(hWnd)
         << ", IsWindow=" << (IsWindowValid() ? 1 : 0);
    Log(INFO, text.str());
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
        idle = std::move(m_idleGrab);
    }
    return window_system::OpenScreen(m_session, std::move(idle));
}

void ScreenCapturer::ReturnGrab(std::unique_ptr<window_system::ScreenGrab> grab) const {
    std::unique_ptr<window_system::ScreenGrab> spare;  // released after the lock
    MutexLock lock(m_grabMutex);
    spare = std::move(m_idleGrab);
    m_idleGrab = std::move(grab);
}

bool ScreenCapturer::CaptureWindowInto(CapturedFrame& frame) const {
    // The pixels keep their size until the new one is known: growing a vector
    // from empty would clear every byte first.
    frame.width = 0;
    frame.height = 0;
    frame.channels = 0;
    LogComposed(DEBUG, [&] {
        std::ostringstream text;
        text << "[ScreenCapturer] CaptureWindow: enter, m_hWnd=" << HandleText(m_hWnd);
        return text.str();
    });
    if (!IsWindowValid()) {
        Log(ERROR, "[ScreenCapturer] CaptureWindow: invalid window handle");
        return Fail(frame);
    }

    window_system::DpiAwarenessScope dpiScope;
    LogComposed(DEBUG, [&] {
        std::ostringstream text;
        text << "[ScreenCapturer] CaptureWindow: thread DPI awareness active="
             << (dpiScope.Active() ? 1 : 0);
        return text.str();
    });

    int32_t width = 0;
    int32_t height = 0;
    unsigned long error = 0;
    if (!window_system::GetClientRect(m_hWnd, m_session, width, height, error)) {
        std::ostringstream text;
        text << "[ScreenCapturer] CaptureWindow: GetClientRect failed, err=" << error;
        Log(ERROR, text.str());
        return Fail(frame);
    }
    LogComposed(DEBUG, [&] {
        std::ostringstream text;
        text << "[ScreenCapturer] CaptureWindow: size=" << width << "x" << height;
        return text.str();
    });
    if (width < 1 || height < 1) {
        Log(ERROR, "[ScreenCapturer] CaptureWindow: invalid dimensions");
        return Fail(frame);
    }

    window_system::ClientArea area;
    area.width = width;
    area.height = height;
    window_system::ClientToScreen(m_hWnd, m_session, area.x, area.y);

    std::unique_ptr<window_system::ScreenGrab> grab = TakeGrab();
    if (!grab) {
        Log(ERROR, "[ScreenCapturer] CaptureWindow: GetDC failed");
        return Fail(frame);
    }
    // Every row is written by a capture that succeeds, so the buffer is only
    // resized, not cleared; its capacity is kept from the caller's previous
    // frame.
    frame.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3u);
    const window_system::CaptureResult result =
        grab->CaptureClientArea(m_hWnd, area, frame.pixels.data());
    if (!result.targetMade) return Fail(frame);

    LogComposed(DEBUG, [&] {
        std::ostringstream text;
        text << "[ScreenCapturer] CaptureWindow: BitBlt result=" << result.copyResult;
        return text.str();
    });
    // A failed copy is no picture: the buffer would hold black, or the pixels
    // of the caller's previous frame.
    if (result.copyResult == 0) {
        ReturnGrab(std::move(grab));
        Log(ERROR, "[ScreenCapturer] CaptureWindow: screen copy failed");
        return Fail(frame);
    }
    LogComposed(DEBUG, [&] {
        std::ostringstream text;
        text << "[ScreenCapturer] CaptureWindow: GetDIBits result=" << result.rowsRead;
        return text.str();
    });
    ReturnGrab(std::move(grab));
    if (result.status != window_system::CaptureStatus::kOk || result.rowsRead < height) {
        std::ostringstream text;
        text << "[ScreenCapturer] CaptureWindow: read-back incomplete, rows=" << result.rowsRead;
        Log(ERROR, text.str());
        return Fail(frame);
    }
    frame.width = width;
    frame.height = height;
    frame.channels = 3;
    LogComposed(DEBUG, [&] {
        std::ostringstream text;
        text << "[ScreenCapturer] CaptureWindow: done, " << frame.width << "x" << frame.height;
        return text.str();
    });
    return true;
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
