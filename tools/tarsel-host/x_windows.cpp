/*
 * Starts a private Xvfb and finds the window to watch. StartPrivateDisplay launches Xvfb on a
 * display it picks and exports $DISPLAY, which XConnection's constructor then connects to, so the
 * display must be started first. XConnection owns one xcb connection and its screen's root, and
 * Sync makes a round trip. FindWindow resolves a window by numeric id, checked against the server,
 * or by a substring of its title. It searches the root's children and one level beneath them,
 * reading _NET_WM_NAME as UTF-8 before WM_NAME.
 */
#include "x_windows.h"

#include "capture/x11/xcb_reply.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tarsel_host {

namespace {

template <typename T>
using Reply = tarsel::x11::XcbReply<T>;

// only_if_exists is 0, so the atom is created if absent. A failed reply gives XCB_NONE, which
// Title skips.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_NONE);
}

std::string Title(xcb_connection_t* c, xcb_window_t window, xcb_atom_t netName, xcb_atom_t utf8) {
    // The UTF-8 _NET_WM_NAME is tried before the legacy WM_NAME string, and the first non-empty
    // value wins.
    for (const auto& [property, type] :
         {std::pair<xcb_atom_t, xcb_atom_t>{netName, utf8}, {XCB_ATOM_WM_NAME, XCB_ATOM_STRING}}) {
        if (property == XCB_NONE) continue;
        // This reads at most 1024 32-bit units of the property, starting at offset 0.
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
        if (reply && xcb_get_property_value_length(reply.get()) > 0) {
            return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               static_cast<size_t>(xcb_get_property_value_length(reply.get())));
        }
    }
    return std::string();
}

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t window) {
    // A failed query yields no children instead of an error.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children,
                                     children + xcb_query_tree_children_length(tree.get()));
}

}  // namespace

bool StartPrivateDisplay(tarsel_tools::ChildProcess& server, int width, int height,
                         std::string& error) {
#ifndef TARSEL_HOST_XVFB
#define TARSEL_HOST_XVFB "Xvfb"
#endif
    // For 640 by 480 this gives "640x480x24", a 24-bit screen 0.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::string number;
    // -displayfd makes Xvfb pick a free display and write its number, which Start hands back in
    // number. -noreset keeps the server from resetting when its last client disconnects.
    if (!server.Start({TARSEL_HOST_XVFB, "-displayfd", "1", "-screen", "0", screen, "-nolisten",
                       "tcp", "-noreset"},
                      20, number, error)) {
        error = "cannot start a private Xvfb: " + error;
        return false;
    }
    // $DISPLAY is overwritten, so later connections in this process, such as XConnection, go to
    // the private server.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

XConnection::XConnection() {
    int screen = 0;
    // A null name connects to $DISPLAY and sets screen to the screen number it names.
    m_connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(m_connection) != 0) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The roots iterator steps forward screen times to reach that screen's root.
    for (; it.rem > 0 && screen > 0; --screen) xcb_screen_next(&it);
    m_root = it.data->root;
}

XConnection::~XConnection() {
    if (m_connection != nullptr) xcb_disconnect(m_connection);
}

void XConnection::Sync() const {
    // Any request with a reply forces a round trip, so every earlier request has been processed
    // when it returns; the reply is only freed.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

std::string WindowTitle(xcb_connection_t* c, xcb_window_t window) {
    return Title(c, window, Atom(c, "_NET_WM_NAME"), Atom(c, "UTF8_STRING"));
}

bool FindWindow(const XConnection& x, const std::string& idOrName, xcb_window_t& window,
                std::string& error) {
    xcb_connection_t* c = x.Get();
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hexadecimal and leading-0 octal. A title such as "game" leaves
    // end at its first character and falls through to the title search.
    const unsigned long id = std::strtoul(idOrName.c_str(), &end, 0);
    if (!idOrName.empty() && end != nullptr && *end == '\0') {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(id)), nullptr));
        // An id over 32 bits is rejected even if its truncated value names a real window.
        if (!attributes || id > 0xFFFFFFFFul) {
            error = "no window with id " + idOrName;
            return false;
        }
        window = static_cast<xcb_window_t>(id);
        return true;
    }
    const xcb_atom_t netName = Atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    // Top-level windows, and one level below them for window-manager frames.
    for (xcb_window_t top : Children(c, x.Root())) {
        std::vector<xcb_window_t> candidates = {top};
        for (xcb_window_t child : Children(c, top)) candidates.push_back(child);
        for (xcb_window_t candidate : candidates) {
            // The first match in tree order wins. An empty argument matches the first candidate,
            // since every title contains the empty string.
            if (Title(c, candidate, netName, utf8).find(idOrName) != std::string::npos) {
                window = candidate;
                return true;
            }
        }
    }
    error = "no window whose title contains \"" + idOrName + "\"";
    // In a Wayland session the game may be a Wayland window, which X cannot see.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Only a set, non-empty WAYLAND_DISPLAY adds the Xwayland hint.
    if (wayland != nullptr && *wayland != '\0') {
        error +=
            " on the X display: native Wayland windows cannot be captured; run the game "
            "under Xwayland (SDL_VIDEODRIVER=x11, or the game's own X11 option)";
    }
    return false;
}

}  // namespace tarsel_host
