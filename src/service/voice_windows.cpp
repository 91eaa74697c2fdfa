// The frames around the user's speech: collected while the user speaks, then
// replaced by the ring and the next kept frames once the speech ends; the host
// pulls the last of them as JSON.
#include "log/logger.h"
#include "service/frames_json.h"
#include "service/keep_last.h"
#include "service/tarsel_service.h"

namespace tarsel {

void TarselService::OnUserStartSpeaking() {
    OperationScope operation(*this);
    {
        MutexLock lock(m_historyMutex);
        QueueLines(m_voice.StartSpeaking(m_ring.FramesKept()));
    }
    FlushLines();
}

void TarselService::OnUserStopSpeaking(const char* text) {
    OperationScope operation(*this);
    // The recognised text is accepted for the host's sake; frames do not use it.
    (void)text;
    {
        MutexLock lock(m_historyMutex);
        QueueLines(m_voice.StopSpeaking(m_backwardWindows.load()));
    }
    FlushLines();
}

void TarselService::CollectVoiceFrame(const stPicData& frame) {
    {
        // The speech operations change the same state from host threads; no
        // host code runs under the lock.
        MutexLock lock(m_historyMutex);
        QueueLines(m_voice.OnKeptFrame(frame, m_ring.InKeptOrder(),
                                       VoiceBuffer::RecordLimit(m_historySize)));
    }
    FlushLines();
}

std::string TarselService::PendingJsonQueued() {
    MutexLock lock(m_historyMutex);
    std::string line;
    const std::vector<size_t> pending = m_voice.Pending(m_forwardWindows.load(), line);
    m_orderedLog.Add(INFO, std::move(line));
    // Written from the records under the lock: one pass over the text, with
    // no copy of the records first.
    return FramesToJson(m_voice.Frames(), pending);
}

void TarselService::QueueLines(std::vector<std::string> lines) {
    for (std::string& line : lines) m_orderedLog.Add(INFO, std::move(line));
}

void TarselService::QueueLines(LevelLines lines) {
    for (auto& line : lines) m_orderedLog.Add(line.first, std::move(line.second));
}

const char* TarselService::GetPendingFrames() {
    OperationScope operation(*this);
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

}  // namespace tarsel
