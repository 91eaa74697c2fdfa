// Starting and stopping the monitor, and stops that arrive on the worker
// itself (from inside a host callback), where the thread cannot join itself.
#include "classifier/model_path.h"
#include "classifier/scene_classifier.h"
#include "log/logger.h"
#include "log/texts.h"
#include "service/tarsel_service.h"
#include "util/thread_start.h"

namespace tarsel {

bool TarselService::StartSceneMonitor(const char* modelPath, int interval, int historySize,
                                      int forwardWindows, int backwardWindows) {
    OperationScope operation(*this);
    if (!m_initialized) {
        Log(ERROR, texts::kNotInitialized);
        return false;
    }
    if (m_running.load()) {
        Log(WARN, texts::kAlreadyRunning);
        return false;
    }
    if (IsWorkerThread()) {
        // The worker is still finishing a stop asked for from inside a callback.
        Log(WARN, texts::kStartOnWorker);
        return false;
    }
    // Checked before anything starts: a refused start fetches nothing and
    // loads no model. A ring without slots cannot be indexed, and a huge one
    // would take the host's memory.
    if (historySize < 1 || historySize > TARSEL_MAX_HISTORY_SIZE) {
        Log(ERROR, texts::InvalidHistorySize(historySize));
        return false;
    }
    JoinFinishedWorker();

    const std::string path = modelPath != nullptr ? modelPath : "";
    m_tuning.SetModelPath(path);
    m_tuning.SetCaptureInterval(interval);
    m_tuning.SetHistorySize(historySize);
    m_tuning.SetForwardWindows(forwardWindows);
    m_tuning.SetBackwardWindows(backwardWindows);
    m_tuningFetch.Start();

    std::unique_ptr<SceneClassifier> classifier;
    try {
        classifier = std::make_unique<SceneClassifier>(MakeModelPath(path));
    } catch (const std::exception& e) {
        Log(ERROR, texts::ModelLoadFailed(e.what()));
        return false;
    }
    m_classifier = std::move(classifier);
    Log(INFO, texts::ModelLoaded(path));

    try {
        m_history.Begin(static_cast<size_t>(historySize));
        m_running.exchange(true);
        m_monitorThread = StartThread([this] { WorkerMain(); });
    } catch (...) {
        // Memory or a thread refused: the failure goes to the host, but the
        // service is left off, not half on.
        m_running.store(false);
        ReleaseMonitorState();
        throw;
    }
    Log(INFO, texts::MonitorStarted(m_tuning.CaptureInterval()));
    return true;
}

void TarselService::StopSceneMonitor() {
    OperationScope operation(*this);
    if (IsWorkerThread()) {
        if (m_running.exchange(false)) {
            m_stopFromWorker = true;
            Log(WARN, texts::kStopOnWorker);
        }
        return;
    }
    if (!m_running.exchange(false)) {
        // A stop made on the worker left a finished thread to collect.
        JoinFinishedWorker();
        return;
    }
    WakeWorker();
    JoinFinishedWorker();
    ReleaseMonitorState();
    Log(INFO, texts::kMonitorStopped);
}

bool TarselService::IsWorkerThread() const {
    return m_workerId.load() == std::this_thread::get_id();
}

void TarselService::JoinFinishedWorker() {
    if (m_monitorThread.joinable()) m_monitorThread.join();
}

void TarselService::WakeWorker() {
    // Taking the lock orders the flag before a sleep that is about to begin.
    { std::lock_guard<std::mutex> lock(m_wakeMutex); }
    m_wakeCv.notify_all();
}

void TarselService::ReleaseMonitorState() {
    m_classifier.reset();
    m_history.Release();
}

}  // namespace tarsel
