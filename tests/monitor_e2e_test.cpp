// Monitoring end to end: a real window, the real capture, the colour model.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "service/tarsel_service.h"
#include "support/jpeg_decode.h"
#include "support/monitor_fixture.h"
#include "support/service_parts.h"
#include "support/test_window.h"
#include "support/wait_until.h"
#include "log/texts.h"

namespace {

using tarsel_test::LogCapture;
using tarsel_test::TestDisplay;
using tarsel_test::TestWindow;
using tarsel_test::WaitUntil;

// Pure primaries, so the snapped centre colour of a frame can be compared exactly against them.
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kRed = 0xFF0000;

// The colour in the middle of a stored frame's JPEG.
uint32_t CentreColour(const std::string& base64) {
    // Turns the stored base64 text into JPEG bytes, then into pixels, and samples the middle
    // pixel; SnapToPrimary absorbs JPEG colour drift before the exact comparison.
    const auto image = tarsel_test::DecodeJpeg(tarsel_test::Base64Decode(base64));
    // A failed decode returns a value equal to neither kBlue nor kRed, so every colour check on
    // that frame fails rather than passing by chance.
    if (!image.ok) return 0xDEADBEEF;
    return tarsel_test::SnapToPrimary(image.At(image.width / 2, image.height / 2));
}

class MonitorEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_display.Ok());
        // Every frame delivery is recorded, so a test can read back the texts the service handed
        // to the host.
        m_service.SetFrameCallback(&tarsel_test::DeliveryRecorder::On, &m_recorder);
    }
    void TearDown() override { m_service.Shutdown(); }
    // Counts the frames kept in the history, read through the state the service also writes.
    uint32_t Written() { return m_state->history.FramesKept(); }

    TestDisplay m_display;
    // No configuration answer, and passes back to back at interval 0.
    tarsel::ServiceOptions m_options = tarsel_test::OptionsWith();
    // Copied out of m_options before the next line moves it into the service; declaration order
    // runs this initializer first, so swapping the two members would read a moved-from object.
    std::shared_ptr<tarsel::MonitorState> m_state = m_options.state;
    tarsel::TarselService m_service{std::move(m_options)};
    tarsel_test::DeliveryRecorder m_recorder;
};

TEST_F(MonitorEndToEnd, TheRingFillsAtTheIntervalWithClassifiedFrames) {
    TestWindow game(m_display, 20, 20, 320, 240, kBlue);
    game.Focus();
    ASSERT_TRUE(m_service.Init(game.Handle()));
    // Arguments as this file uses them: the colour model, a one-second interval, a ring of 15,
    // then the forward and backward frame counts.
    ASSERT_TRUE(m_service.StartSceneMonitor(tarsel_test::ColourModel().c_str(), 1, 15, 5, 5));
    ASSERT_TRUE(WaitUntil([&] { return Written() >= 3; }));
    // A blue window classifies as class 0 under the colour model.
    EXPECT_EQ(m_service.GetCurrentClassId(), 0);
    // Slots that have not been written yet have empty base64, so only filled slots are checked.
    const auto kept = m_state->history.SlotsInPlace();
    std::vector<tarsel::stPicData> frames;
    for (const auto& slot : kept) {
        if (!slot.base64.empty()) frames.push_back(slot);
    }
    ASSERT_GE(frames.size(), 3u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].classId, 0u);
        EXPECT_EQ(CentreColour(frames[i].base64), kBlue);
        // Whole-second pacing from each pass's start.
        if (i > 0) {
            // Timestamps here are milliseconds: 900 leaves 100 of slack under the one-second
            // interval, so stamps 5000 and 5950 pass while 5000 and 5800 fail.
            EXPECT_GE(frames[i].timestamp - frames[i - 1].timestamp, 900u);
        }
    }
}

