/*
 * Implements the Win32 side of SyntheticGame. Open builds a Window, starts a thread that creates a
 * borderless popup and runs its message loop, and blocks until that thread reports the handle or
 * an error. On the window thread a 50 ms timer bumps a frame counter and invalidates the window.
 * Each WM_PAINT then draws the scene read from the game's atomic, so SetScene from any thread
 * shows on the next frame. Close posts WM_CLOSE, which ends the loop through WM_DESTROY, then
 * joins the thread before freeing the Window.
 */
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "synthetic_game.h"

namespace tarsel_host {

namespace {

constexpr UINT_PTR kRepaintTimer = 1;

COLORREF Colour(uint32_t rgb) {
    // COLORREF keeps red in its low byte, so the 0xRRGGBB value is split and reordered: 0xD01010
    // gives RGB(0xD0, 0x10, 0x10).
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

// The window lives on a thread of its own, which runs its message loop and
// repaints it every 50 ms.
struct SyntheticGame::Window {
    // Points at the owning game's m_scene, which is read on every paint.
    const std::atomic<Scene>* scene = nullptr;
    int width = 0;
    int height = 0;
    // Only the window thread touches this, in WM_TIMER and Paint.
    int frame = 0;
    HWND handle = nullptr;
    std::mutex mutex;
    std::condition_variable opened;
    // Run sets this under mutex once creation has succeeded or failed, and Open waits on opened
    // until it is true.
    bool done = false;
    std::string error;
    std::thread thread;

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        // Run stores this right after creation, before UpdateWindow and SetTimer, so paint and
        // timer messages find it set.
        auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
            case WM_TIMER:
                // The rect is invalidated without erasing because Paint covers the whole client
                // area itself.
                ++self->frame;
                ::InvalidateRect(window, nullptr, FALSE);
                return 0;
            case WM_PAINT: {
                PAINTSTRUCT paint;
                HDC dc = ::BeginPaint(window, &paint);
                self->Paint(dc);
                ::EndPaint(window, &paint);
                return 0;
            }
            // DestroyWindow leads to WM_DESTROY, and its quit message makes GetMessageW return 0,
            // which ends Run.
            case WM_CLOSE: ::DestroyWindow(window); return 0;
            case WM_DESTROY: ::PostQuitMessage(0); return 0;
            default: return ::DefWindowProcW(window, message, w, l);
        }
    }

    void Paint(HDC dc) const {
        const ScenePaint paint = PaintOf(scene->load());
        auto fill = [dc](uint32_t rgb, int left, int top, int w, int h) {
            // Each brush is deleted right after use, so painting 20 frames a second holds no GDI
            // objects.
            HBRUSH brush = ::CreateSolidBrush(Colour(rgb));
            const RECT rect = {left, top, left + w, top + h};
            ::FillRect(dc, &rect, brush);
            ::DeleteObject(brush);
        };
        fill(paint.background, 0, 0, width, height);
        // Moving content: a small bar sweeping across and a pulsing square.
        const int bar = (frame * 12) % (width + 60) - 60;
        // With width 640 the bar's left edge is -60 (off screen) at frame 0 and 60 at frame 10. It
        // wraps once frame*12 passes 700, so frame 59 gives -52.
        fill(paint.bar, bar, height / 3, 60, height / 10);
        // The square grows from 20 to 47 pixels over ten frames and then snaps back; frame 7 gives
        // 41.
        const int side = 20 + (frame % 10) * 3;
        fill(paint.square, width - side - 20, height - side - 20, side, side);
    }

    void Run() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &Procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TarselDemoGame";
        windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        ::RegisterClassW(&windowClass);
        // RegisterClassW's result is ignored. A WS_POPUP window has no frame, so the client area
        // is exactly width by height at (40, 40).
        HWND window =
            ::CreateWindowExW(0, L"TarselDemoGame", L"tarsel demo game", WS_POPUP | WS_VISIBLE, 40,
                              40, width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
        if (window != nullptr) {
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            ::SetForegroundWindow(window);
            ::UpdateWindow(window);
            ::SetTimer(window, kRepaintTimer, 50, nullptr);
        }
        {
            // Open is blocked until done is true, so handle and error are published under the
            // mutex before the notify.
            std::lock_guard<std::mutex> lock(mutex);
            handle = window;
            done = true;
            if (window == nullptr) error = "cannot create the game window";
        }
        opened.notify_all();
        if (window == nullptr) return;
        MSG message;
        // GetMessageW returns 0 after PostQuitMessage and -1 on error, and either ends the loop.
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
};

SyntheticGame::SyntheticGame() = default;

SyntheticGame::~SyntheticGame() {
    Close();
}

bool SyntheticGame::Open(int width, int height, std::string& error) {
    m_window = std::make_unique<Window>();
    Window& w = *m_window;
    w.scene = &m_scene;
    w.width = width;
    w.height = height;
    // The thread holds a reference to the heap Window, which stays in place until Close or the
    // failure path below joins the thread.
    w.thread = std::thread([&w] { w.Run(); });
    std::unique_lock<std::mutex> lock(w.mutex);
    // The predicate also covers a notify that fired before this wait began.
    w.opened.wait(lock, [&w] { return w.done; });
    if (w.handle != nullptr) return true;
    error = w.error;
    lock.unlock();
    // On failure Run has already returned, so this join is immediate and the Window can be freed.
    w.thread.join();
    m_window.reset();
    return false;
}

HWND SyntheticGame::Handle() const {
    return m_window ? m_window->handle : nullptr;
}

void SyntheticGame::Close() {
    if (!m_window) return;
    // WM_CLOSE ends the window thread's message loop, so the join below returns.
    if (m_window->handle != nullptr) ::PostMessageW(m_window->handle, WM_CLOSE, 0, 0);
    if (m_window->thread.joinable()) m_window->thread.join();
    m_window.reset();
}

}  // namespace tarsel_host
