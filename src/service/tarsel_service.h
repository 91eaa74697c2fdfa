// The service object behind ITarselService: owns the capturer, the classifier,
// the configuration client, the frame ring, the worker thread and the host's
// callbacks.
#ifndef TARSEL_SERVICE_TARSEL_SERVICE_H
#define TARSEL_SERVICE_TARSEL_SERVICE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/screen_capturer.h"
#include "config/remote_config.h"
#include "config/remote_config_client.h"
#include "service/boss_sender.h"
#include "service/frame_ring.h"
#include "service/ordered_log.h"
#include "service/pic_data.h"
#include "service/voice_collector.h"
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

    // Destruction as the handle asks for it. Inside a host callback the object
    // cannot be freed under the code that called the host: on the service's
    // worker it is marked and the worker frees it once it has unwound; inside
    // one of its operations on a host thread the outermost operation frees it
    // as its last act. Returns true when the object may be deleted now.
    using Destroyer = void (*)(TarselService*);
    bool PrepareDestroy(Destroyer destroy);

    // The steps of a monitor pass, public so tests can drive them with
    // hand-made records. Worker thread only.
    void PushFrame(const stPicData& frame);
    void CheckSceneSwitch(const stPicData& frame);
    void CollectVoiceFrame(const stPicData& frame);
    // Marks a frame as kept, as the loop does after the two steps above.
    void SetCurrentClassId(int32_t classId) { m_currentClassId.store(classId); }
    uint32_t GetFramesWritten();
    std::vector<stPicData> GetHistorySnapshot();
    std::vector<stPicData> GetVoiceFramesSnapshot();

    // The shortest pass period, in whole seconds, of passes that kept or
    // dropped a frame, whatever the interval (1: an interval of 0 or below
    // cannot take a core beside the game). Tests that need passes back to
    // back set 0.
    void SetMinimumPassInterval(int seconds) { m_minimumPassInterval.store(seconds); }

    // Applies a configuration answer (the fetch thread's callback).
    void ApplyRemoteConfig(const RemoteConfig& config);

    // Replaces the configuration fetch of every start (tests, the demo's
    // offline mode). Called on the starting thread after the first log line.
    using ConfigFetcher = std::function<void(TarselService&)>;
    void SetConfigFetcher(ConfigFetcher fetcher);

    std::string GetModelPath() const;
    std::string GetResolution() const;
    void SetResolution(const std::string& resolution);
    int GetCaptureInterval() const { return m_interval.load(); }
    int GetForwardWindows() const { return m_forwardWindows.load(); }
    int GetBackwardWindows() const { return m_backwardWindows.load(); }
    int GetHistorySize() const { return m_historySize; }

private:
    using FrameCallback = std::function<void(int, const std::vector<stPicData>&)>;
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
    void FetchRemoteConfig();
    bool IsWorkerThread() const;
    void JoinFinishedWorker();
    void WakeWorker();
    void ReleaseMonitorState();

    // Calls the internal frame callback; no lock of ours held but its own.
    void DeliverFrames(int classId, const std::vector<stPicData>& frames);

    // Voice windows (voice_windows.cpp): the pending frames' JSON, its line
    // queued.
    std::string PendingJsonQueued();
    // Queues INFO lines under m_historyMutex, for FlushLines to write.
    void QueueLines(std::vector<std::string> lines) REQUIRES(m_historyMutex);
    void QueueLines(LevelLines lines) REQUIRES(m_historyMutex);
    // Writes the lines queued under m_historyMutex.
    void FlushLines() { m_orderedLog.Flush(); }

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
    std::unique_ptr<SceneClassifier> m_classifier;
    // The worker's buffers, kept from one pass to the next and released when
    // the worker ends.
    CapturedFrame m_passFrame;
    std::vector<float> m_passInput;
    std::unique_ptr<RemoteConfigClient> m_configClient;
    bool m_initialized = false;
    std::string m_modelPath;
    // The tuning values are written by host setters and the configuration
    // thread while the worker reads them; each use reads them once.
    std::atomic<int32_t> m_interval{5};
    std::atomic<int32_t> m_minimumPassInterval{1};
    int32_t m_historySize = 15;
    std::atomic<int32_t> m_forwardWindows{5};
    std::atomic<int32_t> m_backwardWindows{5};
    mutable Mutex m_resolutionMutex;
    std::string m_resolution GUARDED_BY(m_resolutionMutex);
    // Lines of the sections it guards are queued under it and written after
    // it, so it is never held while the host is called.
    Mutex m_historyMutex;
    FrameRing m_ring GUARDED_BY(m_historyMutex);
    std::atomic<bool> m_running{false};
    std::thread m_monitorThread;
    std::atomic<int32_t> m_currentClassId{-1};
    BossSender m_boss GUARDED_BY(m_historyMutex);
    VoiceCollector m_voice GUARDED_BY(m_historyMutex);
    // Guards the frame-callback members; held around each delivery so that once
    // SetFrameCallback returns no delivery to the old function is under way.
    RecursiveMutex m_frameCallbackMutex;
    FrameCallback m_frameCallback GUARDED_BY(m_frameCallbackMutex);
    FrameBatchCallback m_hostFrameCallback GUARDED_BY(m_frameCallbackMutex) = nullptr;
    void* m_hostFrameUserData GUARDED_BY(m_frameCallbackMutex) = nullptr;
    // Serialises GetPendingFrames across host threads.
    Mutex m_pendingMutex;
    std::string m_pendingFramesJson GUARDED_BY(m_pendingMutex);

    // The worker's sleeps wait on this so a stop wakes them at once.
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    std::atomic<std::thread::id> m_workerId{};
    OrderedLog m_orderedLog;
    // Set on the worker when a host callback stopped or destroyed the service
    // from inside it; the worker then finishes the stop itself. Worker only.
    bool m_stopFromWorker = false;
    // Set once the host has asked for destruction: no frame callback starts
    // after that, though the pass or operation that asked still unwinds.
    std::atomic<bool> m_destroyRequested{false};
    Destroyer m_workerDestroy = nullptr;
    ConfigFetcher m_configFetcher;

    // What a fetch thread holds of the service: cleared first by the
    // destructor, under the lock every apply holds, so no answer is applied to
    // a destroyed service.
    struct Liveness {
        Mutex mutex;
        TarselService* service GUARDED_BY(mutex) = nullptr;
        // Counts the starts' fetches; only the newest one's answer applies.
        uint64_t generation GUARDED_BY(mutex) = 0;
    };
    // Re-reads the service after every line: a log callback may destroy it.
    static void ApplyTo(Liveness& liveness, uint64_t generation, const RemoteConfig& config);
    std::shared_ptr<Liveness> m_liveness;
};

}  // namespace tarsel

#endif  // TARSEL_SERVICE_TARSEL_SERVICE_H
