// The frames around the user's speech: collected while the user speaks, then
// replaced by the ring and the next kept frames once the speech ends; the host
// pulls the last of them as JSON.
#include "log/logger.h"
#include "service/frames_json.h"
#include "service/scene_history.h"

namespace tarsel {

void SceneHistory::OnUserStartSpeaking() {
    {
        MutexLock lock(m_historyMutex);
        QueueLines(m_voice.StartSpeaking(m_ring.FramesKept()));
    }
    FlushLines();
}

void SceneHistory::OnUserStopSpeaking() {
    {
        MutexLock lock(m_historyMutex);
        QueueLines(m_voice.StopSpeaking(m_tuning.BackwardWindows()));
    }
    FlushLines();
}

void SceneHistory::CollectVoiceFrame(const stPicData& frame) {
    {
        // The speech operations change the same state from host threads; no
        // host code runs under the lock.
        MutexLock lock(m_historyMutex);
        QueueLines(m_voice.OnKeptFrame(frame, m_ring.InKeptOrder(),
                                       VoiceBuffer::RecordLimit(m_tuning.HistorySize())));
    }
    FlushLines();
}

std::string SceneHistory::PendingJsonQueued() {
    MutexLock lock(m_historyMutex);
    std::string line;
    const std::vector<size_t> pending = m_voice.Pending(m_tuning.ForwardWindows(), line);
    m_orderedLog.Add(INFO, std::move(line));
    // Written from the records under the lock: one pass over the text, with
    // no copy of the records first.
    return FramesToJson(m_voice.Frames(), pending);
}

const char* SceneHistory::GetPendingFrames() {
    {
        // Serialised across host threads: the text lives until the next call.
        MutexLock lock(m_pendingMutex);
        m_pendingFramesJson = PendingJsonQueued();
    }
    FlushLines();
    // Read after the lines are written: a call made from a log callback in
    // between has replaced the text.
    MutexLock lock(m_pendingMutex);
    return m_pendingFramesJson.c_str();
}

std::string SceneHistory::PendingFramesText() {
    std::string json = PendingJsonQueued();
    FlushLines();
    return json;
}

bool SceneHistory::CollectingSpeech() {
    MutexLock lock(m_historyMutex);
    return m_voice.Collecting();
}

}  // namespace tarsel
