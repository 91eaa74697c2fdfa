/*
 * Draws the X11 version of the game over its own xcb connection. Open creates an override-redirect
 * window, draws frame 0 and waits for the server, then starts a painter thread that redraws every
 * 50 ms with the current scene. The painter and Close share the running flag: Close clears it and
 * joins the painter before destroying the window, and frees the Window and its connection last.
 */
#include <chrono>
#include <cstring>
#include <thread>

#include "synthetic_game.h"
#include "x_windows.h"

namespace tarsel_host {

struct SyntheticGame::Window {
    XConnection x;
    xcb_window_t id = 0;
    xcb_gcontext_t gc = 0;
    int width = 0;
    int height = 0;
    // Close clears this, and the painter loop checks it before each frame.
    std::atomic<bool> running{false};
    std::thread painter;

    void Paint(int frame, Scene scene) {
        xcb_connection_t* c = x.Get();
        const ScenePaint paint = PaintOf(scene);
        auto fill = [&](uint32_t rgb, int left, int top, int w, int h) {
            // The 0xRRGGBB value is used directly as the foreground pixel.
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &rgb);
            // Coordinates narrow to X's 16-bit fields, and the bar's left edge goes negative as it
            // enters from the left.
            const xcb_rectangle_t rect = {static_cast<int16_t>(left), static_cast<int16_t>(top),
                                          static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
            xcb_poly_fill_rectangle(c, id, gc, 1, &rect);
        };
        fill(paint.background, 0, 0, width, height);
        // Moving content: a small bar sweeping across and a pulsing square.
        const int bar = (frame * 12) % (width + 60) - 60;
        fill(paint.bar, bar, height / 3, 60, height / 10);
        const int side = 20 + (frame % 10) * 3;
        fill(paint.square, width - side - 20, height - side - 20, side, side);
        // Flushing sends the frame's requests at once instead of waiting for the buffer to fill.
        xcb_flush(c);
    }
};

SyntheticGame::SyntheticGame() = default;

SyntheticGame::~SyntheticGame() {
    Close();
}

bool SyntheticGame::Open(int width, int height, std::string& error) {
    m_window = std::make_unique<Window>();
    Window& w = *m_window;
    // On this failure m_window stays set, and Close later frees it without touching X.
    if (!w.x.Ok()) {
        error = "cannot connect to the X display";
        return false;
    }
    xcb_connection_t* c = w.x.Get();
    w.width = width;
    w.height = height;
    w.id = xcb_generate_id(c);
    // Values follow the mask's bit order: a black background pixel, then override-redirect on, so
    // no window manager reframes or places the window.
    const uint32_t values[] = {0x000000, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w.id, w.x.Root(), 40, 40,
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(std::strlen(kGameTitle)), kGameTitle);
    w.gc = xcb_generate_id(c);
    xcb_create_gc(c, w.gc, w.id, 0, nullptr);
    xcb_map_window(c, w.id);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, w.id, XCB_CURRENT_TIME);
    // Frame 0 is drawn and Sync waits for the server to handle it, so the window already has
    // content when Open returns.
    w.Paint(0, m_scene.load());
    w.x.Sync();
    w.running.store(true);
    // The painter reads m_scene through this, so SetScene takes effect on the next frame.
    w.painter = std::thread([this, &w] {
        for (int frame = 1; w.running.load(); ++frame) {
            w.Paint(frame, m_scene.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    return true;
}

HWND SyntheticGame::Handle() const {
    // The 32-bit X id is carried in the HWND type as an opaque value.
    return m_window ? reinterpret_cast<HWND>(static_cast<uintptr_t>(m_window->id)) : nullptr;
}

void SyntheticGame::Close() {
    if (!m_window) return;
    Window& w = *m_window;
    // exchange makes a second Close, or one after a failed Open, skip the join.
    if (w.running.exchange(false)) w.painter.join();
    if (w.id != 0 && w.x.Ok()) {
        xcb_destroy_window(w.x.Get(), w.id);
        w.x.Sync();
    }
    m_window.reset();
}

}  // namespace tarsel_host
