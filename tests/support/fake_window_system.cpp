/*
 * Replaces the platform window system with one scripted window, whose handle comes from Window()
 * and whose size, colour, foreground answers and copy faults come from the setters above; the
 * library's calls below read them. The script lives in atomics, so the tests' thread can set it
 * while capture threads read it. GetForegroundWindow spends the foreground budget, OpenScreen
 * counts fresh grabs, and FakeGrab paints the whole client area in the set colour unless a copy
 * fault is chosen.
 */
#include "support/fake_window_system.h"

#include <atomic>
#include <cstring>

#include "capture/window_system.h"

namespace fake_window_system {

namespace {

// Foreground answers left before the window drops behind; a negative value means no limit.
std::atomic<int> g_frontChecksLeft{-1};
std::atomic<int> g_checksMade{0};
std::atomic<int32_t> g_width{64};
std::atomic<int32_t> g_height{48};
std::atomic<uint32_t> g_rgb{0x0000FF};
std::atomic<CopyFault> g_copyFault{CopyFault::kNone};
std::atomic<int> g_grabsMade{0};

}  // namespace

HWND Window() {
    return reinterpret_cast<HWND>(uintptr_t{0x1234});
}

void SetForegroundChecks(int count) {
    g_frontChecksLeft.store(count);
    g_checksMade.store(0);
}

int ForegroundChecksMade() {
    return g_checksMade.load();
}

void SetWindow(int32_t width, int32_t height, uint32_t rgb) {
    g_width.store(width);
    g_height.store(height);
    g_rgb.store(rgb);
}

int GrabsMade() {
    return g_grabsMade.load();
}

void SetCopyFault(CopyFault fault) {
    g_copyFault.store(fault);
}

}  // namespace fake_window_system

namespace tarsel {
namespace window_system {

namespace {

class FakeGrab : public ScreenGrab {
public:
    // A fault returns before any pixel is written, with only a reason set and the status left at
    // its default.
    CaptureResult CaptureClientArea(HWND, const ClientArea& area, uint8_t* bgrx) override {
        CaptureResult result;
        switch (fake_window_system::g_copyFault.load()) {
            case fake_window_system::CopyFault::kCopyFails:
                result.reason = "the copy failed";
                return result;
            case fake_window_system::CopyFault::kRowsShort:
                result.reason = "a row short";
                return result;
            case fake_window_system::CopyFault::kNone: break;
        }
        const uint32_t rgb = fake_window_system::g_rgb.load();
        // The pixel count is taken in 64 bits so a large area cannot overflow int. Each pixel is
        // blue, green, red, then 255; 0x0000FF gives the bytes FF 00 00 FF.
        for (int64_t i = 0; i < int64_t{area.width} * area.height; ++i) {
            bgrx[i * 4] = static_cast<uint8_t>(rgb);
            bgrx[i * 4 + 1] = static_cast<uint8_t>(rgb >> 8);
            bgrx[i * 4 + 2] = static_cast<uint8_t>(rgb >> 16);
            bgrx[i * 4 + 3] = 255;
        }
        result.status = CaptureStatus::kOk;
        return result;
    }
};

}  // namespace

Session CurrentSession() {
    return 0;
}

bool IsWindow(HWND window, Session) {
    return window == fake_window_system::Window();
}

HWND GetForegroundWindow(Session) {
    // Every check is counted, including those made while the budget is unlimited.
    ++fake_window_system::g_checksMade;
    int left = fake_window_system::g_frontChecksLeft.load();
    if (left < 0) return fake_window_system::Window();
    // On failure compare_exchange_weak reloads left, so the loop retries until it wins the
    // decrement or the budget is spent, and two concurrent checks never spend one unit. With a
    // budget of 2, the first two checks see the window and the third sees null.
    while (left > 0 &&
           !fake_window_system::g_frontChecksLeft.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0 ? fake_window_system::Window() : nullptr;
}

bool GetClientRect(HWND window, Session, int32_t& width, int32_t& height, unsigned long& error) {
    if (window != fake_window_system::Window()) {
        error = 1400;  // an invalid window handle
        return false;
    }
    width = fake_window_system::g_width.load();
    height = fake_window_system::g_height.load();
    return true;
}

void ClientToScreen(HWND, Session, int32_t&, int32_t&) {}

DpiAwarenessScope::DpiAwarenessScope() = default;
DpiAwarenessScope::~DpiAwarenessScope() = default;

std::unique_ptr<ScreenGrab> OpenScreen(Session, std::unique_ptr<ScreenGrab> previous) {
    // A grab handed back is reused and not counted, so GrabsMade counts only fresh grabs.
    if (previous) return previous;
    ++fake_window_system::g_grabsMade;
    return std::make_unique<FakeGrab>();
}

}  // namespace window_system
}  // namespace tarsel
