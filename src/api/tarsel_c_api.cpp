// The C API: each function is one operation of the service handle, which
// already keeps exceptions and deferred destruction at the boundary. What is
// added here is the C shapes: the window as a number, answers as fixed-width
// integers, text the caller owns, and a null service refused.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "api/service_handle.h"
#include "log/logger.h"
#include "log/texts.h"
#include "util/host_call.h"
#include "tarsel/tarsel.h"
#include "tarsel/tarsel_c.h"
#include "util/forced_unwind.h"
#include "api/destructions.h"

namespace {

// Reverses tarsel_service_create's cast: the C pointer is the ServiceHandle's own address, so it
// is valid only for pointers that function returned.
tarsel::ServiceHandle* HandleOf(tarsel_service* service) {
    return reinterpret_cast<tarsel::ServiceHandle*>(service);
}

// Each yes/no answer of the C API crosses as an int32_t: true becomes 1 and false 0.
int32_t Flag(bool value) {
    return value ? 1 : 0;
}

// The window arrives as a 64-bit number and goes back to a handle through uintptr_t. For example,
// 0x1A2B becomes the HWND 0x1A2B. On a build where uintptr_t is 32 bits, the narrowing keeps only
// the low 32 bits.
HWND WindowOf(uint64_t window) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
}

// A copy in memory the caller hands back to tarsel_free_text, so it is freed
// by the allocator that made it whatever runtime the host links.
char* CallerText(const std::string& text, size_t* length) {
    // One byte more than the text for the terminator. For example, "[]\n" has size 3, so 4 bytes
    // are allocated and *length reports 3.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    // When allocation fails, the caller gets null and *length is left as it was.
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    // The length is optional and never counts the terminator.
    if (length != nullptr) *length = text.size();
    return copy;
}

}  // namespace

