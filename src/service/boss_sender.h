// The boss-scene state machine: a switch into class 1 from any other class
// sends the frames kept before it (the forward batch), then one backward
// frame per kept frame, then waits for the host's reset. Single-threaded,
// with no lock, logger or host call: the service calls it under its history
// lock, writes the lines it returns and delivers the frames.
#ifndef TARSEL_SERVICE_BOSS_SENDER_H
#define TARSEL_SERVICE_BOSS_SENDER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "service/keep_last.h"
#include "service/pic_data.h"

namespace tarsel {

enum BossState : int32_t { IDLE = 0, SENDING = 1, WAITING_RESPONSE = 2 };

// Lines to log, in order, with their levels.
using LevelLines = std::vector<std::pair<int, std::string>>;

class BossSender {
public:
    static constexpr uint32_t kBossClass = 1;

    // The switch step of a kept frame whose predecessor had previousClass
    // (-1 for none): true, with the forward batch read from the ring, when
    // the frame starts a boss sequence.
    bool OnKeptFrame(int32_t previousClass, uint32_t classId, const RingInKeptOrder& ring,
                     int32_t forwardWindows, int32_t backwardWindows,
                     std::vector<stPicData>& forwardBatch, LevelLines& lines);
    // The backward step of the same frame, after the forward batch went out:
    // true when the frame goes to the host as a backward frame.
    bool TakeBackwardFrame(LevelLines& lines);
    // The host's reset.
    LevelLines Reset();

    int32_t State() const { return m_state; }

private:
    int32_t m_state = IDLE;
    int32_t m_backwardRemaining = 0;
};

}  // namespace tarsel

#endif  // TARSEL_SERVICE_BOSS_SENDER_H
