// Detects a switch into the boss scene (class 1) and delivers the frames
// around it: one forward batch from the ring, then one backward frame per
// kept frame, then waits for the host's ResetBossState.
#include "service/scene_history.h"

namespace tarsel {

void SceneHistory::CheckSceneSwitch(const stPicData& frame) {
    // Two steps, each decided under the lock and announced after it: a reset
    // the host makes from the forward batch's lines or its delivery stands
    // for the backward step.
    LevelLines lines;
    std::vector<stPicData> batch;
    bool switched;
    {
        MutexLock lock(m_historyMutex);
        switched =
            m_boss.OnKeptFrame(m_currentClassId.load(), frame.classId, m_ring.InKeptOrder(),
                               m_tuning.ForwardWindows(), m_tuning.BackwardWindows(), batch, lines);
        QueueLines(std::move(lines));
    }
    FlushLines();
    if (switched) DeliverFrames(static_cast<int>(frame.classId), batch);

    bool backward;
    {
        MutexLock lock(m_historyMutex);
        LevelLines backwardLines;
        backward = m_boss.TakeBackwardFrame(backwardLines);
        QueueLines(std::move(backwardLines));
    }
    FlushLines();
    if (backward) DeliverFrames(static_cast<int>(frame.classId), std::vector<stPicData>{frame});
}

void SceneHistory::ResetBossState() {
    {
        MutexLock lock(m_historyMutex);
        QueueLines(m_boss.Reset());
    }
    FlushLines();
}

int SceneHistory::GetBossState() {
    MutexLock lock(m_historyMutex);
    return m_boss.State();
}

}  // namespace tarsel
