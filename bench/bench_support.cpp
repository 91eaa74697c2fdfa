/*
 * Starts a private Xvfb screen on first use and keeps one xcb connection to it, which every
 * benchmark shares. PictureWindow places a window on that screen's root, paints Picture() into it
 * and gives it input focus; its destructor removes it. Screen() holds the server and connection as
 * a function-local static, so they live until exit. If the server or the connection fails, the
 * connection stays null: BenchConnection returns null and PictureWindow stays at id 0. Sync makes
 * the server finish each step before the next starts.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/xvfb_server.h"

namespace tarsel_bench {

namespace {

struct BenchScreen {
    tarsel_test::XvfbServer server;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;

    BenchScreen() {
        // At 3840 x 2160, any window up to 4K fits on the root.
        if (!server.Start(3840, 2160)) {
            std::fprintf(stderr, "bench: cannot start Xvfb: %s\n", server.Error().c_str());
            return;
        }
        // xcb_connect with a null name reads $DISPLAY, so it reaches this server.
        setenv("DISPLAY", server.Display().c_str(), 1);
        connection = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even on failure, so the error is checked and
        // that object freed.
        if (xcb_connection_has_error(connection) != 0) {
            xcb_disconnect(connection);
            connection = nullptr;
            return;
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    ~BenchScreen() {
        if (connection != nullptr) xcb_disconnect(connection);
    }
};

// Destroyed at exit, which stops the server with it.
BenchScreen& Screen() {
    static BenchScreen screen;
    return screen;
}

void Sync(xcb_connection_t* c) {
    // GetInputFocus needs a reply, and the server answers only after handling every earlier
    // request.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Puts the picture in strips small enough for one request each.
void Paint(xcb_connection_t* c, xcb_window_t window, const tarsel::CapturedFrame& picture) {
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    // At 3840 wide, 64 rows are 64 * 3840 * 4 = 983,040 bytes per request.
    const int rowsPerStrip = 64;
    for (int top = 0; top < picture.height; top += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, picture.height - top);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc,
                      static_cast<uint16_t>(picture.width), static_cast<uint16_t>(rows), 0,
                      static_cast<int16_t>(top), 0, 24,
                      static_cast<uint32_t>(picture.width) * rows * 4,
                      &picture.pixels[static_cast<size_t>(top) * picture.width * 4]);
        Sync(c);
    }
    xcb_free_gc(c, gc);
}

}  // namespace

xcb_connection_t* BenchConnection() {
    return Screen().connection;
}

PictureWindow::PictureWindow(int width, int height) {
    BenchScreen& screen = Screen();
    xcb_connection_t* c = screen.connection;
    if (c == nullptr) return;
    m_window = xcb_generate_id(c);
    // The values follow the mask's bit order: background pixel 0, then override-redirect on.
    const uint32_t values[] = {0, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen.root, 0, 0,
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, m_window);
    Sync(c);
    Paint(c, m_window, Picture(width, height));
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
    Sync(c);
}

PictureWindow::~PictureWindow() {
    xcb_connection_t* c = Screen().connection;
    // An id of 0 means the constructor returned before creating a window.
    if (m_window == 0 || c == nullptr) return;
    xcb_destroy_window(c, m_window);
    Sync(c);
}

}  // namespace tarsel_bench
