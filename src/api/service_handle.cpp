#include "api/service_handle.h"

#include <exception>
#include <string>

#include "api/destructions.h"
#include "log/logger.h"
#include "log/texts.h"
#include "util/host_call.h"
#include "util/forced_unwind.h"

namespace tarsel {

namespace {

// The text that GetPendingFrames returns when it cannot make its own.
const char kNoFrames[] = "[]\n";

void LogEscaped(const char* operation, const char* reason) {
    try {
        Log(ERROR, texts::OperationException(operation, reason));
    } catch (...) {
        RethrowIfThreadEnding();
        // No memory even for the line.
    }
}

// Runs one operation of the state; whatever it throws ends here with a line
// and the operation's failure value. The body reads the handle only before it
// calls the state: a host callback reached from there may have freed the
// handle by the time the state returns.
template <typename Result, typename Body>
Result Guard(const char* operation, Result failure, Body&& body) {
    try {
        return body();
    } catch (const std::exception& e) {
        LogEscaped(operation, e.what());
    } catch (...) {
        RethrowIfThreadEnding();
        LogEscaped(operation, "unknown exception");
    }
    return failure;
}

template <typename Body>
void Guard(const char* operation, Body&& body) {
    Guard(operation, 0, [&] {
        body();
        return 0;
    });
}

void DeleteState(TarselService* state) {
    { std::unique_ptr<TarselService> owned(state); }
    DestructionFinished();
}

void DeleteStateForExport(TarselService* state) {
    { std::unique_ptr<TarselService> owned(state); }
    Log(INFO, texts::kDestroyed);
    DestructionFinished();
}

}  // namespace

ServiceHandle::ServiceHandle(ServiceOptions options)
    : m_state(std::make_unique<TarselService>(std::move(options))) {}

ServiceHandle::~ServiceHandle() {
    Release(&DeleteState);
}

void ServiceHandle::Release(TarselService::Destroyer destroy) {
    TarselService* state = m_state.release();
    if (state == nullptr) return;
    DestructionAsked();
    try {
        if (state->PrepareDestroy(destroy)) destroy(state);
    } catch (const std::exception& e) {
        LogEscaped("DestroyTarselService", e.what());
    } catch (...) {
        RethrowIfThreadEnding();
        LogEscaped("DestroyTarselService", "unknown exception");
    }
}

void ServiceHandle::ReleaseForExport() {
    Release(&DeleteStateForExport);
}

bool ServiceHandle::Init(HWND hWnd) {
    return Guard("Init", false, [&] { return m_state->Init(hWnd); });
}

void ServiceHandle::Shutdown() {
    Guard("Shutdown", [&] { m_state->Shutdown(); });
}

void ServiceHandle::CaptureScreenAsync(int maxSize, ScreenshotCallback callback, void* userData) {
    // The state calls the host last, after every step that can fail, so an
    // exception here means the host has not been called yet: call it once.
    const auto fail = [&](int code, const char* reason) {
        LogEscaped("CaptureScreenAsync", reason);
        if (callback == nullptr) return;
        try {
            const HostCallScope inHost;
            CallHost(callback, nullptr, 0, 0, code, reason, userData);
        } catch (...) {
            RethrowIfThreadEnding();
            LogEscaped("CaptureScreenAsync", "callback exception");
        }
    };
    try {
        m_state->CaptureScreenAsync(maxSize, callback, userData);
    } catch (const std::exception& e) {
        fail(TARSEL_SCREENSHOT_CAPTURE_ERROR, e.what());
    } catch (...) {
        RethrowIfThreadEnding();
        fail(TARSEL_SCREENSHOT_CAPTURE_UNKNOWN, "unknown exception");
    }
}

bool ServiceHandle::StartSceneMonitor(const char* modelPath, int interval, int historySize,
                                      int forwardWindows, int backwardWindows) {
    return Guard("StartSceneMonitor", false, [&] {
        return m_state->StartSceneMonitor(modelPath, interval, historySize, forwardWindows,
                                          backwardWindows);
    });
}

void ServiceHandle::StopSceneMonitor() {
    Guard("StopSceneMonitor", [&] { m_state->StopSceneMonitor(); });
}

bool ServiceHandle::IsSceneMonitorRunning() {
    return Guard("IsSceneMonitorRunning", false, [&] { return m_state->IsSceneMonitorRunning(); });
}

void ServiceHandle::OnUserStartSpeaking() {
    Guard("OnUserStartSpeaking", [&] { m_state->OnUserStartSpeaking(); });
}

void ServiceHandle::OnUserStopSpeaking(const char* text) {
    Guard("OnUserStopSpeaking", [&] { m_state->OnUserStopSpeaking(text); });
}

const char* ServiceHandle::GetPendingFrames() {
    return Guard("GetPendingFrames", static_cast<const char*>(kNoFrames),
                 [&] { return m_state->GetPendingFrames(); });
}

void ServiceHandle::SetFrameCallback(FrameBatchCallback callback, void* userData) {
    Guard("SetFrameCallback", [&] { m_state->SetFrameCallback(callback, userData); });
}

void ServiceHandle::SetFrameArrayCallback(tarsel_frames_callback callback, void* userData) {
    Guard("SetFrameCallback", [&] { m_state->SetFrameArrayCallback(callback, userData); });
}

std::string ServiceHandle::PendingFramesText() {
    return Guard("GetPendingFrames", std::string(kNoFrames),
                 [&] { return m_state->PendingFramesText(); });
}

void ServiceHandle::ResetBossState() {
    Guard("ResetBossState", [&] { m_state->ResetBossState(); });
}

void ServiceHandle::SetCaptureInterval(int seconds) {
    Guard("SetCaptureInterval", [&] { m_state->SetCaptureInterval(seconds); });
}

void ServiceHandle::SetForwardWindows(int count) {
    Guard("SetForwardWindows", [&] { m_state->SetForwardWindows(count); });
}

void ServiceHandle::SetBackwardWindows(int count) {
    Guard("SetBackwardWindows", [&] { m_state->SetBackwardWindows(count); });
}

int ServiceHandle::GetCurrentClassId() {
    return Guard("GetCurrentClassId", -1, [&] { return m_state->GetCurrentClassId(); });
}

int ServiceHandle::GetBossState() {
    return Guard("GetBossState", 0, [&] { return m_state->GetBossState(); });
}

size_t ServiceHandle::GetFrameCount() {
    return Guard("GetFrameCount", size_t{0}, [&] { return m_state->GetFrameCount(); });
}

bool ServiceHandle::IsWindowValid() {
    return Guard("IsWindowValid", false, [&] { return m_state->IsWindowValid(); });
}

bool ServiceHandle::IsWindowForeground() {
    return Guard("IsWindowForeground", false, [&] { return m_state->IsWindowForeground(); });
}

void ServiceHandle::SetLogCallback(LogCallback callback, void* userData) {
    Guard("SetLogCallback", [&] { m_state->SetLogCallback(callback, userData); });
}

}  // namespace tarsel
