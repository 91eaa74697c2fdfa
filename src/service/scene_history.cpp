#include "service/scene_history.h"

#include "log/logger.h"
#include "service/frames_json.h"
#include "util/host_call.h"

namespace tarsel {

void SceneHistory::Begin(size_t slots) {
    MutexLock lock(m_historyMutex);
    m_ring.Reset(slots);
}

void SceneHistory::Release() {
    MutexLock lock(m_historyMutex);
    m_ring.Release();
}

void SceneHistory::Keep(const stPicData& frame) {
    {
        MutexLock lock(m_historyMutex);
        m_ring.Keep(frame);
    }
    CheckSceneSwitch(frame);
    CollectVoiceFrame(frame);
    m_currentClassId.store(static_cast<int32_t>(frame.classId));
}

void SceneHistory::SetFrameCallback(FrameBatchCallback callback, void* userData) {
    // Waits for a delivery in progress on another thread.
    RecursiveMutexLock lock(m_frameCallbackMutex);
    m_hostFrameCallback = callback;
    m_hostFrameArrayCallback = nullptr;
    m_hostFrameUserData = userData;
}

void SceneHistory::SetFrameArrayCallback(tarsel_frames_callback callback, void* userData) {
    RecursiveMutexLock lock(m_frameCallbackMutex);
    m_hostFrameArrayCallback = callback;
    m_hostFrameCallback = nullptr;
    m_hostFrameUserData = userData;
}

void SceneHistory::DeliverFrames(int classId, const std::vector<stPicData>& frames) {
    RecursiveMutexLock lock(m_frameCallbackMutex);
    if (m_deliveriesStopped.load()) return;
    const HostCallScope inHost;
    // The host's function and data are read at the moment of the call.
    // Whatever the host throws ends the pass; the monitor loop logs it, by
    // its text or as an unknown exception, and goes on with the next pass.
    if (m_hostFrameArrayCallback != nullptr) {
        // Views of the kept texts: nothing is copied for the call.
        std::vector<tarsel_frame> views;
        views.reserve(frames.size());
        for (const stPicData& frame : frames) {
            views.push_back({static_cast<int32_t>(frame.classId),
                             static_cast<int64_t>(frame.timestamp), frame.base64.c_str(),
                             frame.base64.size()});
        }
        CallHost(m_hostFrameArrayCallback, classId, views.data(), views.size(),
                 m_hostFrameUserData);
        return;
    }
    const FrameBatchCallback host = m_hostFrameCallback;
    if (host == nullptr) return;
    const std::string json = FramesToJson(frames);
    CallHost(host, classId, json.c_str(), m_hostFrameUserData);
}

void SceneHistory::QueueLines(std::vector<std::string> lines) {
    for (std::string& line : lines) m_orderedLog.Add(INFO, std::move(line));
}

void SceneHistory::QueueLines(LevelLines lines) {
    for (auto& line : lines) m_orderedLog.Add(line.first, std::move(line.second));
}

size_t SceneHistory::GetFrameCount() {
    MutexLock lock(m_historyMutex);
    return m_ring.Slots();
}

uint32_t SceneHistory::FramesKept() {
    MutexLock lock(m_historyMutex);
    return m_ring.FramesKept();
}

std::vector<stPicData> SceneHistory::SlotsInPlace() {
    MutexLock lock(m_historyMutex);
    return m_ring.SlotsInPlace();
}

std::vector<stPicData> SceneHistory::VoiceFrames() {
    MutexLock lock(m_historyMutex);
    return m_voice.Frames().Copy();
}

}  // namespace tarsel
