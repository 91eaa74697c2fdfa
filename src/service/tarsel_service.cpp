// Construction, binding, callbacks and the plain accessors.
#include "service/tarsel_service.h"

#include "capture/screenshot.h"
#include "log/handle_text.h"
#include "log/logger.h"
#include "log/texts.h"

namespace tarsel {

TarselService::TarselService(ServiceOptions options)
    : m_state(std::move(options.state)),
      m_tuning(m_state->tuning),
      m_history(m_state->history),
      m_tuningFetch(m_tuning, std::move(options.tuningSource)),
      m_worker(*this, m_tuning, m_history, options.minimumPassInterval,
               std::move(options.startThread)) {}

TarselService::~TarselService() {
    // A destructor that throws ends the process: a failed lock or join here
    // leaves the rest of the teardown to the members.
    try {
        // Waits for an apply in progress; later answers find no tuning.
        m_tuningFetch.Detach();
        Shutdown();
    } catch (const std::exception& e) {
        Log(ERROR, texts::DestroyException(e.what()));
    } catch (...) {
        Log(ERROR, texts::kDestroyExceptionUnknown);
    }
    // m_tuningFetch, destroyed with the members, cancels the fetch without waiting.
}

bool TarselService::Init(HWND hWnd) {
    OperationScope operation(*this);
    if (m_initialized) {
        Log(WARN, texts::kAlreadyInitialized);
        return true;
    }
    if (hWnd == nullptr) {
        Log(ERROR, texts::kNullWindow);
        return false;
    }
    Log(INFO, texts::InitWindow(HandleText(hWnd)));
    auto capturer = std::make_shared<ScreenCapturer>();
    capturer->SetWindowHandle(hWnd);
    {
        MutexLock lock(m_capturerMutex);
        m_capturer.swap(capturer);
    }
    capturer.reset();  // a capturer held before, outside the lock
    m_initialized = true;
    Log(INFO, texts::Initialized(HandleText(hWnd)));
    return true;
}

void TarselService::Shutdown() {
    OperationScope operation(*this);
    StopSceneMonitor();
    // Stopped from inside a callback on the worker, the pass in progress keeps
    // its own capturer; the run releases its classifier when it ends.
    std::shared_ptr<ScreenCapturer> capturer;
    {
        MutexLock lock(m_capturerMutex);
        capturer.swap(m_capturer);
    }
    capturer.reset();
    m_history.Release();
    m_initialized = false;
    Log(INFO, texts::kShutDown);
}

void TarselService::CaptureScreenAsync(int maxSize, ScreenshotCallback callback, void* userData) {
    OperationScope operation(*this);
    const std::shared_ptr<ScreenCapturer> capturer = CapturerRef();
    TakeScreenshot(capturer.get(), m_initialized, maxSize, callback, userData);
}

std::shared_ptr<ScreenCapturer> TarselService::CapturerRef() const {
    MutexLock lock(m_capturerMutex);
    return m_capturer;
}

bool TarselService::IsSceneMonitorRunning() {
    OperationScope operation(*this);
    return m_worker.IsRunning();
}

void TarselService::SetFrameCallback(FrameBatchCallback callback, void* userData) {
    OperationScope operation(*this);
    m_history.SetFrameCallback(callback, userData);
}

void TarselService::SetFrameArrayCallback(tarsel_frames_callback callback, void* userData) {
    OperationScope operation(*this);
    m_history.SetFrameArrayCallback(callback, userData);
}

void TarselService::ResetBossState() {
    OperationScope operation(*this);
    m_history.ResetBossState();
}

int TarselService::GetBossState() {
    OperationScope operation(*this);
    return m_history.GetBossState();
}

void TarselService::OnUserStartSpeaking() {
    OperationScope operation(*this);
    m_history.OnUserStartSpeaking();
}

void TarselService::OnUserStopSpeaking(const char* text) {
    OperationScope operation(*this);
    // The recognised text is accepted for the host's sake; frames do not use it.
    (void)text;
    m_history.OnUserStopSpeaking();
}

const char* TarselService::GetPendingFrames() {
    OperationScope operation(*this);
    return m_history.GetPendingFrames();
}

std::string TarselService::PendingFramesText() {
    OperationScope operation(*this);
    return m_history.PendingFramesText();
}

void TarselService::SetCaptureInterval(int seconds) {
    OperationScope operation(*this);
    m_tuning.SetCaptureInterval(seconds);
}

void TarselService::SetForwardWindows(int count) {
    OperationScope operation(*this);
    m_tuning.SetForwardWindows(count);
}

void TarselService::SetBackwardWindows(int count) {
    OperationScope operation(*this);
    m_tuning.SetBackwardWindows(count);
}

int TarselService::GetCurrentClassId() {
    OperationScope operation(*this);
    return m_history.GetCurrentClassId();
}

size_t TarselService::GetFrameCount() {
    OperationScope operation(*this);
    return m_history.GetFrameCount();
}

bool TarselService::IsWindowValid() {
    OperationScope operation(*this);
    const std::shared_ptr<ScreenCapturer> capturer = CapturerRef();
    return capturer != nullptr && capturer->IsWindowValid();
}

bool TarselService::IsWindowForeground() {
    OperationScope operation(*this);
    const std::shared_ptr<ScreenCapturer> capturer = CapturerRef();
    return capturer != nullptr && capturer->IsWindowForeground();
}

void TarselService::SetLogCallback(LogCallback callback, void* userData) {
    OperationScope operation(*this);
    Logger::GetInstance().SetCallback(callback, userData);
}

}  // namespace tarsel
