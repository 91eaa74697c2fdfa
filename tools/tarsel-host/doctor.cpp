// tarsel-host doctor: what of the library works on this display, in plain
// words, one line per check.
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "capture/x11/xwayland_probe.h"
#include "command_support.h"
#include "commands.h"
#include "host_session.h"
#include "recorder.h"
#include "x_windows.h"
#include "log/texts.h"

namespace tarsel_host {

namespace {

const char kDoctorHelp[] =
    "usage: tarsel-host doctor [--window ID|TITLE] [--model FILE] [--lib PATH]\n"
    "  Checks the display, its extensions and pixel format, how the foreground\n"
    "  window is found, a test capture of the window (when given), the model\n"
    "  (the project's colour model by default) and the configuration server, and\n"
    "  says what works and what does not. Exits with 1 when something the monitor\n"
    "  needs does not work; a configuration server out of reach is a warning (the\n"
    "  library then runs on the host's values).\n";

// The report goes to standard output; the library's own console lines, which
// it writes there too, go nowhere.
class Report {
public:
    Report() {
        std::fflush(stdout);
        m_out = fdopen(dup(STDOUT_FILENO), "w");
        const int nowhere = open("/dev/null", O_WRONLY);
        if (m_out == nullptr || nowhere < 0) {
            m_out = stdout;
        } else {
            dup2(nowhere, STDOUT_FILENO);
        }
        if (nowhere >= 0) close(nowhere);
    }
    ~Report() {
        if (m_out != stdout) std::fclose(m_out);
    }
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    void Line(const char* check, bool ok, const std::string& text) {
        Write(check, ok ? "ok     " : "PROBLEM", text);
        if (!ok) ++m_problems;
    }
    // Something that does not stop the monitor from working.
    void Warn(const char* check, const std::string& text) {
        Write(check, "WARN   ", text);
        ++m_warnings;
    }
    void Summary() {
        const std::string warnings =
            m_warnings == 0 ? "" : " (" + std::to_string(m_warnings) + " warning(s))";
        std::fprintf(m_out, "%s%s\n",
                     m_problems == 0 ? "everything the library needs works here"
                                     : (std::to_string(m_problems) + " problem(s) found").c_str(),
                     warnings.c_str());
        std::fflush(m_out);
    }
    int Problems() const { return m_problems; }

private:
    void Write(const char* check, const char* verdict, const std::string& text) {
        std::fprintf(m_out, "%-14s %s  %s\n", check, verdict, text.c_str());
        std::fflush(m_out);
    }

    FILE* m_out = stdout;
    int m_problems = 0;
    int m_warnings = 0;
};

// The host of a URL, and why its name does not resolve (empty when it does).
std::string HostOf(const std::string& url) {
    const size_t start = url.find("://");
    const size_t from = start == std::string::npos ? 0 : start + 3;
    return url.substr(from, url.find_first_of(":/", from) - from);
}

std::string ResolveError(const std::string& host) {
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host.c_str(), "443", nullptr, &found);
    if (found != nullptr) freeaddrinfo(found);
    return error == 0 ? "" : gai_strerror(error);
}

bool HasExtension(xcb_connection_t* c, const char* name) {
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        c, xcb_query_extension(c, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const bool present = reply != nullptr && reply->present;
    std::free(reply);
    return present;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_NONE);
    std::free(reply);
    return atom;
}

bool CompositorRunning(xcb_connection_t* c) {
    const xcb_atom_t selection = Atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool running = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    return running;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The screen's pixel format in words, and whether the library reads it.
bool DescribePixels(xcb_connection_t* c, const xcb_screen_t* screen, std::string& text) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    int bitsPerPixel = 0;
    for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0;
         xcb_format_next(&f)) {
        if (f.data->depth == screen->root_depth) bitsPerPixel = f.data->bits_per_pixel;
    }
    text = "depth " + std::to_string(screen->root_depth) + ", " + std::to_string(bitsPerPixel) +
           " bits per pixel";
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0;
         xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
             xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual) continue;
            if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR) {
                text += ", not TrueColor: the library cannot read these pixels";
                return false;
            }
            text += ", TrueColor red " + Hex(v.data->red_mask) + " green " +
                    Hex(v.data->green_mask) + " blue " + Hex(v.data->blue_mask);
        }
    }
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
    const xcb_atom_t atom = Atom(c, name);
    if (atom == XCB_NONE) return false;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool present = property != nullptr && property->type == XCB_ATOM_WINDOW &&
                         xcb_get_property_value_length(property) >= 4;
    if (present) value = *static_cast<const xcb_window_t*>(xcb_get_property_value(property));
    std::free(property);
    return present;
}

