// The doctor's checks of an X display: its extensions and pixel format, how
// the library captures and tells the window in front there.
#include <netdb.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/x11/xcb_reply.h"
#include "capture/x11/xcb_visuals.h"
#include "capture/x11/xwayland_probe.h"
#include "doctor_platform.h"
#include "x_windows.h"

namespace tarsel_host {

namespace {

using tarsel::x11::XcbReply;

// Each request is followed at once by a wait for its reply; XcbReply frees the reply, and a null
// reply counts as absent.
bool HasExtension(xcb_connection_t* c, const char* name) {
    const XcbReply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
        c, xcb_query_extension(c, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply != nullptr && reply->present;
}

// only_if_exists is 1, so an atom no client has interned comes back as XCB_NONE instead of being
// created.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_NONE);
}

// A compositing manager on screen 0 owns the _NET_WM_CM_S0 selection; no atom or no owner both
// mean none runs.
bool CompositorRunning(xcb_connection_t* c) {
    const xcb_atom_t selection = Atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_NONE) return false;
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return owner != nullptr && owner->owner != XCB_NONE;
}

std::string Hex(uint32_t value) {
    // 16 bytes hold 0x, the eight hex digits of any 32-bit value and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The screen's pixel format in words, and whether the library reads it.
bool DescribePixels(xcb_connection_t* c, const xcb_screen_t* screen, std::string& text) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    // The checks run in order and the first one that fails ends the text with why: a visual that
    // is not TrueColor, most-significant-byte-first images, then a size other than 16 or 32 bits
    // per pixel.
    const int bitsPerPixel = tarsel::x11::BitsPerPixelOf(setup, screen->root_depth);
    text = "depth " + std::to_string(screen->root_depth) + ", " + std::to_string(bitsPerPixel) +
           " bits per pixel";
    uint32_t masks[3];
    if (!tarsel::x11::TrueColorMasks(tarsel::x11::FindVisual(setup, screen->root_visual), masks)) {
        text += ", not TrueColor: the library cannot read these pixels";
        return false;
    }
    text +=
        ", TrueColor red " + Hex(masks[0]) + " green " + Hex(masks[1]) + " blue " + Hex(masks[2]);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        text += ", most significant byte first: the library cannot read these pixels";
        return false;
    }
    if (bitsPerPixel != 16 && bitsPerPixel != 32) {
        text += ": the library reads 16 and 32 bits per pixel only";
        return false;
    }
    return true;
}

// A window named by a property of another (XCB_NONE when it names none).
bool WindowProperty(xcb_connection_t* c, xcb_window_t window, const char* name,
                    xcb_window_t& value) {
    // The property is read as one 32-bit WINDOW value from offset 0; a missing atom, another type
    // or fewer than 4 bytes all count as absent and leave value untouched.
    const xcb_atom_t atom = Atom(c, name);
    if (atom == XCB_NONE) return false;
    const XcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    const bool present = property != nullptr && property->type == XCB_ATOM_WINDOW &&
                         xcb_get_property_value_length(property.get()) >= 4;
    if (present) value = *static_cast<const xcb_window_t*>(xcb_get_property_value(property.get()));
    return present;
}

// How the library tells which window is in front, from what the display
// shows now: the window manager's answer when it gives one, else the focus.
std::string DescribeForeground(xcb_connection_t* c, xcb_window_t root) {
    // published and managed are read apart so four cases can be told: an active window, a property
    // set to none, a window manager that has set nothing yet, and no window manager.
    xcb_window_t active = XCB_NONE;
    const bool published = WindowProperty(c, root, "_NET_ACTIVE_WINDOW", active);
    xcb_window_t manager = XCB_NONE;
    std::string who = "the window manager";
    const bool managed =
        WindowProperty(c, root, "_NET_SUPPORTING_WM_CHECK", manager) && manager != XCB_NONE;
    if (managed) {
        // The title of the window manager's check window names it when it has one.
        const std::string name = WindowTitle(c, manager);
        if (!name.empty()) who += " (" + name + ")";
    }
    if (published && active != XCB_NONE) {
        return who + " publishes the active window (_NET_ACTIVE_WINDOW), now " + Hex(active);
    }
    if (published) {
        return who + " publishes that no window is active: none is in front until it activates one";
    }
    if (managed) {
        return who +
               " runs but has not published an active window yet (_NET_ACTIVE_WINDOW is "
               "unset): until it does, the input focus decides";
    }
    return "no window manager runs (nothing sets _NET_SUPPORTING_WM_CHECK): the input focus "
           "decides";
}

}  // namespace

