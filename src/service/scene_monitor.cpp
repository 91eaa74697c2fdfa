// Starting and stopping the monitor, and stops that arrive on the worker
// itself (from inside a host callback), where the thread cannot join itself.
#include <sstream>

#include "classifier/model_path.h"
#include "classifier/scene_classifier.h"
#include "log/logger.h"
#include "service/tarsel_service.h"
#include "util/thread_start.h"

namespace tarsel {

bool TarselService::StartSceneMonitor(const char* modelPath, int interval, int historySize,
                                      int forwardWindows, int backwardWindows) {
    OperationScope operation(*this);
    if (!m_initialized) {
        Log(ERROR, "[TarselService] 未初始化，请先调用 Init()");
        return false;
    }
    if (m_running.load()) {
        Log(WARN, "[TarselService] 场景监测已经在运行中");
        return false;
    }
    if (IsWorkerThread()) {
        // The worker is still finishing a stop asked for from inside a callback.
        Log(WARN, "[TarselService] 不能在监测线程内启动场景监测");
        return false;
    }
    // Checked before anything starts: a refused start fetches nothing and
    // loads no model. A ring without slots cannot be indexed, and a huge one
    // would take the host's memory.
    if (historySize < 1 || historySize > TARSEL_MAX_HISTORY_SIZE) {
        std::ostringstream text;
        text << "[TarselService] 历史帧数量无效: " << historySize;
        Log(ERROR, text.str());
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
        Log(ERROR, std::string("[TarselService] 模型加载失败: ") + e.what());
        return false;
    }
    m_classifier = std::move(classifier);
    Log(INFO, "[TarselService] ONNX模型加载成功: " + path);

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
    std::ostringstream text;
    text << "[TarselService] 场景监测已启动，间隔: " << m_tuning.CaptureInterval() << " 秒";
    Log(INFO, text.str());
    return true;
}

void TarselService::StopSceneMonitor() {
    OperationScope operation(*this);
    if (IsWorkerThread()) {
        if (m_running.exchange(false)) {
            m_stopFromWorker = true;
            Log(WARN, "[TarselService] 在监测线程内请求停止，本轮结束后停止");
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
    Log(INFO, "[TarselService] 场景监测已停止");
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
