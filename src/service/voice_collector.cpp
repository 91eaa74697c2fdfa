#include "service/voice_collector.h"
#include "log/texts.h"

namespace tarsel {

namespace {

// A ring read while the monitor stopped or restarted lacks the frame.
bool IsSameFrame(const stPicData& a, const stPicData& b) {
    return a.timestamp == b.timestamp && a.classId == b.classId && a.base64 == b.base64;
}

}  // namespace

std::vector<std::string> VoiceCollector::StartSpeaking(uint32_t framesKept) {
    m_speaking = true;
    m_snapshotTaken = false;
    m_backwardRemaining = 0;
    m_frames.Clear();
    return {texts::SpeechStarted(static_cast<int32_t>(framesKept))};
}

std::vector<std::string> VoiceCollector::StopSpeaking(int32_t backwardWindows) {
    m_speaking = false;
    m_backwardRemaining = backwardWindows;
    return {texts::SpeechStopped(backwardWindows)};
}

std::vector<std::string> VoiceCollector::OnKeptFrame(const stPicData& frame,
                                                     const RingInKeptOrder& ring,
                                                     size_t recordLimit) {
    std::vector<std::string> lines;
    if (!m_speaking && m_backwardRemaining <= 0) return lines;
    // The frame is normally the ring's newest already: the snapshot then holds
    // it, and it is not added a second time.
    bool held = false;
    if (!m_snapshotTaken && !m_speaking) {
        m_frames.Clear();
        for (size_t i = 0; i < ring.size(); ++i) {
            if (!ring[i].base64.empty()) m_frames.Append(ring[i], recordLimit);
        }
        m_snapshotTaken = true;
        lines.push_back(texts::RingCopied(m_frames.size()));
        held = ring.size() > 0 && IsSameFrame(ring[ring.size() - 1], frame);
    }
    if (!held && !frame.base64.empty()) m_frames.Append(frame, recordLimit);
    if (!m_speaking && m_backwardRemaining > 0 && --m_backwardRemaining == 0) {
        lines.push_back(texts::kSpeechFramesDone);
    }
    return lines;
}

std::vector<size_t> VoiceCollector::Pending(int32_t forwardWindows, std::string& line) const {
    std::vector<size_t> pending = LastNonEmptyIndices(m_frames, forwardWindows);
    line = texts::PendingReturned(pending.size());
    return pending;
}

}  // namespace tarsel
