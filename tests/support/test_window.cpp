/*
 * Gives the X11 tests a direct xcb connection to $DISPLAY and plain windows on it. TestDisplay
 * holds the connection, the root and the root visual's colour masks, turns 0xRRGGBB into that
 * visual's pixel values, and sets the focus or _NET_ACTIVE_WINDOW. TestWindow borrows a
 * TestDisplay, which must outlive it, to create, recolour, raise and destroy one mapped window.
 * Every change ends in Sync, so the server has applied it before the test looks.
 */
#include "support/test_window.h"

#include "capture/x11/xcb_visuals.h"

#include <cstdlib>
#include <cstring>

namespace tarsel_test {

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    // only_if_exists is 0, so the atom is created if it does not exist yet; a missing reply yields
    // 0.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t atom = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return atom;
}

}  // namespace

TestDisplay::TestDisplay() {
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection) != 0) {
        // A failed xcb connection still has to be disconnected to free it; the null pointer then
        // marks the display as unusable.
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_root = screen->root;
    m_rootDepth = screen->root_depth;
    const xcb_visualtype_t* visual =
        tarsel::x11::FindVisual(xcb_get_setup(m_connection), screen->root_visual);
    // Zero masks mean the root visual is not TrueColor, and PixelOf then passes colours through
    // unchanged.
    if (!tarsel::x11::TrueColorMasks(visual, m_masks)) m_masks[0] = m_masks[1] = m_masks[2] = 0;
}

uint32_t TestDisplay::PixelOf(uint32_t rgb) const {
    if (m_masks[0] == 0) return rgb;
    uint32_t pixel = 0;
    for (int i = 0; i < 3; ++i) {
        const uint32_t mask = m_masks[i];
        // Channel i is red, green, blue in turn, each scaled from 8 bits to its mask's width with
        // rounding. For a five-bit mask 0xF800, 0xFF gives 31 and 0x80 gives 16, both shifted up
        // by 11.
        const uint32_t value = (rgb >> (16 - 8 * i)) & 0xFFu;
        int shift = 0;
        while (((mask >> shift) & 1u) == 0) ++shift;
        const uint64_t top = mask >> shift;
        pixel |= static_cast<uint32_t>((value * top + 127) / 255) << shift;
    }
    return pixel;
}

TestDisplay::~TestDisplay() {
    if (m_connection != nullptr) xcb_disconnect(m_connection);
}

void TestDisplay::Sync() const {
    // A round trip: the reply comes only once the server has handled every earlier request.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

void TestDisplay::FocusNone() const {
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
    Sync();
}

void TestDisplay::FocusPointerRoot() const {
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT,
                        XCB_CURRENT_TIME);
    Sync();
}

void TestDisplay::FocusWindow(xcb_window_t window) const {
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    Sync();
}

void TestDisplay::SetActiveWindowProperty(xcb_window_t window) const {
    const xcb_atom_t active = Atom(m_connection, "_NET_ACTIVE_WINDOW");
    // A zero window removes the property instead of writing zero into it.
    if (window == 0) {
        xcb_delete_property(m_connection, m_root, active);
    } else {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, active, XCB_ATOM_WINDOW,
                            32, 1, &window);
    }
    Sync();
}

TestWindow::TestWindow(const TestDisplay& display, int x, int y, int width, int height,
                       uint32_t rgb, xcb_window_t parent, Kind kind)
    : m_display(display) {
    xcb_connection_t* c = display.Get();
    m_window = xcb_generate_id(c);
    // The values go in mask-bit order, background pixel before override-redirect, as xcb requires.
    const uint32_t values[] = {display.PixelOf(rgb), kind == kOverrideRedirect ? 1u : 0u};
    // A zero parent means the root.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, parent != 0 ? parent : display.Root(),
                      static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, m_window);
    display.Sync();
}

TestWindow::~TestWindow() {
    Destroy();
}

void TestWindow::Fill(uint32_t rgb) {
    xcb_connection_t* c = m_display.Get();
    const uint32_t pixel = m_display.PixelOf(rgb);
    xcb_change_window_attributes(c, m_window, XCB_CW_BACK_PIXEL, &pixel);
    xcb_clear_area(c, 0, m_window, 0, 0, 0, 0);
    m_display.Sync();
}

void TestWindow::Raise() {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_display.Get(), m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    m_display.Sync();
}

void TestWindow::Destroy() {
    if (m_window == 0 || !m_display.Ok()) return;
    xcb_destroy_window(m_display.Get(), m_window);
    m_display.Sync();
    // Zeroing the id makes a second Destroy, including the destructor's, do nothing.
    m_window = 0;
}

void TestWindow::SetWmState() {
    xcb_connection_t* c = m_display.Get();
    const xcb_atom_t state = Atom(c, "WM_STATE");
    // WM_STATE holds two 32-bit values, the state and then the icon window, and is typed by its
    // own atom.
    const uint32_t normal[] = {1, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, state, state, 32, 2, normal);
    m_display.Sync();
}

}  // namespace tarsel_test
