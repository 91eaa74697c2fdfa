// The speech state machine alone: events in, the frames it holds and the
// lines it asks to log out. No service, worker, model or display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/voice_collector.h"
#include "log/texts.h"

namespace {

using tarsel::RingInKeptOrder;
using tarsel::stPicData;
using tarsel::VoiceCollector;

// A ring as the monitor keeps it, and the collector beside it.
class Session {
public:
    explicit Session(size_t slots) : m_ring(slots) {}

    // Runs a script: "k3" keeps frame f3 (class 0), "s" starts the speech,
    // "e2" ends it with 2 backward frames ("e-1" with -1), "x" stops the
    // monitor (the ring emptied, so the next frame is in no ring).
    std::vector<std::string> Run(const std::vector<std::string>& script) {
        std::vector<std::string> lines;
        for (const std::string& step : script) {
            std::vector<std::string> more;
            if (step[0] == 'k') {
                stPicData frame;
                frame.base64 = "f" + step.substr(1);
                if (!m_ring.empty()) {
                    m_ring[m_count % m_ring.size()] = frame;
                    ++m_count;
                }
                more = m_voice.OnKeptFrame(frame, RingInKeptOrder(m_ring, m_count), 100);
            } else if (step[0] == 'x') {
                m_ring.clear();
            } else if (step[0] == 's') {
                more = m_voice.StartSpeaking(m_count);
            } else {
                more = m_voice.StopSpeaking(std::stoi(step.substr(1)));
            }
            lines.insert(lines.end(), more.begin(), more.end());
        }
        return lines;
    }
    std::vector<std::string> Held() const {
        std::vector<std::string> names;
        for (size_t i = 0; i < m_voice.Frames().size(); ++i)
            names.push_back(m_voice.Frames()[i].base64);
        return names;
    }
    VoiceCollector& Voice() { return m_voice; }

private:
    std::vector<stPicData> m_ring;
    uint32_t m_count = 0;
    VoiceCollector m_voice;
};

using tarsel::texts::RingCopied;
using tarsel::texts::SpeechStarted;
using tarsel::texts::SpeechStopped;
const std::string kDone = tarsel::texts::kSpeechFramesDone;

TEST(VoiceCollector, ScriptsTable) {
    struct Case {
        const char* name;
        size_t slots;
        std::vector<std::string> script;
        std::vector<std::string> held;
        std::vector<std::string> lines;
    };
    // clang-format off
    const Case cases[] = {
        // The first frame after the stop replaces the speech frames by the
        // ring, which ends with that frame: it is held once.
        {"speech, then two frames after the stop", 3,
         {"k1", "k2", "s", "k3", "k4", "e2", "k5", "k6", "k7"},
         {"f3", "f4", "f5", "f6"},
         {SpeechStarted(2), SpeechStopped(2), RingCopied(3), kDone}},
        {"the snapshot reads a wrapped ring oldest first", 3,
         {"k1", "k2", "k3", "k4", "s", "e1", "k5"},
         {"f3", "f4", "f5"},
         {SpeechStarted(4), SpeechStopped(1), RingCopied(3), kDone}},
        {"a stop before any start", 2,
         {"k1", "e1", "k2", "k3"},
         {"f1", "f2"},
         {SpeechStopped(1), RingCopied(2), kDone}},
        // A frame the ring no longer took is still the first after the stop.
        {"the monitor stopped before the first frame after the speech", 3,
         {"k1", "s", "k2", "e2", "x", "k3", "k4"},
         {"f3", "f4"},
         {SpeechStarted(1), SpeechStopped(2), RingCopied(0), kDone}},
        {"zero backward frames: nothing after the stop", 3,
         {"s", "k1", "e0", "k2"},
         {"f1"},
         {SpeechStarted(0), SpeechStopped(0)}},
        {"negative backward frames count as none", 3,
         {"s", "k1", "e-1", "k2"},
         {"f1"},
         {SpeechStarted(0), SpeechStopped(-1)}},
        {"a new speech during the backward frames starts over", 3,
         {"k1", "s", "k2", "e3", "k3", "s", "k4"},
         {"f4"},
         {SpeechStarted(1), SpeechStopped(3), RingCopied(3), SpeechStarted(3)}},
        {"no speech: nothing held", 3,
         {"k1", "k2"},
         {},
         {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session session(c.slots);
        EXPECT_EQ(session.Run(c.script), c.lines);
        EXPECT_EQ(session.Held(), c.held);
    }
}

TEST(VoiceCollector, PendingTakesTheLastWithTextAndNeverTrimsForANegativeCount) {
    Session session(4);
    session.Run({"s", "k1", "k2", "k3", "e0"});
    struct Case {
        int32_t forward;
        std::vector<size_t> indices;
    } cases[] = {{2, {1, 2}}, {0, {}}, {5, {0, 1, 2}}, {-1, {0, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forward);
        std::string line;
        EXPECT_EQ(session.Voice().Pending(c.forward, line), c.indices);
        EXPECT_EQ(line, tarsel::texts::PendingReturned(c.indices.size()));
    }
}

}  // namespace
