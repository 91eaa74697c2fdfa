/* The C API test on Windows (under Wine): a top-most popup window in front,
 * painted through its class brush, with its messages pumped while the test
 * waits. No configuration server answers here: the fetch fails at once and
 * the test sets the values itself once it has ended. */
#include <windows.h>

#include "c_api_platform.h"

int c_api_test_main(void);

enum { WIDTH = 320, HEIGHT = 240 };

static HWND g_window;
static HBRUSH g_brush;

static void pump(void) {
    MSG message;
    while (PeekMessageW(&message, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

/* The configuration tests point WinHTTP's default proxy at their server in
 * the shared Wine prefix; without it the fetch of the unreachable production
 * host ends at once. */
static void use_no_proxy(void) {
    HKEY key;
    if (RegOpenKeyExW(
            HKEY_LOCAL_MACHINE,
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections", 0,
            KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueW(key, L"WinHttpSettings");
        RegCloseKey(key);
    }
}

int platform_open(void) {
    static const wchar_t kClass[] = L"TarselCApiTestWindow";
    WNDCLASSW window_class;
    RECT frame = {0, 0, WIDTH, HEIGHT};
    const DWORD style = WS_POPUP | WS_VISIBLE;
    use_no_proxy();
    ZeroMemory(&window_class, sizeof window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(NULL);
    window_class.lpszClassName = kClass;
    if (RegisterClassW(&window_class) == 0) return -1;
    AdjustWindowRect(&frame, style, FALSE);
    g_window = CreateWindowExW(WS_EX_TOPMOST, kClass, L"tarsel C API test", style, 0, 0,
                               frame.right - frame.left, frame.bottom - frame.top, NULL, NULL,
                               GetModuleHandleW(NULL), NULL);
    if (g_window == NULL) return -1;
    platform_paint(0x2040C0);
    SetForegroundWindow(g_window);
    pump();
    return 0;
}

void platform_close(void) {
    if (g_window != NULL) DestroyWindow(g_window);
    g_window = NULL;
    pump();
    if (g_brush != NULL) DeleteObject(g_brush);
    g_brush = NULL;
}

uint64_t platform_window(void) {
    return (uint64_t)(uintptr_t)g_window;
}

int32_t platform_window_width(void) {
    return WIDTH;
}

int32_t platform_window_height(void) {
    return HEIGHT;
}

void platform_paint(uint32_t rgb) {
    HBRUSH brush = CreateSolidBrush(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    SetClassLongPtrW(g_window, GCLP_HBRBACKGROUND, (LONG_PTR)brush);
    if (g_brush != NULL) DeleteObject(g_brush);
    g_brush = brush;
    InvalidateRect(g_window, NULL, TRUE);
    UpdateWindow(g_window);
    pump();
    GdiFlush();
}

void platform_wait_ms(int32_t ms) {
    const ULONGLONG end = GetTickCount64() + (ULONGLONG)ms;
    do {
        pump();
        Sleep(10);
    } while (GetTickCount64() < end);
}

void platform_say(const char* text) {
    DWORD size = (DWORD)lstrlenA(text);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, size, &written, NULL);
}

const char* platform_model_path(void) {
    /* The colour model in the build's models folder, beside bin/. */
    static char path[MAX_PATH + 32];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/') --length;
    lstrcpyA(path + length, "..\\models\\colour.onnx");
    return path;
}

int platform_config_served(void) {
    return 0;
}

int main(void) {
    return c_api_test_main();
}