bool CheckPlatform(Report& report, const std::string&) {
    // Without DISPLAY nothing further can be checked, so false is returned; a Wayland session gets
    // its own explanation.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (display == nullptr || *display == '\0') {
        if (wayland != nullptr && *wayland != '\0') {
            report.Line(
                "display", false,
                "a Wayland session without an X display: the library captures through X, so it can "
                "capture games that run through Xwayland (most games and Proton titles) once "
                "Xwayland "
                "runs; native Wayland windows cannot be captured");
        } else {
            report.Line("display", false, "no X display: set DISPLAY");
        }
        return false;
    }
    XConnection x;
    if (!x.Ok()) {
        report.Line("display", false, std::string("cannot connect to the X display ") + display);
        return false;
    }
    xcb_connection_t* c = x.Get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Only the first screen of the setup is checked.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const std::string vendor(xcb_setup_vendor(setup), xcb_setup_vendor_length(setup));
    report.Line("display", true,
                std::string(display) + ", " + vendor + ", screen " +
                    std::to_string(screen->width_in_pixels) + "x" +
                    std::to_string(screen->height_in_pixels));

    const bool shm = HasExtension(c, "MIT-SHM");
    const bool composite = HasExtension(c, "Composite");
    const bool xwayland = tarsel::x11::IsXwaylandServer(c, screen->root);
    const bool compositor = CompositorRunning(c);
    report.Line("extensions", true,
                std::string("MIT-SHM ") + (shm ? "yes" : "no (captures use a slower plain copy)") +
                    ", Composite " + (composite ? "yes" : "no") + (xwayland ? ", Xwayland" : "") +
                    (compositor ? ", a compositing manager runs" : ""));
    // Under Xwayland, Composite decides whether anything can be captured, so its absence is a
    // problem; elsewhere Composite with a running compositor means per-window pixmaps, anything
    // else means the root window is read.
    if (xwayland) {
        report.Line(
            "capture", composite,
            composite
                ? "Xwayland: windows are read from their own pixmaps"
                : "Xwayland without the Composite extension: its root window has no pixels, so "
                  "nothing can be captured");
    } else if (composite && compositor) {
        report.Line("capture", true,
                    "a composited display: windows are read from their own pixmaps");
    } else {
        report.Line("capture", true,
                    "windows are read from the screen (the root window): what covers the game is "
                    "captured too, "
                    "as on Windows");
    }

    std::string pixels;
    // DescribePixels fills pixels, and its result makes the line ok or a problem.
    report.Line("pixel format", DescribePixels(c, screen, pixels), pixels);

    report.Line("foreground", true, DescribeForeground(c, screen->root));
    return true;
}

HWND WholeScreen() {
    const XConnection x;
    // The root window id is carried by value in an HWND, as FindTarget does with window ids.
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(x.Root()));
}

std::string ResolveError(const std::string& host) {
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host.c_str(), "443", nullptr, &found);
    if (found != nullptr) freeaddrinfo(found);
    // Success gives an empty string, failure gai_strerror's text.
    return error == 0 ? "" : gai_strerror(error);
}

std::string BlackCaptureAdvice() {
    return "the capture is all black: the window may not be drawn yet, or it is not "
           "composited and another surface shows where it is (an overlay, a game drawing "
           "straight to the screen); run the game windowed, or with a compositing manager";
}

const char kDoctorHelp[] =
    "usage: tarsel-host doctor [--window ID|TITLE] [--model FILE] [--lib PATH]\n"
    "  Checks the display, its extensions and pixel format, how the foreground\n"
    "  window is found, a test capture of the window (when given; one all black\n"
    "  is named with what to do), the model (the project's colour model by\n"
    "  default) and the configuration server, and\n"
    "  says what works and what does not. Exits with 1 when something the monitor\n"
    "  needs does not work; a configuration server out of reach is a warning (the\n"
    "  library then runs on the host's values).\n";

}  // namespace tarsel_host