extern "C" {

// Needs no service, so it can be called before tarsel_service_create.
TARSEL_EXPORT uint32_t TARSEL_CALL tarsel_api_version(void) {
    return TARSEL_API_VERSION;
}

// std::free pairs with CallerText's std::malloc. A null text, as a failed get returns, is
// accepted, since free does nothing with null.
TARSEL_EXPORT void TARSEL_CALL tarsel_free_text(char* text) {
    std::free(text);
}

TARSEL_EXPORT tarsel_service* TARSEL_CALL tarsel_service_create(void) {
    // The export makes the handle; the C pointer is the same object.
    ITarselService* service = CreateTarselService();
    // The downcast comes first so the reinterpret_cast keeps the handle's address, which HandleOf
    // reverses. A null from a failed create stays null through both casts.
    return reinterpret_cast<tarsel_service*>(static_cast<tarsel::ServiceHandle*>(service));
}

TARSEL_EXPORT void TARSEL_CALL tarsel_service_destroy(tarsel_service* service) {
    // A null service goes through as well; DestroyTarselService logs the call and returns.
    DestroyTarselService(HandleOf(service));
}

TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_wait_destroyed(int32_t timeout_ms) {
    try {
        // The int32 count becomes a duration, so 500 waits up to half a second; the wait's answer
        // is given as 1 or 0.
        return Flag(tarsel::WaitForDestructions(std::chrono::milliseconds(timeout_ms)));
    } catch (...) {
        return 0;  // a failed wait: nothing to report it through
    }
}

TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_init(tarsel_service* service, uint64_t window) {
    // A null service answers 0, the same as a failed Init.
    if (service == nullptr) return 0;
    return Flag(HandleOf(service)->Init(WindowOf(window)));
}

TARSEL_EXPORT void TARSEL_CALL tarsel_service_shutdown(tarsel_service* service) {
    if (service != nullptr) HandleOf(service)->Shutdown();
}

TARSEL_EXPORT void TARSEL_CALL tarsel_service_capture_screen(tarsel_service* service,
                                                             int32_t max_size,
                                                             tarsel_screenshot_callback callback,
                                                             void* user) {
    // Without a service there is no handle to report through, so the failure is reported here
    // directly.
    if (service == nullptr) {
        // The callback's promise holds: exactly one call.
        if (callback == nullptr) return;
        // The host is called inside a HostCallScope, as TakeScreenshot calls it. An exception from
        // the callback is logged rather than passed to the C caller, unless the thread is ending.
        try {
            const tarsel::HostCallScope inHost;
            tarsel::CallHost(callback, nullptr, 0, 0, TARSEL_SCREENSHOT_NOT_INITIALIZED,
                             tarsel::texts::kShotErrorNotInitialized, user);
        } catch (...) {
            tarsel::RethrowIfThreadEnding();
            tarsel::Log(tarsel::ERROR, tarsel::texts::kShotNotInitialized);
        }
        return;
    }
    // With a service, the handle runs the capture and makes the one call itself.
    HandleOf(service)->CaptureScreenAsync(max_size, callback, user);
}

TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_start_scene_monitor(
    tarsel_service* service, const char* model_path, int32_t interval, int32_t history_size,
    int32_t forward_windows, int32_t backward_windows) {
    // A null service starts nothing and answers 0.
    if (service == nullptr) return 0;
    return Flag(HandleOf(service)->StartSceneMonitor(model_path, interval, history_size,
                                                     forward_windows, backward_windows));
}

TARSEL_EXPORT void TARSEL_CALL tarsel_service_stop_scene_monitor(tarsel_service* service) {
    if (service != nullptr) HandleOf(service)->StopSceneMonitor();
}

TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_is_scene_monitor_running(tarsel_service* service) {
    if (service == nullptr) return 0;
    return Flag(HandleOf(service)->IsSceneMonitorRunning());
}

TARSEL_EXPORT void TARSEL_CALL tarsel_service_user_start_speaking(tarsel_service* service) {
    if (service != nullptr) HandleOf(service)->OnUserStartSpeaking();
}

TARSEL_EXPORT void TARSEL_CALL tarsel_service_user_stop_speaking(tarsel_service* service,
                                                                 const char* text) {
    if (service != nullptr) HandleOf(service)->OnUserStopSpeaking(text);
}

TARSEL_EXPORT char* TARSEL_CALL tarsel_service_get_pending_frames(tarsel_service* service,
                                                                  size_t* length) {
    try {
        // A null service answers the empty JSON array, the same text PendingFramesText gives on
        // failure. The caller therefore gets a text to free, or null only when memory ran out.
        if (service == nullptr) return CallerText("[]\n", length);
        return CallerText(HandleOf(service)->PendingFramesText(), length);
    } catch (...) {
        tarsel::RethrowIfThreadEnding();
        // Only the empty array's own copy can have failed: no memory.
        return nullptr;
    }
}

TARSEL_EXPORT void TARSEL_CALL tarsel_service_set_frame_callback(tarsel_service* service,
                                                                 tarsel_frames_callback callback,
                                                                 void* user) {
    // The C form of the frame callback, set through the handle's SetFrameArrayCallback rather than
    // SetFrameCallback.
    if (service != nullptr) HandleOf(service)->SetFrameArrayCallback(callback, user);
}

TARSEL_EXPORT void TARSEL_CALL tarsel_service_reset_boss_state(tarsel_service* service) {
    if (service != nullptr) HandleOf(service)->ResetBossState();
}

TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_get_boss_state(tarsel_service* service) {
    if (service == nullptr) return 0;
    // A null service answers 0; the handle's int is returned as it is, without Flag.
    return HandleOf(service)->GetBossState();
}

TARSEL_EXPORT void TARSEL_CALL tarsel_service_set_capture_interval(tarsel_service* service,
                                                                   int32_t seconds) {
    if (service != nullptr) HandleOf(service)->SetCaptureInterval(seconds);
}

TARSEL_EXPORT void TARSEL_CALL tarsel_service_set_forward_windows(tarsel_service* service,
                                                                  int32_t count) {
    if (service != nullptr) HandleOf(service)->SetForwardWindows(count);
}

TARSEL_EXPORT void TARSEL_CALL tarsel_service_set_backward_windows(tarsel_service* service,
                                                                   int32_t count) {
    if (service != nullptr) HandleOf(service)->SetBackwardWindows(count);
}

TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_get_current_class_id(tarsel_service* service) {
    // A null service answers -1 here, where the other getters answer 0.
    if (service == nullptr) return -1;
    return HandleOf(service)->GetCurrentClassId();
}

TARSEL_EXPORT uint64_t TARSEL_CALL tarsel_service_get_frame_count(tarsel_service* service) {
    if (service == nullptr) return 0;
    // The handle's size_t count widens to uint64_t, so the C type is the same width on every
    // build.
    return HandleOf(service)->GetFrameCount();
}

TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_is_window_valid(tarsel_service* service) {
    if (service == nullptr) return 0;
    return Flag(HandleOf(service)->IsWindowValid());
}

TARSEL_EXPORT int32_t TARSEL_CALL tarsel_service_is_window_foreground(tarsel_service* service) {
    if (service == nullptr) return 0;
    return Flag(HandleOf(service)->IsWindowForeground());
}

TARSEL_EXPORT void TARSEL_CALL tarsel_service_set_log_callback(tarsel_service* service,
                                                               tarsel_log_callback callback,
                                                               void* user) {
    if (service != nullptr) {
        // With a service, the handle sets the callback, and the return skips the process-wide path
        // below.
        HandleOf(service)->SetLogCallback(callback, user);
        return;
    }
    // The callback is the process's, so no service is needed to set it.
    try {
        // Uses the process's single Logger, so the callback set here is the one every service logs
        // through.
        tarsel::Logger::GetInstance().SetCallback(callback, user);
    } catch (...) {
        tarsel::RethrowIfThreadEnding();
        // Setting a pointer under a lock; nothing to report it through.
    }
}

}  // extern "C"
