// Starting and stopping the monitor, and the ring, without a display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "service/tarsel_service.h"
#include "support/monitor_fixture.h"
#include "support/service_parts.h"
#include "log/texts.h"

namespace {

using tarsel_test::LogCapture;
using tarsel_test::LogLine;

const LogLine kFetching{1, tarsel::texts::kFetching};
const LogLine kStopped{1, tarsel::texts::kMonitorStopped};

// The handle is cast from an integer and is no real window; Init accepts it, and the worker then
// skips its captures.
HWND NotAWindow() {
    return reinterpret_cast<HWND>(uintptr_t{0x400001});
}

class SceneMonitor : public ::testing::Test {
protected:
    // Counts the starts that asked for a fetch; the options' source increments it instead of
    // fetching.
    int m_fetches = 0;
    // Counts the starts' fetches; the floor is the library's own.
    tarsel::ServiceOptions m_options =
        tarsel_test::OptionsWith([this](const tarsel::TuningSource::Apply&) { ++m_fetches; }, 1);
    // Members initialise in declaration order, so the state is copied before m_service moves the
    // options away.
    std::shared_ptr<tarsel::MonitorState> m_state = m_options.state;
    tarsel::TarselService m_service{std::move(m_options)};
};

// A start before Init gets one error line, makes no fetch, and leaves nothing running.
TEST_F(SceneMonitor, RefusedBeforeInit) {
    LogCapture log;
    EXPECT_FALSE(m_service.StartSceneMonitor(tarsel_test::ColourModel().c_str(), 5, 15, 5, 5));
    EXPECT_EQ(log.Lines(), (std::vector<LogLine>{{3, tarsel::texts::kNotInitialized}}));
    EXPECT_EQ(m_fetches, 0);
    EXPECT_FALSE(m_service.IsSceneMonitorRunning());
}

TEST_F(SceneMonitor, ASuccessfulStartAndItsStop) {
    ASSERT_TRUE(m_service.Init(NotAWindow()));
    LogCapture log;
    const std::string model = tarsel_test::ColourModel();
    ASSERT_TRUE(m_service.StartSceneMonitor(model.c_str(), 5, 15, 4, 3));
    // A successful start logs the fetching line, the model it loaded, and the started line with
    // the interval of 5.
    EXPECT_EQ(log.Lines(), (std::vector<LogLine>{kFetching,
                                                 {1, tarsel::texts::ModelLoaded(model)},
                                                 {1, tarsel::texts::MonitorStarted(5)}}));
    EXPECT_EQ(m_fetches, 1);
    EXPECT_TRUE(m_service.IsSceneMonitorRunning());
    // The frame count equals the history size given to the start.
    EXPECT_EQ(m_service.GetFrameCount(), 15u);
    EXPECT_EQ(m_state->tuning.ForwardWindows(), 4);
    EXPECT_EQ(m_state->tuning.BackwardWindows(), 3);

    log.Clear();
    // A second start while running is refused at level 2 without a fetch, and its interval of 9
    // and forward value of 1 are not stored.
    EXPECT_FALSE(m_service.StartSceneMonitor("other.onnx", 9, 3, 1, 1));
    EXPECT_EQ(log.Lines(), (std::vector<LogLine>{{2, tarsel::texts::kAlreadyRunning}}));
    EXPECT_EQ(m_state->tuning.CaptureInterval(), 5);
    EXPECT_EQ(m_state->tuning.ForwardWindows(), 4);
    EXPECT_EQ(m_fetches, 1);

    log.Clear();
    m_service.StopSceneMonitor();
    // The second stop is silent, so only one stopped line is logged.
    m_service.StopSceneMonitor();
    EXPECT_EQ(log.Lines(), (std::vector<LogLine>{kStopped}));
    EXPECT_FALSE(m_service.IsSceneMonitorRunning());
    EXPECT_EQ(m_service.GetFrameCount(), 0u);
}

TEST_F(SceneMonitor, StopWhileOffWritesNothing) {
    LogCapture log;
    m_service.StopSceneMonitor();
    ASSERT_TRUE(m_service.Init(NotAWindow()));
    log.Clear();
    m_service.StopSceneMonitor();
    EXPECT_TRUE(log.Lines().empty());
}

// The start stores its arguments and fetches before the model load fails, and the stored values
// stay after the failure.
TEST_F(SceneMonitor, FailedStartsKeepWhatTheyStored) {
    ASSERT_TRUE(m_service.Init(NotAWindow()));
    LogCapture log;
    const std::string missing = ::testing::TempDir() + "no-such-model.onnx";
    EXPECT_FALSE(m_service.StartSceneMonitor(missing.c_str(), 7, 15, 2, 3));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kFetching);
    EXPECT_EQ(lines[1].level, 3);
    // The model failure line begins with this prefix and then names the path it tried.
    const std::string prefix = "[TarselService] 模型加载失败: ";
    ASSERT_EQ(lines[1].message.compare(0, prefix.size(), prefix), 0);
    EXPECT_NE(lines[1].message.find("no-such-model.onnx"), std::string::npos) << lines[1].message;
    EXPECT_FALSE(m_service.IsSceneMonitorRunning());
    EXPECT_EQ(m_service.GetFrameCount(), 0u);
    EXPECT_EQ(m_state->tuning.ModelPath(), missing);
    EXPECT_EQ(m_state->tuning.CaptureInterval(), 7);
    EXPECT_EQ(m_state->tuning.BackwardWindows(), 3);
    EXPECT_EQ(m_fetches, 1);

