// Construction, binding, callbacks and the plain accessors.
#include "service/tarsel_service.h"

#include "capture/screenshot.h"
#include "classifier/scene_classifier.h"
#include "log/handle_text.h"
#include "log/logger.h"
#include "service/frames_json.h"
#include "util/host_call.h"

namespace tarsel {

TarselService::TarselService()
    : m_configClient(std::make_unique<RemoteConfigClient>()),
      m_liveness(std::make_shared<Liveness>()) {
    m_liveness->service = this;
}

TarselService::~TarselService() {
    // A destructor that throws ends the process: a failed lock or join here
    // leaves the rest of the teardown to the members.
    try {
        {
            // Waits for an apply in progress; later answers find no service.
            MutexLock lock(m_liveness->mutex);
            m_liveness->service = nullptr;
        }
        Shutdown();
    } catch (const std::exception& e) {
        Log(ERROR, std::string("[TarselService] 销毁异常: ") + e.what());
    } catch (...) {
        Log(ERROR, "[TarselService] 销毁异常: unknown exception");
    }
    // m_configClient, destroyed with the members, cancels and joins the fetches.
}

bool TarselService::Init(HWND hWnd) {
    OperationScope operation(*this);
    if (m_initialized) {
        Log(WARN, "[TarselService] 已经初始化过");
        return true;
    }
    if (hWnd == nullptr) {
        Log(ERROR, "[TarselService] Init: 传入的窗口句柄为空");
        return false;
    }
    Log(INFO, "[TarselService] Init: hWnd=" + HandleText(hWnd));
    auto capturer = std::make_shared<ScreenCapturer>();
    capturer->SetWindowHandle(hWnd);
    {
        MutexLock lock(m_capturerMutex);
        m_capturer.swap(capturer);
    }
    capturer.reset();  // a capturer held before, outside the lock
    m_initialized = true;
    Log(INFO, "[TarselService] 基础初始化成功，已绑定窗口句柄: " + HandleText(hWnd));
    return true;
}

void TarselService::Shutdown() {
    OperationScope operation(*this);
    StopSceneMonitor();
    // Stopped from inside a callback on the worker, the pass in progress ends
    // without touching the classifier again and keeps its own capturer.
    std::shared_ptr<ScreenCapturer> capturer;
    {
        MutexLock lock(m_capturerMutex);
        capturer.swap(m_capturer);
    }
    capturer.reset();
    m_classifier.reset();
    {
        MutexLock lock(m_historyMutex);
        m_ring.Release();
    }
    m_initialized = false;
    Log(INFO, "[TarselService] 已关闭");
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
    return m_running.load();
}

void TarselService::SetFrameCallback(FrameBatchCallback callback, void* userData) {
    // Waits for a delivery in progress on another thread; a callback that calls
    // this on the worker re-enters freely.
    RecursiveMutexLock lock(m_frameCallbackMutex);
    m_hostFrameCallback = callback;
    m_hostFrameUserData = userData;
    if (callback == nullptr) {
        m_frameCallback = nullptr;
        return;
    }
    // Called by DeliverFrames only, which holds the callback lock.
    m_frameCallback = [this](int classId, const std::vector<stPicData>& frames)
                          REQUIRES(m_frameCallbackMutex) {
                              // The host's function and data are read at the moment of the call.
                              FrameBatchCallback host = m_hostFrameCallback;
                              if (host == nullptr) return;
                              const std::string json = FramesToJson(frames);
                              CallHost(host, classId, json.c_str(), m_hostFrameUserData);
                          };
}

void TarselService::DeliverFrames(int classId, const std::vector<stPicData>& frames) {
    RecursiveMutexLock lock(m_frameCallbackMutex);
    // The host may have freed what its callback uses.
    if (m_destroyRequested.load()) return;
    // A local copy: the callback may replace m_frameCallback while it runs.
    FrameCallback callback = m_frameCallback;
    if (!callback) return;
    // Whatever the host throws ends the pass; the monitor loop logs it, by
    // its text or as an unknown exception, and goes on with the next pass.
    callback(classId, frames);
}

void TarselService::SetCaptureInterval(int seconds) {
    m_interval.store(seconds);
}

void TarselService::SetForwardWindows(int count) {
    m_forwardWindows.store(count);
}

void TarselService::SetBackwardWindows(int count) {
    m_backwardWindows.store(count);
}

int TarselService::GetCurrentClassId() {
    return m_currentClassId.load();
}

size_t TarselService::GetFrameCount() {
    MutexLock lock(m_historyMutex);
    return m_ring.Slots();
}

bool TarselService::IsWindowValid() {
    const std::shared_ptr<ScreenCapturer> capturer = CapturerRef();
    return capturer != nullptr && capturer->IsWindowValid();
}

bool TarselService::IsWindowForeground() {
    const std::shared_ptr<ScreenCapturer> capturer = CapturerRef();
    return capturer != nullptr && capturer->IsWindowForeground();
}

void TarselService::SetLogCallback(LogCallback callback, void* userData) {
    Logger::GetInstance().SetCallback(callback, userData);
}

std::string TarselService::GetModelPath() const {
    return m_modelPath;
}

std::string TarselService::GetResolution() const {
    MutexLock lock(m_resolutionMutex);
    return m_resolution;
}

void TarselService::SetResolution(const std::string& resolution) {
    MutexLock lock(m_resolutionMutex);
    m_resolution = resolution;
}

void TarselService::SetConfigFetcher(ConfigFetcher fetcher) {
    m_configFetcher = std::move(fetcher);
}

uint32_t TarselService::GetFramesWritten() {
    MutexLock lock(m_historyMutex);
    return m_ring.FramesKept();
}

std::vector<stPicData> TarselService::GetHistorySnapshot() {
    MutexLock lock(m_historyMutex);
    return m_ring.SlotsInPlace();
}

std::vector<stPicData> TarselService::GetVoiceFramesSnapshot() {
    MutexLock lock(m_historyMutex);
    return m_voice.Frames().Copy();
}

}  // namespace tarsel
