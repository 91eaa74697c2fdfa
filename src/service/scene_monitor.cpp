// Starting and stopping the monitor, and stops that arrive on the worker
// itself (from inside a host callback), where the thread cannot join itself.
#include "classifier/model_path.h"
#include "classifier/scene_classifier.h"
#include "log/logger.h"
#include "log/texts.h"
#include "service/tarsel_service.h"

namespace tarsel {

bool TarselService::StartSceneMonitor(const char* modelPath, int interval, int historySize,
                                      int forwardWindows, int backwardWindows) {
    OperationScope operation(*this);
    if (!m_initialized) {
        Log(ERROR, texts::kNotInitialized);
        return false;
    }
    if (m_worker.IsRunning()) {
        Log(WARN, texts::kAlreadyRunning);
        return false;
    }
    if (m_worker.IsWorkerThread()) {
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
    m_worker.Join();  // a run stopped from its own thread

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
    Log(INFO, texts::ModelLoaded(path));

    try {
        m_history.Begin(static_cast<size_t>(historySize));
        m_worker.Start(std::move(classifier));
    } catch (...) {
        // Memory or a thread refused: the failure goes to the host, but the
        // service is left off, not half on.
        ReleaseMonitorState();
        throw;
    }
    Log(INFO, texts::MonitorStarted(m_tuning.CaptureInterval()));
    return true;
}

void TarselService::StopSceneMonitor() {
    OperationScope operation(*this);
    if (m_worker.IsWorkerThread()) {
        if (m_worker.RequestStop()) {
            m_stopFromWorker = true;
            Log(WARN, texts::kStopOnWorker);
        }
        return;
    }
    if (!m_worker.RequestStop()) {
        // A stop made on the worker left a finished thread to collect.
        m_worker.Join();
        return;
    }
    m_worker.Join();
    ReleaseMonitorState();
    Log(INFO, texts::kMonitorStopped);
}

void TarselService::RunEnded() {
    if (!m_stopFromWorker) return;
    // Stopped from inside a host callback: the stop's second half is ours.
    m_stopFromWorker = false;
    ReleaseMonitorState();
    Log(INFO, texts::kMonitorStopped);
}

void TarselService::ThreadEnded() {
    if (m_workerDestroy == nullptr) return;
    // Destroyed from inside a callback: nothing may touch the object after this.
    const Destroyer destroy = m_workerDestroy;
    {
        MutexLock lock(m_operationsMutex);
        if (m_operations > 0) {
            // A host thread is inside an operation: the last one to end frees
            // the object and joins this thread, which touches nothing more.
            m_pendingDestroy = destroy;
            return;
        }
    }
    m_worker.Detach();
    destroy(this);
}

void TarselService::ReleaseMonitorState() {
    m_history.Release();
}

}  // namespace tarsel
