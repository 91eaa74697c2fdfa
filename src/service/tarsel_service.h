// The service object behind ITarselService, a thin coordinator: it binds the
// capturer, starts and stops the MonitorWorker, and hands the history and the
// host's frame deliveries to SceneHistory, the tuning values to Tuning and
// their fetch at each start to TuningFetch.
#ifndef TARSEL_SERVICE_TARSEL_SERVICE_H
#define TARSEL_SERVICE_TARSEL_SERVICE_H

#include <memory>
#include <string>

#include "capture/screen_capturer.h"
#include "service/monitor_worker.h"
#include "service/scene_history.h"
#include "service/service_options.h"
#include "service/tuning.h"
#include "service/tuning_fetch.h"
#include "util/mutex.h"
#include "tarsel/tarsel.h"

namespace tarsel {

// What the worker and the fetch threads work on. The host never holds it: it
// holds a ServiceHandle, whose destruction, however the host asks for it,
// hands this object to PrepareDestroy, so it is freed only where nothing of
// ours still runs on it. Its operations are the interface's, unguarded: the
// handle keeps exceptions from reaching the host.
class TarselService final : private MonitorWorker::Owner {
public:
    explicit TarselService(ServiceOptions options);
    ~TarselService();

    TarselService(const TarselService&) = delete;
    TarselService& operator=(const TarselService&) = delete;

    bool Init(HWND hWnd);
    void Shutdown();
    void CaptureScreenAsync(int maxSize, ScreenshotCallback callback, void* userData);
    bool StartSceneMonitor(const char* modelPath, int interval, int historySize, int forwardWindows,
                           int backwardWindows);
    void StopSceneMonitor();
    bool IsSceneMonitorRunning();
    void OnUserStartSpeaking();
    void OnUserStopSpeaking(const char* text);
    const char* GetPendingFrames();
    void SetFrameCallback(FrameBatchCallback callback, void* userData);
    void ResetBossState();
    void SetCaptureInterval(int seconds);
    void SetForwardWindows(int count);
    void SetBackwardWindows(int count);
    int GetCurrentClassId();
    int GetBossState();
    size_t GetFrameCount();
    bool IsWindowValid();
    bool IsWindowForeground();
    void SetLogCallback(LogCallback callback, void* userData);
    // The C API's forms: frames as an array, the pending frames as the
    // caller's own text.
    void SetFrameArrayCallback(tarsel_frames_callback callback, void* userData);
    std::string PendingFramesText();

    // Destruction as the handle asks for it. The object cannot be freed under
    // code of its own: asked for on the service's worker it is marked and the
    // worker frees it once it has unwound; while an operation of the service
    // is in progress on any thread, the last one to end frees it as its last
    // act. Returns true when the object may be deleted now.
    using Destroyer = void (*)(TarselService*);
    bool PrepareDestroy(Destroyer destroy);

private:
    // The worker's calls (scene_monitor.cpp).
    std::shared_ptr<ScreenCapturer> PassCapturer() const override { return CapturerRef(); }
    void RunEnded() override;
    void ThreadEnded() override;
    void ReleaseMonitorState();

    // Counts an operation of this service in progress for the scope's life; a
    // destruction asked for meanwhile, on any thread, runs when the last
    // scope ends. Declared first in an operation, so nothing of the object is
    // touched after it.
    class OperationScope {
    public:
        explicit OperationScope(TarselService& service);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        TarselService& m_service;
    };

    std::shared_ptr<ScreenCapturer> CapturerRef() const;

    // Shared with the pass and the screenshot in progress, so replacing or
    // dropping it on one thread never frees it under another.
    mutable Mutex m_capturerMutex;
    std::shared_ptr<ScreenCapturer> m_capturer GUARDED_BY(m_capturerMutex);
    // Host-thread operations only; the host calls them one at a time.
    bool m_initialized = false;
    const std::shared_ptr<MonitorState> m_state;
    Tuning& m_tuning;
    SceneHistory& m_history;
    TuningFetch m_tuningFetch;
    MonitorWorker m_worker;
    // Set on the worker when a host callback stopped or destroyed the service
    // from inside it; the worker then finishes the stop itself. Worker only.
    bool m_stopFromWorker = false;
    Destroyer m_workerDestroy = nullptr;
    // The operations in progress on every thread, and the destruction that
    // the last of them runs.
    Mutex m_operationsMutex;
    int m_operations GUARDED_BY(m_operationsMutex) = 0;
    Destroyer m_pendingDestroy GUARDED_BY(m_operationsMutex) = nullptr;
};

}  // namespace tarsel

#endif  // TARSEL_SERVICE_TARSEL_SERVICE_H
