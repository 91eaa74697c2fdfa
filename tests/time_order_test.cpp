// Frames reach the host in the order they were kept, however often the ring
// has wrapped: through the host interface, with a real window and the colour
// model, at several positions of the ring.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "support/service_parts.h"
#include "support/log_capture.h"
#include "support/monitor_fixture.h"
#include "support/test_window.h"
#include "support/wait_until.h"
#include "log/texts.h"

namespace {

using tarsel::stPicData;
using tarsel_test::ParseFrames;
using tarsel_test::TestDisplay;
using tarsel_test::TestWindow;
using tarsel_test::WaitUntil;

constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kRed = 0xFF0000;
constexpr int kSlots = 5;

bool SameFrame(const stPicData& a, const stPicData& b) {
    return a.base64 == b.base64 && a.classId == b.classId && a.timestamp == b.timestamp;
}

// Timestamps never go back (two passes may fall in one millisecond).
bool Ascending(const std::vector<stPicData>& frames, size_t first, size_t last) {
    for (size_t i = first + 1; i < last; ++i) {
        if (frames[i].timestamp < frames[i - 1].timestamp) return false;
    }
    return true;
}

class TimeOrder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_display.Ok());
        // Big enough that a pass takes a few milliseconds.
        m_window = std::make_unique<TestWindow>(m_display, 40, 40, 320, 240, kBlue);
        m_window->Focus();
        // No configuration answer, and passes back to back.
        tarsel::ServiceOptions options = tarsel_test::OptionsWith();
        m_state = options.state;
        m_service = tarsel_test::CreateServiceWith(std::move(options));
        ASSERT_TRUE(m_service->Init(m_window->Handle()));
    }
    void TearDown() override {
        if (m_service != nullptr) DestroyTarselService(m_service);
    }
    std::vector<stPicData> Pending() { return ParseFrames(m_service->GetPendingFrames()); }
    // The count of frames kept so far (the speech buffer keeps only the newest).
    uint32_t Written() { return m_state->history.FramesKept(); }

    TestDisplay m_display;
    std::unique_ptr<TestWindow> m_window;
    std::shared_ptr<tarsel::MonitorState> m_state;
    ITarselService* m_service = nullptr;
};

// One boss switch as the host saw it: the forward batch, and every frame kept
// before it (the speech buffer, restarted at each switch, holds them all).
struct Switch {
    std::vector<stPicData> batch;
    std::vector<stPicData> keptBefore;
    uint32_t framesWritten;  // the switching frame included
};

struct SwitchRecorder {
    ITarselService* service = nullptr;
    std::shared_ptr<tarsel::MonitorState> state;
    std::mutex mutex;
    std::vector<stPicData> kept;
    std::vector<Switch> switches;
    std::atomic<int> count{0};

    static void On(int classId, const char* json, void* self) {
        auto* recorder = static_cast<SwitchRecorder*>(self);
        if (classId != 1) return;
        const std::vector<stPicData> batch = ParseFrames(json);
        const std::vector<stPicData> pending = ParseFrames(recorder->service->GetPendingFrames());
        // A new speech empties the buffer; the switching frame is its first.
        recorder->service->OnUserStartSpeaking();
        const uint32_t written = recorder->state->history.FramesKept();
        std::lock_guard<std::mutex> lock(recorder->mutex);
        recorder->kept.insert(recorder->kept.end(), pending.begin(), pending.end());
        recorder->switches.push_back(Switch{batch, recorder->kept, written});
        ++recorder->count;
    }
};

TEST_F(TimeOrder, ForwardBatchesAreTheFramesKeptJustBeforeTheSwitchOldestFirst) {
    SwitchRecorder recorder;
    recorder.service = m_service;
    recorder.state = m_state;
    m_service->SetFrameCallback(&SwitchRecorder::On, &recorder);
    m_service->OnUserStartSpeaking();
    // forward -1: the whole ring; backward 0: one delivery per switch.
    ASSERT_TRUE(m_service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, kSlots, -1, 0));

    constexpr int kRounds = 7;
    for (int round = 0; round < kRounds; ++round) {
        // Blue frames until the count of kept frames reaches a chosen ring
        // position, so the switches fall on different slots.
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<stPicData> pending = Pending();
            const uint32_t written = Written();
            return !pending.empty() && pending.back().classId == 0 && written >= 6 &&
                   written % kSlots == static_cast<uint32_t>(round) % kSlots;
        })) << "round "
            << round;
        m_service->ResetBossState();
        m_window->Fill(kRed);
        ASSERT_TRUE(WaitUntil([&] { return recorder.count.load() > round; })) << "round " << round;
        m_window->Fill(kBlue);
    }
    m_service->StopSceneMonitor();

    std::lock_guard<std::mutex> lock(recorder.mutex);
    ASSERT_EQ(recorder.switches.size(), static_cast<size_t>(kRounds));
    EXPECT_TRUE(Ascending(recorder.kept, 0, recorder.kept.size()));
    std::set<size_t> positions;
    for (const Switch& s : recorder.switches) {
        const size_t before = s.keptBefore.size();
        positions.insert(s.framesWritten % kSlots);
        ASSERT_GE(before, static_cast<size_t>(kSlots - 1));
        ASSERT_EQ(s.batch.size(), static_cast<size_t>(kSlots));
        EXPECT_TRUE(Ascending(s.batch, 0, s.batch.size()))
            << "switch after " << before << " frames";
        // The switching frame last, after the frames kept just before it.
        EXPECT_EQ(s.batch.back().classId, 1u);
        EXPECT_GE(s.batch.back().timestamp, s.keptBefore.back().timestamp);
        for (int i = 0; i < kSlots - 1; ++i) {
            EXPECT_TRUE(SameFrame(s.batch[i], s.keptBefore[before - (kSlots - 1) + i]))
                << "switch after " << before << " frames, batch frame " << i;
        }
    }
    // Slot order and kept order agree at one position in five.
    EXPECT_GE(positions.size(), 3u);
}

TEST_F(TimeOrder, TheSpeechSnapshotOfAWrappedRingIsOldestFirst) {
    constexpr int kBackward = 2;
    ASSERT_TRUE(
        m_service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, kSlots, -1, kBackward));
    tarsel_test::LogCapture log;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        log.Clear();
        m_service->OnUserStartSpeaking();
        // Stop once the ring has wrapped, at a different position each round.
        ASSERT_TRUE(WaitUntil([&] {
            const uint32_t written = Written();
            return written >= 2 * kSlots && written % kSlots == static_cast<uint32_t>(round);
        }));
        m_service->OnUserStopSpeaking("");
        ASSERT_TRUE(WaitUntil([&] { return log.Contains(tarsel::texts::kSpeechFramesDone); }));
        const std::vector<stPicData> frames = Pending();
        ASSERT_EQ(frames.size(), static_cast<size_t>(kSlots + kBackward - 1));
        // The ring oldest first, ending with the first frame kept after the
        // stop, then the rest kept after the stop: each frame once (passes
        // this fast may keep equal frames, so the count says it).
        EXPECT_TRUE(Ascending(frames, 0, frames.size()));
    }
}

}  // namespace
