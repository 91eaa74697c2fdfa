// The boss-scene state machine alone: kept frames in, the batches it sends,
// its state and the lines it asks to log out. No service, worker or display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/boss_sender.h"
#include "service/frame_ring.h"
#include "log/texts.h"

namespace {

using tarsel::BossSender;
using tarsel::FrameRing;
using tarsel::LevelLines;
using tarsel::stPicData;

// Kept frames through a ring and the sender, as the monitor runs them.
class Monitor {
public:
    Monitor(size_t slots, int32_t forward, int32_t backward)
        : m_forward(forward), m_backward(backward) {
        m_ring.Reset(slots);
    }

    // "b" a boss frame, "o" an ordinary one, "r" the host's reset. Returns
    // what went to the host: one entry per delivery, frame names joined.
    std::vector<std::string> Play(const std::string& script) {
        std::vector<std::string> sent;
        for (char step : script) {
            if (step == 'r') {
                m_sender.Reset();
                continue;
            }
            stPicData frame;
            frame.base64 = "f" + std::to_string(++m_n);
            frame.classId = step == 'b' ? 1u : 0u;
            m_ring.Keep(frame);
            std::vector<stPicData> batch;
            LevelLines lines;
            if (m_sender.OnKeptFrame(m_previous, frame.classId, m_ring.InKeptOrder(), m_forward,
                                     m_backward, batch, lines)) {
                std::string names;
                for (const stPicData& f : batch) names += f.base64.str() + " ";
                sent.push_back("forward " + names);
            }
            if (m_sender.TakeBackwardFrame(lines)) sent.push_back("backward " + frame.base64.str());
            m_previous = static_cast<int32_t>(frame.classId);
        }
        return sent;
    }
    int32_t State() const { return m_sender.State(); }

private:
    FrameRing m_ring;
    BossSender m_sender;
    int32_t m_forward;
    int32_t m_backward;
    int32_t m_previous = -1;
    int m_n = 0;
};

TEST(BossSender, ScriptsTable) {
    struct Case {
        const char* name;
        size_t slots;
        int32_t forward;
        int32_t backward;
        const char* script;
        std::vector<std::string> sent;
        int32_t state;
    };
    // clang-format off
    const Case cases[] = {
        {"switch, forward batch, two backward frames, then waiting", 5, 3, 2, "oooobbo",
         {"forward f3 f4 f5 ", "backward f5", "backward f6"}, tarsel::WAITING_RESPONSE},
        {"the forward batch of a wrapped ring is in kept order", 3, 3, 0, "oooob",
         {"forward f3 f4 f5 "}, tarsel::WAITING_RESPONSE},
        {"a first kept frame in the boss scene switches from -1", 5, 5, 1, "b",
         {"forward f1 ", "backward f1"}, tarsel::WAITING_RESPONSE},
        {"backward 0: waiting at once", 5, 2, 0, "ob",
         {"forward f1 f2 "}, tarsel::WAITING_RESPONSE},
        {"negative backward: sending with nothing left to send", 5, 1, -1, "obb",
         {"forward f2 "}, tarsel::SENDING},
        {"negative forward never trims", 3, -1, 0, "oob",
         {"forward f1 f2 f3 "}, tarsel::WAITING_RESPONSE},
        {"forward 0: an empty batch", 3, 0, 1, "ob",
         {"forward ", "backward f2"}, tarsel::WAITING_RESPONSE},
        {"a reset during the backward frames ends them", 5, 1, 3, "obrbb",
         {"forward f2 ", "backward f2"}, tarsel::IDLE},
        {"a new switch while waiting is ignored", 5, 1, 0, "obob",
         {"forward f2 "}, tarsel::WAITING_RESPONSE},
        {"after a reset the next switch sends again", 5, 1, 0, "obrob",
         {"forward f2 ", "forward f4 "}, tarsel::WAITING_RESPONSE},
        {"staying in the boss scene is no new switch", 5, 1, 0, "obrbb",
         {"forward f2 "}, tarsel::IDLE},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Monitor run(c.slots, c.forward, c.backward);
        EXPECT_EQ(run.Play(c.script), c.sent);
        EXPECT_EQ(run.State(), c.state);
    }
}

TEST(BossSender, TheLinesOfASequence) {
    FrameRing ring;
    ring.Reset(3);
    BossSender sender;
    stPicData frame;
    frame.base64 = "f1";
    frame.classId = 1;
    ring.Keep(frame);
    std::vector<stPicData> batch;
    LevelLines lines;
    ASSERT_TRUE(sender.OnKeptFrame(0, 1, ring.InKeptOrder(), 5, 1, batch, lines));
    ASSERT_TRUE(sender.TakeBackwardFrame(lines));
    EXPECT_FALSE(sender.OnKeptFrame(0, 1, ring.InKeptOrder(), 5, 1, batch, lines));
    const std::string banner = tarsel::texts::kBanner;
    EXPECT_EQ(lines, (LevelLines{{1, banner},
                                 {1, tarsel::texts::SceneSwitch(0, 1)},
                                 {1, banner},
                                 {1, tarsel::texts::ForwardBatch(1)},
                                 {1, tarsel::texts::BackwardFrame(0)},
                                 {1, tarsel::texts::kAllSent},
                                 {2, tarsel::texts::kBossIgnored}}));
    EXPECT_EQ(sender.Reset(), (LevelLines{{1, tarsel::texts::kBossReset}}));
}

}  // namespace
