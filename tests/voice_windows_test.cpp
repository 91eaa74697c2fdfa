// Speech windows and the frame-batch JSON.
#include <gtest/gtest.h>

#include "service/frames_json.h"
#include "support/monitor_fixture.h"
#include "log/texts.h"

namespace {

using tarsel::stPicData;
using tarsel_test::LogLine;

using VoiceWindows = tarsel_test::MonitorSteps;

std::vector<std::string> Names(const std::vector<stPicData>& frames) {
    std::vector<std::string> names;
    for (const stPicData& frame : frames) names.push_back(frame.base64);
    return names;
}

std::vector<std::string> Range(int first, int last) {
    std::vector<std::string> names;
    for (int n = first; n <= last; ++n) names.push_back("f" + std::to_string(n));
    return names;
}

LogLine Returned(int n) {
    return {1, tarsel::texts::PendingReturned(n)};
}

TEST_F(VoiceWindows, SpeechThenFiveFramesAfterTheStop) {
    Start(15, 5, 5);
    KeepMany(1, 15, 0);
    m_history.OnUserStartSpeaking();
    KeepMany(16, 18, 0);
    EXPECT_EQ(Names(m_history.VoiceFrames()), Range(16, 18));
    m_history.OnUserStopSpeaking();
    EXPECT_EQ(m_log.Lines(), (std::vector<LogLine>{{1, tarsel::texts::SpeechStarted(15)},
                                                   {1, tarsel::texts::SpeechStopped(5)}}));
    m_log.Clear();

    Keep(Frame(19, 0));
    EXPECT_EQ(m_log.Lines(), (std::vector<LogLine>{{1, tarsel::texts::RingCopied(15)}}));
    // The wrapped ring oldest first, the frame just kept last and only there.
    EXPECT_EQ(Names(m_history.VoiceFrames()), Range(5, 19));
    m_log.Clear();
    KeepMany(20, 23, 0);
    EXPECT_EQ(Names(m_history.VoiceFrames()), Range(5, 23));
    EXPECT_EQ(m_log.Lines(), (std::vector<LogLine>{{1, tarsel::texts::kSpeechFramesDone}}));
    KeepMany(24, 25, 0);  // collection over: nothing more
    EXPECT_EQ(m_history.VoiceFrames().size(), 19u);

    m_log.Clear();
    const std::string pending = m_history.GetPendingFrames();
    EXPECT_EQ(Names(tarsel_test::ParseFrames(pending)), Range(19, 23));
    EXPECT_EQ(m_log.Lines(), (std::vector<LogLine>{Returned(5)}));
    // Not consumed: the same again.
    EXPECT_EQ(std::string(m_history.GetPendingFrames()), pending);
}

// What a host pulls once the collection is over, by forward and backward
// count: frames 1-15 kept before the speech, 16-18 during it, 19 on after the
// stop. The backward count is the frames kept from the stop on; the forward
// count takes the last of the ring and those frames, each frame once, so the
// speech itself comes only when forward exceeds backward.
TEST_F(VoiceWindows, PendingFramesAfterTheSpeechByWindowCounts) {
    struct Case {
        int forward;
        int backward;
        int first;
        int last;
        // clang-format off
    } cases[] = {
        {5, 5, 19, 23},  // the defaults: the five frames kept after the stop
        {3, 2, 18, 20},  // the last speech frame, then the two after the stop
        {2, 5, 22, 23},  // the last two of the five after the stop
        {5, 2, 16, 20},  // the whole speech and the two after it
        {7, 2, 14, 20},  // back into the ring's frames from before the speech
        {5, 1, 15, 19},
        {5, 0, 16, 18},  // no frame after the stop: the speech frames alone
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.forward) + " forward, " + std::to_string(c.backward) +
                     " backward");
        Start(15, c.forward, c.backward);
        KeepMany(1, 15, 0);
        m_history.OnUserStartSpeaking();
        KeepMany(16, 18, 0);
        m_history.OnUserStopSpeaking();
        KeepMany(19, 26, 0);
        ASSERT_FALSE(m_history.CollectingSpeech());
        EXPECT_EQ(Names(tarsel_test::ParseFrames(m_history.GetPendingFrames())),
                  Range(c.first, c.last));
    }
}

