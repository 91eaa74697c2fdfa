/* A C program of the shipped kit's first user: compiled as C for the MSVC
 * ABI (clang --target=x86_64-pc-windows-msvc, freestanding) and linked by
 * lld-link against the kit's lib/tarsel.lib, so the import library is what
 * binds the C API's functions to tarsel.dll. It says how it went on standard
 * output; the exit status is the number of failed checks. */
#include "tarsel/tarsel_c.h"

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

static unsigned int failures;

static void say(const char* text) {
    unsigned long size = 0;
    unsigned long written = 0;
    while (text[size] != 0) ++size;
    WriteFile(GetStdHandle((unsigned long)-11), text, size, &written, 0);
}

static void check(int ok, const char* what) {
    if (ok) return;
    ++failures;
    say("kit-c-caller: FAILED ");
    say(what);
    say("\r\n");
}

static void on_shot(const char* base64, int32_t width, int32_t height, int32_t code,
                    const char* message, void* user) {
    (void)base64;
    (void)width;
    (void)height;
    (void)message;
    *(int32_t*)user = code;
}

void KitCMain(void) {
    tarsel_service* service;
    check(tarsel_api_version() == TARSEL_API_VERSION, "tarsel_api_version");
    service = tarsel_service_create();
    check(service != 0, "tarsel_service_create");
    if (service != 0) {
        int32_t code = 1;
        size_t length = 0;
        char* pending = tarsel_service_get_pending_frames(service, &length);
        check(pending != 0 && length == 3 && pending[0] == '[' && pending[1] == ']',
              "tarsel_service_get_pending_frames");
        tarsel_service_capture_screen(service, 0, on_shot, &code);
        check(code == TARSEL_SCREENSHOT_NOT_INITIALIZED, "tarsel_service_capture_screen");
        check(tarsel_service_init(service, 0) == 0, "tarsel_service_init(0)");
        tarsel_service_destroy(service);
        /* The text is the caller's: whole after the service has gone. */
        check(pending != 0 && pending[2] == '\n', "the pending text after destruction");
        tarsel_free_text(pending);
    }
    if (failures == 0) say("kit-c-caller: ok\r\n");
    ExitProcess(failures);
}