    log.Clear();
    // A null path is stored as empty and still fails at the model load.
    EXPECT_FALSE(m_service.StartSceneMonitor(nullptr, 5, 15, 5, 5));
    EXPECT_EQ(m_state->tuning.ModelPath(), "");
    EXPECT_TRUE(log.Contains("[TarselService] 模型加载失败: "));
}

TEST_F(SceneMonitor, HistorySizesOutsideTheBoundAreRefusedBeforeAnythingStarts) {
    ASSERT_TRUE(m_service.Init(NotAWindow()));
    const std::string model = tarsel_test::ColourModel();
    // Sizes below 1 or above TARSEL_MAX_HISTORY_SIZE are refused with a single line, before any
    // fetch or model load.
    for (int size : {0, -3, INT_MIN, int{TARSEL_MAX_HISTORY_SIZE} + 1, 2000000000}) {
        SCOPED_TRACE(size);
        LogCapture log;
        EXPECT_FALSE(m_service.StartSceneMonitor(model.c_str(), 5, size, 5, 5));
        // No fetch, no model line: the one ERROR line.
        EXPECT_EQ(log.Lines(),
                  (std::vector<LogLine>{{3, tarsel::texts::InvalidHistorySize(size)}}));
        EXPECT_EQ(m_fetches, 0);
        EXPECT_FALSE(m_service.IsSceneMonitorRunning());
        EXPECT_EQ(m_service.GetFrameCount(), 0u);
    }
    // Both bounds themselves are accepted, and each sizes the frame count exactly.
    for (int size : {1, int{TARSEL_MAX_HISTORY_SIZE}}) {
        EXPECT_TRUE(m_service.StartSceneMonitor(model.c_str(), 5, size, 5, 5));
        EXPECT_EQ(m_service.GetFrameCount(), static_cast<size_t>(size));
        m_service.StopSceneMonitor();
    }
}

TEST_F(SceneMonitor, StopReturnsPromptlyWhateverTheInterval) {
    ASSERT_TRUE(m_service.Init(NotAWindow()));
    // An interval of 3600 makes the worker's wait long enough that only a wake-up from the stop
    // can end it in time.
    ASSERT_TRUE(m_service.StartSceneMonitor(tarsel_test::ColourModel().c_str(), 3600, 15, 5, 5));
    // The worker skips (no window) and waits the full hour; the stop wakes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // asleep by now
    // A stop that never returns would hang the suite: the watchdog fails the
    // test by name instead.
    std::atomic<bool> returned{false};
    std::thread watchdog([&returned] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!returned.load()) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr,
                             "SceneMonitor.StopReturnsPromptlyWhateverTheInterval: FAILED, "
                             "the stop did not return within 10 s\n");
                // _Exit ends the process at once without running destructors, since the hung stop
                // could never be joined.
                std::_Exit(1);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    m_service.StopSceneMonitor();
    returned.store(true);
    watchdog.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

using Ring = tarsel_test::MonitorSteps;

// Frame n lands in slot (n-1) % 15. So f16 goes to slot 0, f17 to slot 1, and slots 2 to 14 still
// hold f3 to f15; f18 then replaces f3 in slot 2.
TEST_F(Ring, SeventeenFramesInFifteenSlots) {
    Start(15, 5, 5);
    // Frames 1 to 17 are kept, all with class 0.
    KeepMany(1, 17, 0);
    const auto slots = m_history.SlotsInPlace();
    ASSERT_EQ(slots.size(), 15u);
    EXPECT_EQ(slots[0].base64, "f16");
    EXPECT_EQ(slots[1].base64, "f17");
    for (int i = 2; i < 15; ++i)
        EXPECT_EQ(slots[static_cast<size_t>(i)].base64, "f" + std::to_string(i + 1));
    EXPECT_EQ(m_history.FramesKept(), 17u);
    Keep(Frame(18, 0));
    EXPECT_EQ(m_history.SlotsInPlace()[2].base64, "f18");
}

// After a stop the class survives, and a restart with 4 slots empties the slots but not the count.
// Frame 18 therefore lands in slot 17 % 4 = 1.
TEST_F(Ring, AStopAndAStartKeepTheCountAndTheClass) {
    Start(15, 5, 5);
    KeepMany(1, 17, 2);
    Stop();
    EXPECT_EQ(m_history.GetCurrentClassId(), 2);
    Start(4, 5, 5);
    const auto empty = m_history.SlotsInPlace();
    ASSERT_EQ(empty.size(), 4u);
    for (const auto& slot : empty) EXPECT_TRUE(slot.base64.empty());
    Keep(Frame(18, 0));
    EXPECT_EQ(m_history.SlotsInPlace()[17 % 4].base64, "f18");
    EXPECT_EQ(m_history.FramesKept(), 18u);
}

}  // namespace
