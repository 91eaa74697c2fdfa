/* A stand-in game for the Node host test under Wine (tests/windows/node_host_test.js):
 * the Win32 twin of tests/support/game_window.c, with the same protocol. A
 * topmost popup window in front, filled with one colour; it prints its HWND
 * (decimal) and then obeys one command a line on standard input:
 *   paint RRGGBB   fill the window with that colour
 *   focus          bring the window to the front
 *   quit           (or end of input) close the window and exit
 * and answers each with "ok" once the window shows it. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { WM_GAME_PAINT = WM_APP + 1, WM_GAME_FOCUS };

static COLORREF colour = RGB(0x20, 0x40, 0xC0);

static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            HBRUSH brush = CreateSolidBrush(colour);
            RECT rect;
            GetClientRect(window, &rect);
            FillRect(dc, &rect, brush);
            DeleteObject(brush);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_GAME_PAINT:
            colour = (COLORREF)w;
            RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
            GdiFlush();
            return 0;
        case WM_GAME_FOCUS: SetForegroundWindow(window); return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, w, l);
    }
}

/* Standard input, read on a thread of its own; the window's thread paints. */
static DWORD WINAPI read_commands(LPVOID parameter) {
    HWND window = (HWND)parameter;
    char line[64];
    while (fgets(line, sizeof line, stdin) != NULL && strncmp(line, "quit", 4) != 0) {
        if (strncmp(line, "paint ", 6) == 0) {
            unsigned long rgb = strtoul(line + 6, NULL, 16);
            SendMessageW(window, WM_GAME_PAINT,
                         RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF), 0);
        } else if (strncmp(line, "focus", 5) == 0) {
            SendMessageW(window, WM_GAME_FOCUS, 0, 0);
        }
        printf("ok\n");
        fflush(stdout);
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

int main(void) {
    WNDCLASSW window_class;
    HWND window;
    MSG message;
    memset(&window_class, 0, sizeof window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(NULL);
    window_class.lpszClassName = L"TarselNodeTestGame";
    window_class.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    RegisterClassW(&window_class);
    window = CreateWindowExW(WS_EX_TOPMOST, L"TarselNodeTestGame", L"tarsel node test game",
                             WS_POPUP | WS_VISIBLE, 40, 30, 320, 240, NULL, NULL,
                             window_class.hInstance, NULL);
    if (window == NULL) {
        fprintf(stderr, "game-window: cannot create the window (error %lu)\n", GetLastError());
        return 1;
    }
    SetForegroundWindow(window);
    UpdateWindow(window);
    GdiFlush();
    printf("%llu\n", (unsigned long long)(ULONG_PTR)window);
    fflush(stdout);
    CloseHandle(CreateThread(NULL, 0, read_commands, window, 0, NULL));
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