// How the library tells which window is in front, from what the display
// shows now: the window manager's answer when it gives one, else the focus.
std::string DescribeForeground(xcb_connection_t* c, xcb_window_t root) {
    xcb_window_t active = XCB_NONE;
    const bool published = WindowProperty(c, root, "_NET_ACTIVE_WINDOW", active);
    xcb_window_t manager = XCB_NONE;
    std::string who = "the window manager";
    const bool managed =
        WindowProperty(c, root, "_NET_SUPPORTING_WM_CHECK", manager) && manager != XCB_NONE;
    if (managed) {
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

struct ShotResult {
    int code = 1;
    int width = 0;
    int height = 0;
    std::string message;
    static void On(const char*, int width, int height, int code, const char* message, void* self) {
        auto* result = static_cast<ShotResult*>(self);
        result->code = code;
        result->width = width;
        result->height = height;
        result->message = message != nullptr ? message : "";
    }
};

// The display's checks; false when there is no display to check further.
bool CheckDisplay(Report& report) {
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
    report.Line("pixel format", DescribePixels(c, screen, pixels), pixels);

    report.Line("foreground", true, DescribeForeground(c, screen->root));
    return true;
}

}  // namespace

int RunDoctor(const std::vector<std::string>& args) {
    Options options;
    std::string error;
    if (!options.Parse(args, {"--window", "--model", "--lib"}, {"--help", "-h"}, error)) {
        return Fail(error + " (try tarsel-host doctor --help)");
    }
    if (options.Has("--help") || options.Has("-h")) {
        std::fputs(kDoctorHelp, stdout);
        return 0;
    }
    Report report;
    if (!CheckDisplay(report)) {
        report.Summary();
        return 1;
    }

    Recorder recorder;  // only the log lines of the session are read
    HostSession session;
    if (!session.Open(options.Get("--lib"), recorder, error)) {
        report.Line("library", false, error);
        report.Summary();
        return 1;
    }
    report.Line("library", true, "loaded");

    XConnection x;
    xcb_window_t window = x.Root();
    if (!options.Get("--window").empty()) {
        if (!FindWindow(x, options.Get("--window"), window, error)) {
            report.Line("window", false, error);
            window = x.Root();
        } else {
            session.Service().Init(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)));
            ShotResult shot;
            session.Service().CaptureScreenAsync(0, &ShotResult::On, &shot);
            std::string method;
            session.Saw("[ScreenCapturer] Capture method: ", &method);
            std::string why;
            session.Saw(tarsel::texts::CaptureUnavailable(""), &why);
            if (shot.code == TARSEL_SCREENSHOT_OK) {
                report.Line("test capture", true,
                            std::to_string(shot.width) + "x" + std::to_string(shot.height) +
                                " of window " + Hex(window) +
                                (method.empty() ? "" : "; " + method.substr(method.find(':') + 2)));
            } else if (shot.code == TARSEL_SCREENSHOT_NOT_FOREGROUND) {
                report.Line("test capture", false,
                            "the window is not in front: bring it to the front and run again");
            } else {
                report.Line("test capture", false,
                            std::to_string(shot.code) + " " + shot.message +
                                (why.empty() ? "" : "; " + why));
            }
        }
    }
    // The model and the configuration fetch of a start.
    session.Service().Init(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)));
    const std::string model = options.Get("--model", DefaultModel());
    if (session.Service().StartSceneMonitor(model.c_str(), 5, 15, 5, 5)) {
        report.Line("model", true, model + " loads and fits the classifier");
        // A fetch ends within a minute whatever the server does.
        for (int i = 0; i < 650 && !session.Saw(tarsel::texts::kConfigDone) &&
                        !session.Saw(tarsel::texts::kConfigFailed);
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const bool fetched = session.Saw(tarsel::texts::kConfigDone);
        // The server the start asked, from the line that names it.
        std::string prefix = tarsel::texts::ConfigServer(0, "");
        prefix.resize(prefix.find('=') + 1);
        std::string asked;
        session.Saw(prefix, &asked);
        const size_t at = asked.find("configUrl=");
        const std::string url =
            at == std::string::npos ? "the configuration server" : asked.substr(at + 10);
        if (fetched) {
            report.Line("config server", true, HostOf(url) + " answered; its values are applied");
        } else {
            // Through a proxy the name is the proxy's to resolve.
            const char* proxy = std::getenv("https_proxy");
            const std::string why = proxy != nullptr && *proxy != '\0'
                                        ? "not reached through the proxy " + std::string(proxy)
                                        : ResolveError(HostOf(url));
            report.Warn("config server", HostOf(url) + ": " +
                                             (why.empty() ? "not reached or refused" : why) +
                                             "; the library runs on the host's values");
        }
        session.Service().StopSceneMonitor();
    } else {
        std::string line;
        if (!session.Saw(tarsel::texts::ModelLoadFailed(""), &line))
            line = "monitoring did not start";
        report.Line("model", false, model + ": " + line);
    }
    session.Close();
    report.Summary();
    return report.Problems() == 0 ? 0 : 1;
}

}  // namespace tarsel_host