TEST_F(VoiceWindows, PendingFramesByPhaseAndSetting) {
    Start(15, 5, 5);
    m_log.Clear();
    EXPECT_STREQ(m_history.GetPendingFrames(), "[]\n");
    EXPECT_EQ(m_log.Lines(), (std::vector<LogLine>{Returned(0)}));

    m_history.OnUserStartSpeaking();
    KeepMany(1, 3, 0);
    EXPECT_EQ(Names(tarsel_test::ParseFrames(m_history.GetPendingFrames())), Range(1, 3));
    KeepMany(4, 8, 0);
    EXPECT_EQ(Names(tarsel_test::ParseFrames(m_history.GetPendingFrames())), Range(4, 8));
    m_tuning.SetForwardWindows(0);
    EXPECT_STREQ(m_history.GetPendingFrames(), "[]\n");
    m_tuning.SetForwardWindows(-1);
    EXPECT_EQ(Names(tarsel_test::ParseFrames(m_history.GetPendingFrames())), Range(1, 8));
    // Frames without text never enter the buffer.
    Keep(stPicData{"", 0, 99});
    EXPECT_EQ(m_history.VoiceFrames().size(), 8u);
}

TEST_F(VoiceWindows, BackwardZeroAtTheStopKeepsTheSpeech) {
    Start(15, 5, 0);
    KeepMany(1, 4, 0);
    m_history.OnUserStartSpeaking();
    KeepMany(5, 6, 0);
    m_log.Clear();
    m_history.OnUserStopSpeaking();
    KeepMany(7, 9, 0);
    EXPECT_EQ(m_log.Lines(), (std::vector<LogLine>{{1, tarsel::texts::SpeechStopped(0)}}));
    EXPECT_EQ(Names(m_history.VoiceFrames()), Range(5, 6));
}

TEST_F(VoiceWindows, ASpeechStartDuringTheCollectionStartsAfresh) {
    Start(15, 5, 5);
    KeepMany(1, 3, 0);
    m_history.OnUserStartSpeaking();
    Keep(Frame(4, 0));
    m_history.OnUserStopSpeaking();
    KeepMany(5, 6, 0);
    m_history.OnUserStartSpeaking();
    EXPECT_TRUE(m_history.VoiceFrames().empty());
    Keep(Frame(7, 0));
    m_history.OnUserStopSpeaking();
    m_log.Clear();
    Keep(Frame(8, 0));
    EXPECT_EQ(m_log.Lines(), (std::vector<LogLine>{{1, tarsel::texts::RingCopied(8)}}));
}

TEST(FramesToJson, ByteForByte) {
    EXPECT_EQ(tarsel::FramesToJson({}), "[]\n");
    EXPECT_EQ(tarsel::FramesToJson({{"QUJD", 1, 1765360000123ull}}),
              "[{\"base64\":\"QUJD\",\"classId\":1,\"timestamp\":1765360000123}]\n");
    EXPECT_EQ(tarsel::FramesToJson(
                  {{"QQ==", 0, 0}, {"", 4294967295u, 18446744073709551615ull}, {"+/9=", 2, 42}}),
              "[{\"base64\":\"QQ==\",\"classId\":0,\"timestamp\":0},"
              "{\"base64\":\"\",\"classId\":4294967295,\"timestamp\":18446744073709551615},"
              "{\"base64\":\"+/9=\",\"classId\":2,\"timestamp\":42}]\n");
}

TEST_F(VoiceWindows, HostFrameCallbackGetsClassTextAndUserData) {
    // What the callback receives, recorded apart from the user data, which
    // is only an address to compare.
    struct Seen {
        int classId = -1;
        std::string json;
        void* userData = nullptr;
        int calls = 0;
    };
    static Seen seen;
    seen = Seen();
    static int token;
    m_history.SetFrameCallback(
        [](int classId, const char* json, void* userData) {
            seen.classId = classId;
            seen.json = json;
            seen.userData = userData;
            ++seen.calls;
        },
        &token);
    Start(15, 5, 0);
    Keep(Frame(1, 1));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.classId, 1);
    EXPECT_EQ(seen.json, "[{\"base64\":\"f1\",\"classId\":1,\"timestamp\":1}]\n");
    EXPECT_EQ(seen.userData, &token);
}

}  // namespace
