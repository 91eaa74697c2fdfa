// What tarsel-host needs of its platform, one backend per platform
// (host_platform_posix.cpp, host_platform_win32.cpp): where it runs from, the
// library's file, the window to watch, console keys and Ctrl-C, and the demo's
// surroundings.
#ifndef TARSEL_HOST_HOST_PLATFORM_H
#define TARSEL_HOST_HOST_PLATFORM_H

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tarsel/tarsel.h"

namespace tarsel_host {

// The folder of this executable (UTF-8).
std::string ExecutableDir();

// The command's arguments as UTF-8, argv[0] left out. On Windows they are read
// from the UTF-16 command line, since argv holds them in the ANSI code page,
// which cannot name every path.
std::vector<std::string> CommandArguments(int argc, char** argv);
// The library a host of this platform loads: libtarsel.so beside this program
// in a build, else the installed one; tarsel.dll beside tarsel-host.exe.
std::string DefaultLibraryPath();
// A path in the temporary folder, unique to this process.
std::string TempFilePath(const std::string& name);
// A window by handle (decimal or 0x hexadecimal: an X window id of $DISPLAY,
// an HWND) or by the first top-level window whose title contains the text.
bool FindTarget(const std::string& idOrName, HWND& window, std::string& error);

// From now on Ctrl-C, and a request to end the program (SIGTERM; the console
// closing), set stop instead of ending the process.
void StopOnInterrupt(std::atomic<bool>& stop);
// Standard output is a terminal or console, not a file or a pipe.
bool OutputIsTerminal();

// The console in single-key mode for the object's lifetime, where it is one.
class RawKeys {
public:
    RawKeys();
    ~RawKeys();
    RawKeys(const RawKeys&) = delete;
    RawKeys& operator=(const RawKeys&) = delete;
    // A key, 0 after the timeout, -1 at the end of input.
    static int Next(std::chrono::milliseconds timeout);

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

// The demo's surroundings. On Linux a private Xvfb (or the display given) and
// the substitute configuration server, reached through https_proxy; on
// Windows the desktop the program runs on, and no substitute server (the
// library asks its own).
class DemoEnvironment {
public:
    DemoEnvironment();
    ~DemoEnvironment();
    DemoEnvironment(const DemoEnvironment&) = delete;
    DemoEnvironment& operator=(const DemoEnvironment&) = delete;

    bool OpenDisplay(const std::string& display, std::string& error);
    bool StartConfigServer(int interval, std::string& error);
    // A substitute configuration server can run here.
    static bool HasConfigServer();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace tarsel_host

#endif  // TARSEL_HOST_HOST_PLATFORM_H
