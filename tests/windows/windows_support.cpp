/*
 * Loads tarsel.dll and its two exports by name, collects the library's log lines under a mutex,
 * and makes real Win32 windows that a capture can see. LogSink::Sink gives the one collector that
 * every test registers as the log callback's user pointer. TestWindow registers its window class
 * on first use, creates a topmost popup, paints it through the class background brush and pumps
 * messages so the paint is finished before any capture. The text helpers turn handles into the
 * library's hexadecimal form and convert between UTF-8 and wide strings.
 */
#include "windows_support.h"

#include <cstdio>

namespace tarsel_windows_test {

bool TarselDll::Load() {
    // The module stays loaded when an export is missing; only the false result reports it.
    module = ::LoadLibraryW(L"tarsel.dll");
    if (module == nullptr) return false;
    create = reinterpret_cast<CreateFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CreateTarselService")));
    destroy = reinterpret_cast<DestroyFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module, "DestroyTarselService")));
    // Both exports must resolve: the tests create through one and may destroy through the other.
    return create != nullptr && destroy != nullptr;
}

void LogSink::Callback(int level, const char* message, void* user) {
    auto* sink = static_cast<LogSink*>(user);
    // The library may call this from its own threads, so appends are serialized with the readers
    // below by the same mutex.
    std::lock_guard<std::mutex> lock(sink->m_mutex);
    sink->m_lines.emplace_back(level, message);
}

LogSink& LogSink::Sink() {
    // Allocated once and never deleted, so no destructor runs at exit and a late callback still
    // finds a live sink.
    static LogSink* sink = new LogSink();
    return *sink;
}

void LogSink::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

std::vector<std::pair<int, std::string>> LogSink::Lines() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A copy taken under the lock, so the caller can walk it while callbacks keep appending.
    return m_lines;
}

bool LogSink::Contains(int level, const std::string& message) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& line : m_lines) {
        if (line.first == level && line.second == message) return true;
    }
    return false;
}

size_t LogSink::CountStartingWith(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t count = 0;
    // rfind from position 0 matches only at the start, so this counts lines that begin with
    // prefix; an empty prefix counts every line.
    for (const auto& line : m_lines) count += line.second.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
}

namespace {

const wchar_t kClassName[] = L"TarselTestWindow";

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void RegisterClassOnce() {
    // A function-local static, so the class is registered on the first call only; when
    // registration fails, CreateWindowExW fails later and m_window stays null, which Fill and
    // Destroy check.
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &WindowProcedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClassName;
        windowClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        return ::RegisterClassW(&windowClass) != 0;
    }();
    (void)registered;
}

}  // namespace

TestWindow::TestWindow(int clientWidth, int clientHeight, COLORREF colour) {
    RegisterClassOnce();
    // AdjustWindowRect turns the wanted client size into the outer window size passed to
    // CreateWindowExW.
    RECT frame{0, 0, clientWidth, clientHeight};
    const DWORD style = WS_POPUP | WS_VISIBLE;
    ::AdjustWindowRect(&frame, style, FALSE);
    m_window = ::CreateWindowExW(WS_EX_TOPMOST, kClassName, L"tarsel test", style, 0, 0,
                                 frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                 nullptr, ::GetModuleHandleW(nullptr), nullptr);
    Fill(colour);
    ::SetForegroundWindow(m_window);
    PumpMessages();
}

TestWindow::~TestWindow() {
    Destroy();
}

void TestWindow::Fill(COLORREF colour) {
    if (m_window == nullptr) return;
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::SetClassLongPtrW(m_window, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush));
    if (m_brush != nullptr) ::DeleteObject(m_brush);
    m_brush = brush;
    ::InvalidateRect(m_window, nullptr, TRUE);
    ::UpdateWindow(m_window);
    // Erasing and painting happen through messages, so they are handled here, and GdiFlush then
    // completes the drawing before a test captures.
    PumpMessages();
    ::GdiFlush();
}

void TestWindow::Destroy() {
    // Safe to call twice: the handle and brush are nulled, and the destructor calls it again.
    if (m_window != nullptr) ::DestroyWindow(m_window);
    m_window = nullptr;
    // Handles the messages of the destruction before the brush the window painted with is deleted.
    PumpMessages();
    if (m_brush != nullptr) ::DeleteObject(m_brush);
    m_brush = nullptr;
}

void PumpMessages() {
    MSG message;
    // Returns once this thread's queue is empty; it never waits for new messages.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

std::string HandleText(HWND window) {
    char text[32];
    // Sixteen upper-case hexadecimal digits, zero-padded: a handle of 0x1A2B gives
    // "0000000000001A2B".
    std::snprintf(text, sizeof text, "%016llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

std::string Utf8(const std::wstring& text) {
    // The first call only measures the output; the second fills a string of exactly that size,
    // with no terminator counted.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length,
                          nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& utf8) {
    const int length =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], length);
    return out;
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // With no separator, find_last_of gives npos and npos + 1 wraps to 0, so the result is empty.
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

}  // namespace tarsel_windows_test
