// What the monitor remembers of the scene and hands to the host: the ring of
// kept frames, the boss sender and the voice collector under one lock, the
// lines they return written through the ordered log after it, and the frames
// delivered to the host's callback with no lock of ours held but the
// callback's own. The worker keeps frames while host threads reset, speak and
// pull; a host callback may call any of these again.
#ifndef TARSEL_SERVICE_SCENE_HISTORY_H
#define TARSEL_SERVICE_SCENE_HISTORY_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "service/boss_sender.h"
#include "service/frame_ring.h"
#include "service/ordered_log.h"
#include "service/pic_data.h"
#include "service/tuning.h"
#include "service/voice_collector.h"
#include "tarsel/tarsel.h"
#include "tarsel/tarsel_c.h"
#include "util/mutex.h"

namespace tarsel {

class SceneHistory {
public:
    // Reads the window counts and the history size from tuning at each use.
    explicit SceneHistory(const Tuning& tuning) : m_tuning(tuning) {}

    SceneHistory(const SceneHistory&) = delete;
    SceneHistory& operator=(const SceneHistory&) = delete;

    // A start: empty slots, as many as given. The count of frames kept, the
    // current class and the boss and speech states go on.
    void Begin(size_t slots);
    // A stop: no slots, so frames kept meanwhile are dropped.
    void Release();

    // What a pass does with a frame it keeps, in order: into the ring, the
    // boss switch (against the previous kept frame's class), the speech
    // frames; then the frame's class is the current one.
    void Keep(const stPicData& frame);

    // The interface's operations on the history.
    void ResetBossState();
    int GetBossState();
    void OnUserStartSpeaking();
    void OnUserStopSpeaking();
    // Lives until the next call.
    const char* GetPendingFrames();
    // The same text, the caller's own.
    std::string PendingFramesText();
    size_t GetFrameCount();
    // The speech frames are being collected: the user speaks, or frames are
    // still to be kept after the speech.
    bool CollectingSpeech();
    int GetCurrentClassId() const { return m_currentClassId.load(); }
    // The host's frame callback: batches as JSON text (the C++ interface) or
    // as an array of frames (the C API). Setting one clears the other.
    void SetFrameCallback(FrameBatchCallback callback, void* userData);
    void SetFrameArrayCallback(tarsel_frames_callback callback, void* userData);
    // No delivery starts after this: the host may have freed what its
    // callback uses.
    void StopDeliveries() { m_deliveriesStopped.store(true); }

    uint32_t FramesKept();
    // The slots as they lie, and the speech records.
    std::vector<stPicData> SlotsInPlace();
    std::vector<stPicData> VoiceFrames();

private:
    void CheckSceneSwitch(const stPicData& frame);
    void CollectVoiceFrame(const stPicData& frame);
    void DeliverFrames(int classId, const std::vector<stPicData>& frames);
    std::string PendingJsonQueued();
    void QueueLines(std::vector<std::string> lines) REQUIRES(m_historyMutex);
    void QueueLines(LevelLines lines) REQUIRES(m_historyMutex);
    // Writes the lines queued under the history lock.
    void FlushLines() { m_orderedLog.Flush(); }

    const Tuning& m_tuning;
    // Lines of the sections it guards are queued under it and written after
    // it, so it is never held while the host is called.
    Mutex m_historyMutex;
    FrameRing m_ring GUARDED_BY(m_historyMutex);
    BossSender m_boss GUARDED_BY(m_historyMutex);
    VoiceCollector m_voice GUARDED_BY(m_historyMutex);
    // Written by the worker after a pass's steps, read by host threads.
    std::atomic<int32_t> m_currentClassId{-1};
    OrderedLog m_orderedLog;
    // Held around each delivery, so that once SetFrameCallback returns no
    // delivery to the old function is under way; a callback that sets it
    // again on the same thread re-enters.
    RecursiveMutex m_frameCallbackMutex;
    FrameBatchCallback m_hostFrameCallback GUARDED_BY(m_frameCallbackMutex) = nullptr;
    tarsel_frames_callback m_hostFrameArrayCallback GUARDED_BY(m_frameCallbackMutex) = nullptr;
    void* m_hostFrameUserData GUARDED_BY(m_frameCallbackMutex) = nullptr;
    std::atomic<bool> m_deliveriesStopped{false};
    // Serialises GetPendingFrames across host threads.
    Mutex m_pendingMutex;
    std::string m_pendingFramesJson GUARDED_BY(m_pendingMutex);
};

}  // namespace tarsel

#endif  // TARSEL_SERVICE_SCENE_HISTORY_H
