// The monitor's thread: one pass every interval while the bound window is in
// front, each capturing the window, classifying the frame and keeping it in
// the history. A run owns its classifier and its pass buffers and releases
// them when it ends.
#ifndef TARSEL_SERVICE_MONITOR_WORKER_H
#define TARSEL_SERVICE_MONITOR_WORKER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "image/captured_frame.h"
#include "util/mutex.h"
#include "util/thread_start.h"

namespace tarsel {

class SceneClassifier;
class SceneHistory;
class ScreenCapturer;
class Tuning;

class MonitorWorker {
public:
    // What a run asks of the service that owns the worker; called on the
    // worker's thread.
    class Owner {
    public:
        // The capturer of the moment, kept by a pass for its whole length.
        virtual std::shared_ptr<ScreenCapturer> PassCapturer() const = 0;
        // After the run's last pass, while the thread is still the worker's.
        virtual void RunEnded() = 0;
        // The thread's last act: the worker touches nothing of its own after
        // it, so the owner may destroy it here (after Detach).
        virtual void ThreadEnded() = 0;

    protected:
        ~Owner() = default;
    };

    MonitorWorker(Owner& owner, const Tuning& tuning, SceneHistory& history,
                  int32_t minimumPassInterval, ThreadStarter startThread);
    // Joins a run still going, or lets it go where the worker is destroyed
    // on its own thread.
    ~MonitorWorker();

    MonitorWorker(const MonitorWorker&) = delete;
    MonitorWorker& operator=(const MonitorWorker&) = delete;

    // Starts a run with classifier. A thread the system refuses throws, the
    // worker left stopped.
    void Start(std::unique_ptr<SceneClassifier> classifier);
    bool IsRunning() const { return m_running.load(); }
    // Asks the run to end after its pass and wakes its wait; true when it
    // was running.
    bool RequestStop();
    // Waits for the thread of an ended run. Never on the worker's own thread.
    void Join();
    // The thread ends on its own: for a worker destroyed from its own thread.
    void Detach();
    bool IsWorkerThread() const { return m_threadId.load() == std::this_thread::get_id(); }

private:
    enum class PassEnd { kSkipped, kCaptureFailed, kDropped, kDone };

    void Main();
    void Loop();
    PassEnd RunPass();
    PassEnd ProcessFrame(ScreenCapturer& capturer);
    void Pace(PassEnd end, std::chrono::steady_clock::time_point start);
    void WaitRestOfPeriod(int32_t period, std::chrono::steady_clock::time_point start);
    void SleepFor(std::chrono::milliseconds duration);

    Owner& m_owner;
    const Tuning& m_tuning;
    SceneHistory& m_history;
    const int32_t m_minimumPassInterval;
    const ThreadStarter m_startThread;

    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    // The run's sleeps wait on this, so a stop wakes them at once.
    Mutex m_wakeMutex;
    std::condition_variable m_wakeCv;

    // The run's own, used on its thread only and released when it ends.
    std::unique_ptr<SceneClassifier> m_classifier;
    CapturedFrame m_passFrame;
    std::vector<float> m_passInput;
    CapturedFrame m_passBounded;  // the stored frame bounded to 1920, before its JPEG
};

}  // namespace tarsel

#endif  // TARSEL_SERVICE_MONITOR_WORKER_H
