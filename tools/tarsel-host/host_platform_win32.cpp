/*
 * Windows side of the host's platform layer. Arguments are read from the wide command line and
 * converted to UTF-8. Paths come from the module file name and the temp folder, and a target
 * window is found by a handle number or by a visible title. A console control handler turns
 * Ctrl+C, Ctrl+Break and console close into a store to the caller's atomic stop flag, which
 * StopOnInterrupt registers. RawKeys polls the console keyboard, and DemoEnvironment accepts only
 * the current desktop and offers no configuration server.
 */
#include <conio.h>
#include <io.h>
#include <windows.h>

// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdlib>
#include <vector>

#include "host_platform.h"
#include "win32_text.h"

namespace tarsel_host {

namespace {

// Context handed to MatchTitle through the LPARAM of EnumWindows: the UTF-8 text to look for, and
// the first matching window, which stays null when none matches.
struct TitleSearch {
    std::string text;
    HWND found = nullptr;
};

// GetWindowTextW cuts a title to 511 characters in this buffer, so text beyond that point never
// matches. Returning FALSE stops EnumWindows at the first visible match.
BOOL CALLBACK MatchTitle(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<TitleSearch*>(context);
    wchar_t title[512];
    const int length = ::GetWindowTextW(window, title, 512);
    if (length > 0 && ::IsWindowVisible(window) &&
        Utf8(std::wstring(title, static_cast<size_t>(length))).find(search->text) !=
            std::string::npos) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Assigned before the handler is registered, so the handler always has a flag to store into.
std::atomic<bool>* g_stopOnInterrupt = nullptr;

// On the console's own thread: the process ends when this returns FALSE, and
// after the close event whatever this returns, so it only asks for the stop.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    // Every other event (logoff, shutdown) returns FALSE, which leaves it to the next handler.
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT: g_stopOnInterrupt->store(true); return TRUE;
        default: return FALSE;
    }
}

}  // namespace

// Ignores argc and argv and re-parses the wide command line, so arguments outside the ANSI code
// page survive as UTF-8. Element 0, the program, is dropped. If parsing fails the result is no
// arguments, which main treats as a usage error.
std::vector<std::string> CommandArguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return args;
    for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

// Doubles the buffer until GetModuleFileNameW returns fewer characters than the buffer holds,
// because a return equal to the size means the path was cut. For a 300-character path, the first
// call at 260 returns 260, and the second at 520 returns 300 and is accepted. Returns the folder
// part, or "." on failure or when the path has no separator.
std::string ExecutableDir() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return ".";
        if (length < path.size()) {
            std::wstring self(path.data(), length);
            const size_t slash = self.find_last_of(L"\\/");
            return slash == std::wstring::npos ? "." : Utf8(self.substr(0, slash));
        }
        path.resize(path.size() * 2);
    }
}

std::string DefaultLibraryPath() {
    return ExecutableDir() + "\\tarsel.dll";
}

// The process id in front of the name keeps two running hosts apart. GetTempPathW's result already
// ends with a backslash, so process 4242 and name shot.png give <temp>\4242-shot.png.
std::string TempFilePath(const std::string& name) {
    wchar_t dir[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, dir);
    return Utf8(std::wstring(dir, length)) + std::to_string(::GetCurrentProcessId()) + "-" + name;
}

// A string that strtoull reads completely (base 0, so decimal, 0x hex or 0-prefixed octal) is a
// window handle, checked with IsWindow. Anything else, including a number followed by text, is a
// title substring. For example, "0x1a2b" is a handle and "Game 2" is a title.
bool FindTarget(const std::string& idOrName, HWND& window, std::string& error) {
    char* end = nullptr;
    const unsigned long long number = std::strtoull(idOrName.c_str(), &end, 0);
    if (!idOrName.empty() && end != nullptr && *end == '\0') {
        window = reinterpret_cast<HWND>(static_cast<uintptr_t>(number));
        if (::IsWindow(window)) return true;
        error = "no window with handle " + idOrName;
        return false;
    }
    TitleSearch search;
    search.text = idOrName;
    ::EnumWindows(&MatchTitle, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
        error = "no window whose title contains \"" + idOrName + "\"";
        return false;
    }
    window = search.found;
    return true;
}

// The handler is never removed here, so the flag has to stay alive for as long as console events
// can arrive.
void StopOnInterrupt(std::atomic<bool>& stop) {
    g_stopOnInterrupt = &stop;
    ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

bool OutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

// The console reads keys one at a time already.
struct RawKeys::Saved {};

RawKeys::RawKeys() = default;
RawKeys::~RawKeys() = default;

// Polls every 20 ms until a key arrives or the deadline passes. Returns the key's code, or 0 on
// timeout. The do-while checks the keyboard once even when the timeout is zero.
int RawKeys::Next(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (_kbhit() != 0) return _getch();
        ::Sleep(20);
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

struct DemoEnvironment::Parts {};

DemoEnvironment::DemoEnvironment() = default;
DemoEnvironment::~DemoEnvironment() = default;

// Only an empty display is accepted; any --display value is an error on Windows.
bool DemoEnvironment::OpenDisplay(const std::string& display, std::string& error) {
    if (display.empty()) return true;  // the desktop this program runs on
    error = "--display is for X displays; on Windows the demo runs on the desktop";
    return false;
}

bool DemoEnvironment::HasConfigServer() {
    return false;
}

bool DemoEnvironment::StartConfigServer(int, std::string& error) {
    error = "the substitute configuration server runs on Linux only";
    return false;
}

}  // namespace tarsel_host
