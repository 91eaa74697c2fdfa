/*
 * Starts a desktop for tests: picom compositing an existing X display, or weston with Xwayland
 * inside it. Each is run through sh, which prints the ready line and then execs the program. Start
 * polls with WaitFor until the desktop is usable and records the X display tests should use. Stop
 * ends the child, removes weston's runtime directory and clears the display. Start calls Stop
 * first, so a session can be restarted.
 */
#include "support/desktop_session.h"

#include <stdlib.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace tarsel_test {

namespace {

using Clock = std::chrono::steady_clock;

// The compositing manager keeps windows apart: a window mapped on the
// display has a pixmap of its own (picom takes its selection before it
// redirects the windows).
bool CompositorRunning(const std::string& display) {
    // The probe maps a 1x1 override-redirect window and asks for its composite pixmap. That
    // request succeeds only while a compositor redirects windows. The version query comes first
    // because the Composite extension must be negotiated before use. The probe window goes away
    // with the connection.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    bool redirected = false;
    if (xcb_connection_has_error(c) == 0) {
        std::free(
            xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = {1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, window);
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_generic_error_t* error =
            xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
        redirected = error == nullptr;
        std::free(error);
    }
    xcb_disconnect(c);
    return redirected;
}

// The display weston's Xwayland listens on, from weston's log.
std::string XwaylandDisplay(const std::string& log) {
    std::ifstream in(log);
    // sizeof kLine - 1 leaves out the terminating NUL. For "xserver listening on display :1" the
    // result is ":1".
    static const char kLine[] = "xserver listening on display ";
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(kLine);
        if (at != std::string::npos) return line.substr(at + sizeof kLine - 1);
    }
    return "";
}

bool Connects(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return ok;
}

// Polls every 50 ms until ready returns true or the time runs out.
template <typename Ready>
bool WaitFor(Ready ready, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

bool DesktopSession::Start(const std::string& kind, const std::string& xDisplay, int width,
                           int height) {
    Stop();
    std::string ready;
    // The helper prints the ready line itself, then becomes the desktop, so
    // that stopping the child stops the desktop.
    if (kind == "picom") {
        // DISPLAY is set in this process so the child inherits it.
        setenv("DISPLAY", xDisplay.c_str(), 1);
        if (!m_process.Start(
                {"sh", "-c", "echo ready; exec picom --backend xrender --no-fading-openclose"}, 10,
                ready, m_error)) {
            return false;
        }
        // The ready line only shows that the shell ran, so the display is probed until picom is
        // really compositing.
        if (!WaitFor([&] { return CompositorRunning(xDisplay); }, 20)) {
            m_error = "picom does not composite the display";
            return false;
        }
        m_display = xDisplay;
        return true;
    }
    if (kind == "weston") {
        // This is a writable array because mkdtemp fills in the name in place.
        char dir[] = "/tmp/tarsel-weston-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            m_error = "no runtime directory";
            return false;
        }
        m_runtimeDir = dir;
        const std::string log = m_runtimeDir + "/weston.log";
        setenv("DISPLAY", xDisplay.c_str(), 1);
        // weston creates its wayland-tarsel socket in XDG_RUNTIME_DIR.
        setenv("XDG_RUNTIME_DIR", m_runtimeDir.c_str(), 1);
        std::ostringstream command;
        command << "echo ready; exec weston --backend=x11-backend.so --use-pixman --xwayland"
                << " --socket=wayland-tarsel --idle-time=0 --width=" << width
                << " --height=" << height << " --log=" << log;
        if (!m_process.Start({"sh", "-c", command.str()}, 10, ready, m_error)) return false;
        std::string display;
        // The lambda assigns display as it polls, so the found name is left in display for the
        // steps below.
        if (!WaitFor([&] { return !(display = XwaylandDisplay(log)).empty(); }, 30)) {
            m_error = "weston did not start Xwayland (see " + log + ")";
            return false;
        }
        // Xwayland starts on the first connection.
        if (!WaitFor([&] { return Connects(display); }, 30)) {
            m_error = "Xwayland on " + display + " does not answer";
            return false;
        }
        m_display = display;
        return true;
    }
    m_error = "unknown desktop " + kind;
    return false;
}

void DesktopSession::Stop() {
    m_process.Stop();
    if (!m_runtimeDir.empty()) {
        // A failed removal is only reported and does not stop the rest of Stop.
        const std::string command = "rm -rf '" + m_runtimeDir + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "cannot remove %s\n", m_runtimeDir.c_str());
        m_runtimeDir.clear();
    }
    // The display is cleared, so a failed restart does not leave the old one reported.
    m_display.clear();
}

}  // namespace tarsel_test
