// The doctor's checks of a Windows desktop: its size, the DPI awareness in
// force, how the library captures there, the window in front, and ONNX
// Runtime beside tarsel.dll with its version.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "doctor_platform.h"
#include "win32_text.h"

namespace tarsel_host {

namespace {

// user32's DPI calls, looked up: Windows before 10 has some of them or none.
template <typename Function>
Function User32(const char* name) {
    // GetModuleHandleW only finds user32 already loaded in this process; a missing module or a
    // missing export both give nullptr, which the callers compare against before use.
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    return user32 == nullptr ? nullptr
                             : reinterpret_cast<Function>(
                                   reinterpret_cast<void*>(::GetProcAddress(user32, name)));
}

std::string DescribeDpi() {
    using GetContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
    using GetAwareness = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
    using IsValidContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    using GetSystemDpi = UINT(WINAPI*)();
    // 96 dpi is the value kept when neither GetDpiForSystem nor a screen DC is available; the
    // percentage is dpi*100/96, so 144 dpi reads 150%.
    UINT dpi = 96;
    if (const auto get = User32<GetSystemDpi>("GetDpiForSystem")) {
        dpi = get();
    } else if (HDC screen = ::GetDC(nullptr)) {
        dpi = static_cast<UINT>(::GetDeviceCaps(screen, LOGPIXELSX));
        ::ReleaseDC(nullptr, screen);
    }
    std::string text = "system " + std::to_string(dpi) + " dpi (" + std::to_string(dpi * 100 / 96) +
                       "%); tarsel-host runs ";
    // The thread's awareness is asked first; on a Windows without these calls, IsProcessDPIAware
    // can tell only the two older states apart.
    const auto context = User32<GetContext>("GetThreadDpiAwarenessContext");
    const auto awareness = User32<GetAwareness>("GetAwarenessFromDpiAwarenessContext");
    if (context != nullptr && awareness != nullptr) {
        switch (awareness(context())) {
            case DPI_AWARENESS_UNAWARE: text += "DPI-unaware"; break;
            case DPI_AWARENESS_SYSTEM_AWARE: text += "system DPI aware"; break;
            case DPI_AWARENESS_PER_MONITOR_AWARE: text += "per-monitor DPI aware"; break;
            default: text += "at an awareness Windows does not name"; break;
        }
    } else {
        text += ::IsProcessDPIAware() ? "system DPI aware" : "DPI-unaware";
    }
    // What the library's capture sets on its own thread while it copies.
    const auto valid = User32<IsValidContext>("IsValidDpiAwarenessContext");
    // SetThreadDpiAwarenessContext is only looked up, never called here; the v2 wording is chosen
    // when IsValidDpiAwarenessContext exists and accepts the v2 context.
    if (User32<void*>("SetThreadDpiAwarenessContext") == nullptr) {
        text +=
            "; this Windows cannot make the library's captures per-monitor aware, so a "
            "scaled window may be captured at its scaled size";
    } else if (valid != nullptr && valid(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
        text +=
            "; the library takes each capture per-monitor aware (v2), in the window's "
            "own pixels, whatever its host is";
    } else {
        text +=
            "; the library takes each capture per-monitor aware, in the window's own "
            "pixels, whatever its host is";
    }
    return text;
}

std::string DescribeForeground() {
    HWND front = ::GetForegroundWindow();
    if (front == nullptr) return "no window is in front now (GetForegroundWindow)";
    // A title longer than the 256-character buffer is cut; a zero length, for no title or a failed
    // read, leaves the title out of the text.
    wchar_t title[256];
    const int length = ::GetWindowTextW(front, title, 256);
    char handle[24];
    // The handle is printed in 0x hexadecimal, a form a window can be named by.
    std::snprintf(handle, sizeof handle, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(front)));
    return std::string("the window in front is the one GetForegroundWindow names, now ") + handle +
           (length > 0 ? " \"" + Utf8(std::wstring(title, static_cast<size_t>(length))) + "\""
                       : std::string());
}

// A string of the file's version resource, in its first language.
std::string VersionString(const std::wstring& path, const wchar_t* name) {
    // The size call gives 0 when the file has no version resource; each failure on the way returns
    // an empty string, which CheckRuntime reports as no version resource.
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::string();
    std::vector<uint8_t> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::string();
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT length = 0;
    // The translation table holds language and code page pairs; only the first entry is used, and
    // a table shorter than one entry counts as none.
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                          reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation)) {
        return std::string();
    }
    wchar_t query[80];
    // The key joins language and code page as eight hex digits: language 0x0409 with code page
    // 0x04b0 and ProductVersion gives \StringFileInfo\040904b0\ProductVersion.
    std::swprintf(query, 80, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
                  translations[0].codePage, name);
    wchar_t* value = nullptr;
    if (!::VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length) ||
        length == 0) {
        return std::string();
    }
    // The length counts wide characters, the terminating NUL among them when present, so a
    // trailing NUL is dropped before the UTF-8 conversion.
    return Utf8(
        std::wstring(value, length > 0 && value[length - 1] == L'\0' ? length - 1 : length));
}

