// A program of the shipped kit's first user: compiled for the MSVC ABI
// (clang --target=x86_64-pc-windows-msvc, freestanding) and linked by
// lld-link against the kit's lib/tarsel.lib, so the import library is what
// binds CreateTarselService and DestroyTarselService to tarsel.dll. It drives
// a service through the vtable as a Visual C++ host does and says how it went
// on standard output; the exit status is the number of failed checks.
#include "tarsel/tarsel.h"

extern "C" {
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
}

namespace {

void Say(const char* text) {
    unsigned long size = 0;
    while (text[size] != 0) ++size;
    unsigned long written = 0;
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, size, &written, nullptr);
}

bool Same(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

struct Shot {
    int calls = 0;
    int code = 1;
};

void OnShot(const char*, int, int, int code, const char*, void* user) {
    Shot* shot = static_cast<Shot*>(user);
    ++shot->calls;
    shot->code = code;
}

int failures = 0;

void Check(bool ok, const char* what) {
    if (ok) return;
    ++failures;
    Say("kit-caller: FAILED ");
    Say(what);
    Say("\r\n");
}

}  // namespace

extern "C" void KitMain() {
    ITarselService* service = CreateTarselService();
    Check(service != nullptr, "CreateTarselService");
    if (service != nullptr) {
        Check(!service->IsSceneMonitorRunning(), "IsSceneMonitorRunning");
        Check(service->GetFrameCount() == 0, "GetFrameCount");
        Check(Same(service->GetPendingFrames(), "[]\n"), "GetPendingFrames");
        Shot shot;
        service->CaptureScreenAsync(0, &OnShot, &shot);
        Check(shot.calls == 1 && shot.code == TARSEL_SCREENSHOT_NOT_INITIALIZED,
              "CaptureScreenAsync before Init");
        Check(!service->Init(nullptr), "Init(nullptr)");
        DestroyTarselService(service);
    }
    if (failures == 0) Say("kit-caller: ok\r\n");
    ExitProcess(static_cast<unsigned int>(failures));
}
