/*
 * Implements the host's platform layer for POSIX with X: it finds its own folder and the library
 * through /proc/self/exe, names temporary files by process id, looks up a target window over X,
 * and turns SIGINT and SIGTERM into a stop flag. RawKeys takes the terminal out of canonical mode
 * with echo off and restores the saved settings when destroyed, while Next polls standard input
 * with select. DemoEnvironment starts a private display or uses a given one, and runs a substitute
 * configuration server whose certificate authority and proxy it hands to the library through
 * environment variables.
 */
#include <limits.h>
#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "child_process.h"
#include "command_support.h"
#include "host_platform.h"
#include "x_windows.h"

namespace tarsel_host {

std::vector<std::string> CommandArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::string ExecutableDir() {
    char path[PATH_MAX];
    // readlink does not terminate the text, so one byte is kept spare and the returned length is
    // used; a failure falls back to the current folder.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string self(path, static_cast<size_t>(length));
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

std::string DefaultLibraryPath() {
    // Beside this program in a build, or in the prefix's library folder when installed.
    const std::string beside = ExecutableDir() + "/libtarsel.so";
    if (access(beside.c_str(), F_OK) == 0) return beside;
    // The build-time macro is joined to the two literals at compile time, so it must itself be a
    // string literal.
    return ExecutableDir() + "/" TARSEL_HOST_LIBDIR_FROM_BIN "/libtarsel.so.1";
}

std::string TempFilePath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR means /tmp; with process id 4242 and name x.pem the path is
    // /tmp/4242-x.pem, so two hosts do not share a file.
    return std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/" +
           std::to_string(getpid()) + "-" + name;
}

bool FindTarget(const std::string& idOrName, HWND& window, std::string& error) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
        error = "no display: set DISPLAY";
        return false;
    }
    XConnection x;
    if (!x.Ok()) {
        error = std::string("cannot connect to the display ") + std::getenv("DISPLAY");
        return false;
    }
    xcb_window_t id = 0;
    if (!FindWindow(x, idOrName, id, error)) return false;
    window = reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
    return true;
}

namespace {

// Set by StopOnInterrupt before the handler is installed, so the handler finds it set.
std::atomic<bool>* g_stopOnInterrupt = nullptr;

void OnStopSignal(int) {
    g_stopOnInterrupt->store(true);
}

}  // namespace

void StopOnInterrupt(std::atomic<bool>& stop) {
    g_stopOnInterrupt = &stop;
    // The action is value-initialized: no flags and an empty signal mask.
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool OutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

struct RawKeys::Saved {
    termios settings{};
};

RawKeys::RawKeys() {
    termios saved{};
    // Where stdin is not a terminal, or its settings cannot be read or set, m_saved stays empty
    // and the destructor restores nothing.
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    // Clearing canonical mode and echo delivers each key at once without showing it; the other
    // flags stay as they were.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
    m_saved = std::make_unique<Saved>();
    m_saved->settings = saved;
}

RawKeys::~RawKeys() {
    if (m_saved) tcsetattr(STDIN_FILENO, TCSANOW, &m_saved->settings);
}

int RawKeys::Next(std::chrono::milliseconds timeout) {
    fd_set read;
    FD_ZERO(&read);
    FD_SET(STDIN_FILENO, &read);
    // The whole timeout goes into microseconds, so 250 ms gives 250000; a timeout and an error
    // from select both return 0.
    timeval wait{0, static_cast<suseconds_t>(timeout.count() * 1000)};
    if (select(STDIN_FILENO + 1, &read, nullptr, nullptr, &wait) <= 0) return 0;
    char key;
    // A read of 0 bytes at end of input, or an error, gives -1.
    return ::read(STDIN_FILENO, &key, 1) == 1 ? key : -1;
}

struct DemoEnvironment::Parts {
    tarsel_tools::ChildProcess xvfb;
    tarsel_tools::ChildProcess configServer;
    std::string caFile;
};

DemoEnvironment::DemoEnvironment() : m_parts(std::make_unique<Parts>()) {}

DemoEnvironment::~DemoEnvironment() {
    // Only the CA file is removed here; the two ChildProcess members go with Parts.
    if (!m_parts->caFile.empty()) std::remove(m_parts->caFile.c_str());
}

bool DemoEnvironment::OpenDisplay(const std::string& display, std::string& error) {
    // An empty name starts a private 1280x720 Xvfb; otherwise DISPLAY is set to the one given.
    if (display.empty()) return StartPrivateDisplay(m_parts->xvfb, 1280, 720, error);
    setenv("DISPLAY", display.c_str(), 1);
    return true;
}

bool DemoEnvironment::HasConfigServer() {
    return true;
}

namespace {

std::string ConfigServerTool() {
    // The installed script under ../share is preferred; a build can name its own copy, else the
    // installed path is returned as it is.
    const std::string installed = ExecutableDir() + "/../share/tarsel/tarsel_config_server.py";
    if (FileReadable(installed)) return installed;
#ifdef TARSEL_HOST_BUILD_CONFIG_SERVER
    return TARSEL_HOST_BUILD_CONFIG_SERVER;
#else
    return installed;
#endif
}

}  // namespace

bool DemoEnvironment::StartConfigServer(int interval, std::string& error) {
#ifndef TARSEL_HOST_PYTHON
#define TARSEL_HOST_PYTHON "/usr/bin/python3"
#endif
#ifndef TARSEL_HOST_CONFIG_HOST
#define TARSEL_HOST_CONFIG_HOST "config.tarsel.example"
#endif
    // The canned reply the substitute serves; its interval is the caller's value, so 5 gives
    // "interval":5.
    const std::string body =
        "{\"result\":{\"error_code\":0},\"interval\":" + std::to_string(interval) +
        ",\"resolution\":\"640x360\",\"forward_windows\":4,\"backward_windows\":3}";
    m_parts->caFile = TempFilePath("tarsel-demo-ca.pem");
    std::string ready;
    // ready receives the server's answer, which the next step parses for its ports.
    if (!m_parts->configServer.Start(
            {TARSEL_HOST_PYTHON, ConfigServerTool(), "--body", body, "--lifetime", "300", "--name",
             TARSEL_HOST_CONFIG_HOST, "--ca-out", m_parts->caFile},
            30, ready, error)) {
        return false;
    }
    // The production server's certificate is verified: trust the substitute's authority.
    setenv("TARSEL_CA_FILE", m_parts->caFile.c_str(), 1);
    int https = 0, http = 0, proxy = 0;
    // The answer must name all three ports, as in READY https=8443 http=8080 proxy=3128; only the
    // proxy port is used afterwards.
    if (std::sscanf(ready.c_str(), "READY https=%d http=%d proxy=%d", &https, &http, &proxy) != 3) {
        error = "unexpected answer from the configuration server: " + ready;
        return false;
    }
    // The library asks the fixed production URL; the proxy carries it here.
    setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy)).c_str(), 1);
    return true;
}

}  // namespace tarsel_host