// Where the library loads ONNX Runtime from: beside itself.
void CheckRuntime(Report& report, const std::string& libraryPath) {
    // Both separators are accepted; a path with neither means the library lies in the current
    // folder.
    const size_t slash = libraryPath.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : libraryPath.substr(0, slash);
    const std::string runtime = folder + "\\onnxruntime.dll";
    const std::wstring wide = Wide(runtime);
    // Only whether the file exists is checked: a missing DLL is a problem, while one without a
    // version resource is still ok.
    if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
        report.Line("ONNX Runtime", false,
                    "no onnxruntime.dll beside tarsel.dll (" + folder +
                        "): the library loads it from there, so no model can load; copy it from "
                        "the kit's bin folder");
        return;
    }
    const std::string version = VersionString(wide, L"ProductVersion");
    report.Line(
        "ONNX Runtime", true,
        runtime + (version.empty() ? ", with no version resource" : ", version " + version));
}

}  // namespace

// Every line is reported ok except a missing onnxruntime.dll, and true is returned in every case.
bool CheckPlatform(Report& report, const std::string& libraryPath) {
    report.Line("desktop", true,
                "screen " + std::to_string(::GetSystemMetrics(SM_CXSCREEN)) + "x" +
                    std::to_string(::GetSystemMetrics(SM_CYSCREEN)) + ", " +
                    std::to_string(::GetSystemMetrics(SM_CMONITORS)) + " monitor(s)");
    report.Line("DPI", true, DescribeDpi());
    report.Line("capture", true,
                "GDI: the window's client area is copied from the screen (BitBlt), so what covers "
                "the game is captured too; exclusive fullscreen, protected and hardware-overlay "
                "content cannot be read this way");
    report.Line("foreground", true, DescribeForeground());
    CheckRuntime(report, libraryPath);
    return true;
}

HWND WholeScreen() {
    return ::GetDesktopWindow();
}

// Winsock is started before getaddrinfo and cleaned up on every path after a successful start;
// port 443 only names the service for the lookup.
std::string ResolveError(const std::string& host) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return "the network is not available";
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(host.c_str(), "443", nullptr, &found);
    if (found != nullptr) ::freeaddrinfo(found);
    std::string why;
    if (error != 0) {
        why = gai_strerrorA(error);
        // The error text may end in a period, spaces or a line break; these are trimmed so the
        // reason fits inside a sentence, and an empty result is replaced by the error number.
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ' ||
                                why.back() == '.')) {
            why.pop_back();
        }
        if (why.empty()) why = "the name does not resolve (error " + std::to_string(error) + ")";
    }
    ::WSACleanup();
    return why;
}

std::string BlackCaptureAdvice() {
    return "the capture is all black: a screen copy cannot read exclusive fullscreen, protected "
           "or hardware-overlay content; run the game in borderless windowed mode (or windowed) "
           "and check again";
}

const char kDoctorHelp[] =
    "usage: tarsel-host doctor [--window HWND|TITLE] [--model FILE] [--lib PATH]\n"
    "  Checks the desktop, the DPI awareness in force, how the library captures,\n"
    "  the window in front, onnxruntime.dll beside tarsel.dll and its version, a\n"
    "  test capture of the window (when given; one all black is named with what\n"
    "  to do), the model (the kit's colour model by default) and the\n"
    "  configuration server, and says what works and what does not. Exits with 1\n"
    "  when something the monitor needs does not work; a configuration server out\n"
    "  of reach is a warning (the library then runs on the host's values).\n";

}  // namespace tarsel_host
