// The screen copy with GDI: the client rectangle blitted from the screen
// device context into a bitmap and read back as 32-bit rows. Every device
// context and bitmap lives within one capture; a recycled grab keeps only its
// read-back buffer.
#include <windows.h>
// wingdi.h's ERROR, a region result this file never reads, would shadow the
// log level.
#undef ERROR

#include <cstring>

#include "capture/window_system.h"
#include "log/logger.h"
#include "log/texts.h"

namespace tarsel {
namespace window_system {

namespace {

class GdiScreenGrab final : public ScreenGrab {
public:
    ~GdiScreenGrab() override { Release(); }

    // The screen device context, obtained anew for every capture.
    bool Begin() {
        Release();
        m_screen = ::GetDC(nullptr);
        return m_screen != nullptr;
    }

    // The screen copy shows the window as the user sees it, on every desktop
    // Windows runs; the window itself is not needed. Each GDI step writes its
    // own line, so a failure needs no further reason.
    CaptureResult CaptureClientArea(HWND, const ClientArea& area, uint8_t* bgrx) override {
        CaptureResult result;
        if (CreateTarget(area.width, area.height)) {
            const int copied =
                ::BitBlt(m_memory, 0, 0, m_width, m_height, m_screen, area.x, area.y, SRCCOPY);
            LogComposed(DEBUG, [&] { return texts::CaptureCopyResult(copied); });
            if (copied == 0) {
                Log(ERROR, texts::kCaptureCopyFailed);
            } else {
                const int rows = ReadRows(bgrx);
                LogComposed(DEBUG, [&] { return texts::CaptureReadBackResult(rows); });
                if (rows >= m_height) {
                    result.status = CaptureStatus::kOk;
                } else {
                    Log(ERROR, texts::CaptureReadBackIncomplete(rows));
                }
            }
        }
        Release();
        return result;
    }

private:
    bool CreateTarget(int32_t width, int32_t height) {
        if (m_screen == nullptr) return false;
        m_memory = ::CreateCompatibleDC(m_screen);
        if (m_memory == nullptr) {
            Release();
            return false;
        }
        m_bitmap = ::CreateCompatibleBitmap(m_screen, width, height);
        if (m_bitmap == nullptr) {
            Release();
            return false;
        }
        m_previous = ::SelectObject(m_memory, m_bitmap);
        m_width = width;
        m_height = height;
        return true;
    }

    // A 32-bit DIB is blue, green, red, reserved: the frame's own layout, read
    // straight into it.
    int ReadRows(uint8_t* bgrx) {
        const size_t count = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = m_width;
        info.bmiHeader.biHeight = -m_height;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        const int rows = ::GetDIBits(m_memory, m_bitmap, 0, static_cast<UINT>(m_height), bgrx,
                                     &info, DIB_RGB_COLORS);
        // Rows the read-back did not write are black, as in a fresh buffer.
        const size_t written = rows > 0 ? static_cast<size_t>(rows) * m_width : 0;
        if (written < count) std::memset(bgrx + written * 4u, 0, (count - written) * 4u);
        return rows;
    }

    // In the order the objects must go: the bitmap deselected, then deleted,
    // the memory context deleted, the screen context released.
    void Release() {
        if (m_previous != nullptr) ::SelectObject(m_memory, m_previous);
        if (m_bitmap != nullptr) ::DeleteObject(m_bitmap);
        if (m_memory != nullptr) ::DeleteDC(m_memory);
        if (m_screen != nullptr) ::ReleaseDC(nullptr, m_screen);
        m_previous = nullptr;
        m_bitmap = nullptr;
        m_memory = nullptr;
        m_screen = nullptr;
    }

    HDC m_screen = nullptr;
    HDC m_memory = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

}  // namespace

std::unique_ptr<ScreenGrab> OpenScreen(Session, std::unique_ptr<ScreenGrab> previous) {
    std::unique_ptr<GdiScreenGrab> grab(dynamic_cast<GdiScreenGrab*>(previous.get()));
    if (grab) {
        previous.release();
    } else {
        grab = std::make_unique<GdiScreenGrab>();
    }
    if (!grab->Begin()) {
        Log(ERROR, texts::kCaptureNoScreen);
        return nullptr;
    }
    return grab;
}

}  // namespace window_system
}  // namespace tarsel