TEST_F(MonitorEndToEnd, PassesSkipWhileTheWindowIsInTheBackground) {
    TestWindow game(m_display, 20, 20, 200, 150, kBlue);
    TestWindow other(m_display, 300, 20, 200, 150, kRed);
    other.Focus();
    ASSERT_TRUE(m_service.Init(game.Handle()));
    // Interval 0 runs passes back to back, so only the foreground check can account for an empty
    // history after 600 ms.
    ASSERT_TRUE(m_service.StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 15, 5, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(Written(), 0u);
    // -1 is the class before any pass has classified a frame.
    EXPECT_EQ(m_service.GetCurrentClassId(), -1);
    game.Focus();
    ASSERT_TRUE(WaitUntil([&] { return Written() >= 2; }));
    EXPECT_EQ(m_service.GetCurrentClassId(), 0);
}

TEST_F(MonitorEndToEnd, PaintingTheWindowRedDeliversTheBossSequence) {
    TestWindow game(m_display, 20, 20, 320, 240, kBlue);
    game.Focus();
    ASSERT_TRUE(m_service.Init(game.Handle()));
    // One pass a second: the ring of 15 cannot wrap before the switch, so the
    // switching frame is the forward batch's last entry.
    ASSERT_TRUE(m_service.StartSceneMonitor(tarsel_test::ColourModel().c_str(), 1, 15, 3, 2));
    // Two blue frames are stored before the switch, so the forward batch of 3 has earlier frames
    // ahead of the red one.
    ASSERT_TRUE(WaitUntil([&] { return Written() >= 2; }));
    game.Fill(kRed);
    // The test treats WAITING_RESPONSE as the end of delivery and stops the monitor before reading
    // the recorder.
    ASSERT_TRUE(WaitUntil([&] { return m_service.GetBossState() == tarsel::WAITING_RESPONSE; }));
    m_service.StopSceneMonitor();

    const auto texts = m_recorder.RawTexts();
    // One forward batch plus one text per backward frame: 1 + 2 = 3.
    ASSERT_EQ(texts.size(), 3u);
    const auto forward = tarsel_test::ParseFrames(texts[0]);
    ASSERT_EQ(forward.size(), 3u);
    for (size_t i = 0; i + 1 < forward.size(); ++i) {
        EXPECT_EQ(forward[i].classId, 0u);
        EXPECT_EQ(CentreColour(forward[i].base64), kBlue);
        EXPECT_LT(forward[i].timestamp, forward[i + 1].timestamp);
    }
    EXPECT_EQ(forward.back().classId, 1u);
    EXPECT_EQ(CentreColour(forward.back().base64), kRed);
    // Single frames must not go back in time; ties are allowed because the first single repeats
    // the batch's last frame.
    uint64_t last = 0;
    for (size_t i = 1; i < texts.size(); ++i) {
        const auto single = tarsel_test::ParseFrames(texts[i]);
        ASSERT_EQ(single.size(), 1u);
        EXPECT_EQ(single[0].classId, 1u);
        EXPECT_EQ(CentreColour(single[0].base64), kRed);
        EXPECT_GE(single[0].timestamp, last);
        last = single[0].timestamp;
    }
    // The switching frame is sent in the batch and again as the first single frame.
    EXPECT_EQ(tarsel_test::ParseFrames(texts[1])[0].timestamp, forward.back().timestamp);
    EXPECT_EQ(m_service.GetCurrentClassId(), 1);
}

TEST_F(MonitorEndToEnd, SpeechFramesArePulledAsJson) {
    TestWindow game(m_display, 20, 20, 240, 180, kBlue);
    game.Focus();
    ASSERT_TRUE(m_service.Init(game.Handle()));
    LogCapture log;
    ASSERT_TRUE(m_service.StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 8, 4, 3));
    ASSERT_TRUE(WaitUntil([&] { return Written() >= 8; }));  // a full ring
    m_service.OnUserStartSpeaking();
    // The baseline is taken after the start, so the wait below needs two frames stored during
    // speech.
    const uint32_t atStart = Written();
    ASSERT_TRUE(WaitUntil([&] { return Written() >= atStart + 2; }));
    uint64_t newestBeforeStop = 0;
    for (const auto& slot : m_state->history.SlotsInPlace()) {
        newestBeforeStop = std::max(newestBeforeStop, slot.timestamp);
    }
    m_service.OnUserStopSpeaking("打开地图");
    ASSERT_TRUE(WaitUntil([&] { return log.Contains(tarsel::texts::kSpeechFramesDone); }));
    // Four frames match the forward count of 4; pending[0] is left unchecked, and the other three
    // match the backward count of 3.
    const auto pending = tarsel_test::ParseFrames(m_service.GetPendingFrames());
    ASSERT_EQ(pending.size(), 4u);
    for (size_t i = 1; i < pending.size(); ++i) {
        // The three frames kept after the stop, pushed after that snapshot.
        EXPECT_GE(pending[i].timestamp, newestBeforeStop);
        EXPECT_EQ(CentreColour(pending[i].base64), kBlue);
    }
    // The speech path copied all 8 slots of the full ring.
    EXPECT_TRUE(log.Contains(tarsel::texts::RingCopied(8)));
}

}  // namespace
