// The service object behind ITarselService, a thin coordinator: it owns the
// capturer, the classifier and the worker thread, and hands the history and
// the host's frame deliveries to SceneHistory, the tuning values to Tuning and
// their fetch at each start to TuningFetch.
#ifndef TARSEL_SERVICE_TARSEL_SERVICE_H
#define TARSEL_SERVICE_TARSEL_SERVICE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/screen_capturer.h"
#include "service/scene_history.h"
#include "service/tuning.h"
#include "service/tuning_fetch.h"
#include "util/mutex.h"
#include "tarsel/tarsel.h"

namespace tarsel {

class SceneClassifier;

// What the worker and the fetch threads work on. The host never holds it: it
// holds a ServiceHandle, whose destruction, however the host asks for it,
// hands this object to PrepareDestroy, so it is freed only where nothing of
// ours still runs on it. Its operations are the interface's, unguarded: the
// handle keeps exceptions from reaching the host.
class TarselService final {
public:
    TarselService();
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

    // Destruction as the handle asks for it. Inside a host callback the object
    // cannot be freed under the code that called the host: on the service's
    // worker it is marked and the worker frees it once it has unwound; inside
    // one of its operations on a host thread the outermost operation frees it
    // as its last act. Returns true when the object may be deleted now.
    using Destroyer = void (*)(TarselService*);
    bool PrepareDestroy(Destroyer destroy);

    // Test hooks. The shortest pass period, in whole seconds, of passes that
    // kept or dropped a frame, whatever the interval (1: an interval of 0 or
    // below cannot take a core beside the game); 0 runs passes back to back.
    void TEST_SetMinimumPassInterval(int seconds) { m_minimumPassInterval.store(seconds); }
    // Stands in for the configuration server at each start.
    void TEST_SetConfigFetcher(TuningFetch::Fetcher fetcher) {
        m_tuningFetch.SetFetcher(std::move(fetcher));
    }
    const Tuning& TEST_Tuning() const { return m_tuning; }
    SceneHistory& TEST_History() { return m_history; }

private:
    enum class PassEnd { kSkipped, kCaptureFailed, kDropped, kDone };

    // Monitor loop (monitor_loop.cpp).
    void WorkerMain();
    void MonitorLoop();
    PassEnd RunPass();
    PassEnd ProcessFrame(ScreenCapturer& capturer);
    void Pace(PassEnd end, std::chrono::steady_clock::time_point start);
    void SleepFor(std::chrono::milliseconds duration);
    void WaitRestOfPeriod(int32_t period, std::chrono::steady_clock::time_point start);

    // Start and stop (scene_monitor.cpp).
    bool IsWorkerThread() const;
    void JoinFinishedWorker();
    void WakeWorker();
    void ReleaseMonitorState();

    // Marks the calling thread as inside an operation of this service for the
    // scope's life; a destruction asked for meanwhile (from a host callback
    // reached from the operation) runs when the outermost scope ends. Declared
    // first in an operation, so nothing of the object is touched after it.
    class OperationScope {
    public:
        explicit OperationScope(TarselService& service);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        TarselService& m_service;
    };
    bool InOperationOnThisThread() const;

    std::shared_ptr<ScreenCapturer> CapturerRef() const;

    // Shared with the pass and the screenshot in progress, so replacing or
    // dropping it on one thread never frees it under another.
    mutable Mutex m_capturerMutex;
    std::shared_ptr<ScreenCapturer> m_capturer GUARDED_BY(m_capturerMutex);
    // Made by a start before its worker runs, used by that worker only and
    // released once it has ended.
    std::unique_ptr<SceneClassifier> m_classifier;
    // The worker's buffers, kept from one pass to the next and released when
    // the worker ends.
    CapturedFrame m_passFrame;
    std::vector<float> m_passInput;
    CapturedFrame m_passBounded;  // the stored frame bounded to 1920, before its JPEG
    // Host-thread operations only; the host calls them one at a time.
    bool m_initialized = false;
    Tuning m_tuning;
    std::atomic<int32_t> m_minimumPassInterval{1};
    SceneHistory m_history{m_tuning};
    TuningFetch m_tuningFetch{m_tuning};

    std::atomic<bool> m_running{false};
    std::thread m_monitorThread;
    // The worker's sleeps wait on this so a stop wakes them at once.
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    std::atomic<std::thread::id> m_workerId{};
    // Set on the worker when a host callback stopped or destroyed the service
    // from inside it; the worker then finishes the stop itself. Worker only.
    bool m_stopFromWorker = false;
    Destroyer m_workerDestroy = nullptr;
};

}  // namespace tarsel

#endif  // TARSEL_SERVICE_TARSEL_SERVICE_H
