// tarsel-host doctor: what of the library works here, in plain words, one
// line per check. The platform's own checks (the display or desktop, the
// capture method, DPI, what sits beside the library) come from
// doctor_x11.cpp and doctor_win32.cpp; the library's checks, through the
// library as a host loads it, are the same on both.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base64_decode.h"
#include "command_support.h"
#include "commands.h"
#include "doctor_platform.h"
#include "doctor_report.h"
#include "host_platform.h"
#include "host_session.h"
#include "picture_files.h"
#include "recorder.h"
#include "log/texts.h"

namespace tarsel_host {

namespace {

// The host of a URL.
std::string HostOf(const std::string& url) {
    const size_t start = url.find("://");
    const size_t from = start == std::string::npos ? 0 : start + 3;
    return url.substr(from, url.find_first_of(":/", from) - from);
}

std::string HandleText(HWND window) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

struct ShotResult {
    int code = 1;
    int width = 0;
    int height = 0;
    std::string base64;
    std::string message;
    static void On(const char* base64, int width, int height, int code, const char* message,
                   void* self) {
        auto* result = static_cast<ShotResult*>(self);
        result->code = code;
        result->width = width;
        result->height = height;
        result->base64 = base64 != nullptr ? base64 : "";
        result->message = message != nullptr ? message : "";
    }
};

// Every pixel black, within what JPEG makes of black.
bool AllBlack(const std::string& base64) {
    tarsel::CapturedFrame picture;
    std::string error;
    if (!DecodePicture(tarsel_tools::Base64Decode(base64), picture, error)) return false;
    for (uint8_t value : picture.pixels) {
        if (value > 16) return false;
    }
    return true;
}

// A screenshot of the named window, as the monitor would take it.
void CheckCapture(Report& report, HostSession& session, HWND window) {
    session.Service().Init(window);
    ShotResult shot;
    session.Service().CaptureScreenAsync(0, &ShotResult::On, &shot);
    std::string method;
    session.Saw("[ScreenCapturer] Capture method: ", &method);
    std::string why;
    session.Saw(tarsel::texts::CaptureUnavailable(""), &why);
    if (shot.code == TARSEL_SCREENSHOT_OK) {
        report.Line("test capture", true,
                    std::to_string(shot.width) + "x" + std::to_string(shot.height) + " of window " +
                        HandleText(window) +
                        (method.empty() ? "" : "; " + method.substr(method.find(':') + 2)));
        if (AllBlack(shot.base64)) report.Warn("test capture", BlackCaptureAdvice());
    } else if (shot.code == TARSEL_SCREENSHOT_NOT_FOREGROUND) {
        report.Line("test capture", false,
                    "the window is not in front: bring it to the front and run again");
    } else {
        report.Line(
            "test capture", false,
            std::to_string(shot.code) + " " + shot.message + (why.empty() ? "" : "; " + why));
    }
}

// The model and the configuration fetch of a start.
void CheckStart(Report& report, HostSession& session, HWND window, const std::string& model) {
    session.Service().Init(window);
    if (!session.Service().StartSceneMonitor(model.c_str(), 5, 15, 5, 5)) {
        std::string line;
        if (!session.Saw(tarsel::texts::ModelLoadFailed(""), &line))
            line = "monitoring did not start";
        report.Line("model", false, model + ": " + line);
        return;
    }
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
}

}  // namespace

int RunDoctor(const std::vector<std::string>& args) {
    Options options;
    const int status = ParseCommandLine(
        {"doctor", {"--window", "--model", "--lib"}, {}, {}, kDoctorHelp}, args, options);
    if (status >= 0) return status;
    std::string error;
    const std::string library = options.Get("--lib", DefaultLibraryPath());
    Report report;
    if (!CheckPlatform(report, library)) {
        report.Summary();
        return 1;
    }

    Recorder recorder;  // only the log lines of the session are read
    HostSession session;
    if (!session.Open(library, recorder, error)) {
        report.Line("library", false, error);
        report.Summary();
        return 1;
    }
    report.Line("library", true, "loaded");

    HWND window = WholeScreen();
    if (!options.Get("--window").empty()) {
        HWND named = nullptr;
        if (!FindTarget(options.Get("--window"), named, error)) {
            report.Line("window", false, error);
        } else {
            window = named;
            CheckCapture(report, session, window);
        }
    }
    CheckStart(report, session, window, options.Get("--model", DefaultModel()));
    session.Close();
    report.Summary();
    return report.Problems() == 0 ? 0 : 1;
}

}  // namespace tarsel_host
