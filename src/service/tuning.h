// The monitor's tuning values. The host's setters, each start and the
// configuration answer write them while the worker reads them; each use reads
// a value once.
#ifndef TARSEL_SERVICE_TUNING_H
#define TARSEL_SERVICE_TUNING_H

#include <atomic>
#include <cstdint>
#include <string>

#include "util/mutex.h"

namespace tarsel {

class Tuning {
public:
    int32_t CaptureInterval() const { return m_interval.load(); }
    void SetCaptureInterval(int32_t seconds) { m_interval.store(seconds); }
    int32_t ForwardWindows() const { return m_forwardWindows.load(); }
    void SetForwardWindows(int32_t count) { m_forwardWindows.store(count); }
    int32_t BackwardWindows() const { return m_backwardWindows.load(); }
    void SetBackwardWindows(int32_t count) { m_backwardWindows.store(count); }
    // Written by a start before its worker runs; read by the worker.
    int32_t HistorySize() const { return m_historySize.load(); }
    void SetHistorySize(int32_t count) { m_historySize.store(count); }

    std::string ModelPath() const {
        MutexLock lock(m_textMutex);
        return m_modelPath;
    }
    void SetModelPath(std::string path) {
        MutexLock lock(m_textMutex);
        m_modelPath = std::move(path);
    }
    std::string Resolution() const {
        MutexLock lock(m_textMutex);
        return m_resolution;
    }
    void SetResolution(std::string resolution) {
        MutexLock lock(m_textMutex);
        m_resolution = std::move(resolution);
    }

private:
    std::atomic<int32_t> m_interval{5};
    std::atomic<int32_t> m_forwardWindows{5};
    std::atomic<int32_t> m_backwardWindows{5};
    std::atomic<int32_t> m_historySize{15};
    mutable Mutex m_textMutex;
    std::string m_modelPath GUARDED_BY(m_textMutex);
    std::string m_resolution GUARDED_BY(m_textMutex);
};

}  // namespace tarsel

#endif  // TARSEL_SERVICE_TUNING_H
