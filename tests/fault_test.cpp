// Faults a host's process meets, injected through the host interface with
// real parts: the X server dying, a misbehaving configuration server, bad
// models, throwing callbacks, and lifecycle churn.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>
#include <thread>

#include "support/service_parts.h"
#include "service/voice_buffer.h"
#include "util/thread_start.h"
#include "support/config_server.h"
#include "support/display_environment.h"
#include "support/log_capture.h"
#include "support/thread_count.h"
#include "support/monitor_fixture.h"
#include "support/test_window.h"
#include "support/wait_until.h"
#include "log/texts.h"

namespace {

using tarsel_test::ConfigServer;
using tarsel_test::LogCapture;
using tarsel_test::TestDisplay;
using tarsel_test::TestWindow;
using tarsel_test::ThreadCount;
using tarsel_test::WaitUntil;

// Joins the build-time model directory and a file name with a slash; "wrong_type.onnx", for
// example, becomes TARSEL_MODEL_DIR followed by "/wrong_type.onnx".
std::string Model(const char* name) {
    return std::string(TARSEL_MODEL_DIR) + "/" + name;
}

// Records what screenshot callbacks report: calls counts the invocations, and code holds the last
// status code passed in, or 1 until the first call. Both are atomics, so the test can read them
// whichever thread ran the callback.
struct Shot {
    std::atomic<int> calls{0};
    std::atomic<int> code{1};
    // Has the screenshot callback's signature, with self as the user data, so it casts self back
    // to the Shot given at the call. It stores the code before counting the call, so a reader that
    // sees calls rise also sees that call's code.
    static void On(const char*, int, int, int code, const char*, void* self) {
        auto* shot = static_cast<Shot*>(self);
        shot->code.store(code);
        ++shot->calls;
    }
};

// A service with the configuration fetch switched off and passes back to
// back; its state, where asked for, to count the frames it keeps.
ITarselService* Quiet(std::shared_ptr<tarsel::MonitorState>* state = nullptr) {
    tarsel::ServiceOptions options = tarsel_test::OptionsWith();
    // The state pointer is copied before options is moved into the service. The test then keeps
    // its own reference to the state, both while the service lives and after it is destroyed.
    if (state != nullptr) *state = options.state;
    return tarsel_test::CreateServiceWith(std::move(options));
}

// The history's kept-frame count. Tests use its growth as the number of passes that have run.
uint32_t FramesWritten(const std::shared_ptr<tarsel::MonitorState>& state) {
    return state->history.FramesKept();
}

TEST(XServerFaults, KilledWhileMonitoringAndWhileCapturing) {
    auto display = std::make_unique<TestDisplay>();
    ASSERT_TRUE(display->Ok());
    auto window = std::make_unique<TestWindow>(*display, 10, 10, 320, 200, 0x0000FF);
    window->Focus();
    std::shared_ptr<tarsel::MonitorState> state;
    ITarselService* service = Quiet(&state);
    ASSERT_TRUE(service->Init(window->Handle()));
    ASSERT_TRUE(service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 15, 5, 5));
    // Two kept frames show the monitor loop is running before the display server is killed.
    ASSERT_TRUE(WaitUntil([&] { return FramesWritten(state) >= 2; }));

    // Screenshots race the server's death on the host's thread.
    Shot shot;
    std::atomic<bool> capturing{true};
    // Issues screenshots back to back until capturing is cleared. Each callback overwrites
    // shot.code, so the value checked later is the last one reported.
    std::thread host([&] {
        while (capturing.load()) service->CaptureScreenAsync(160, &Shot::On, &shot);
    });
    // Captures run for 100 ms against a live server, then for 300 ms after the kill, so the last
    // codes come from after the server's death.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tarsel_test::DisplayServer().Kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    capturing.store(false);
    host.join();
    EXPECT_EQ(shot.code.load(),
              TARSEL_SCREENSHOT_WINDOW_INVALID);  // the bound window is gone with its server
    // The window and display objects are released only after the kill, before the frame counter is
    // sampled.
    window.reset();
    display.reset();
    const uint32_t afterDeath = FramesWritten(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One more frame is allowed, for a pass that was already under way when afterDeath was read.
    EXPECT_LE(FramesWritten(state), afterDeath + 1);  // passes skip from now on
    EXPECT_FALSE(service->IsWindowValid());

    // A new server on a display: Shutdown + Init on a new window works again.
    ASSERT_TRUE(tarsel_test::RestartDisplayServer());
    TestDisplay fresh;
    ASSERT_TRUE(fresh.Ok());
    TestWindow again(fresh, 10, 10, 320, 200, 0xFF0000);
    again.Focus();
    // The same service object is reused: Shutdown comes before Init so that Init binds the new
    // window.
    service->Shutdown();
    ASSERT_TRUE(service->Init(again.Handle()));
    ASSERT_TRUE(service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 15, 5, 5));
    // The counter carries on from the old state, so progress is measured from this new baseline.
    const uint32_t restarted = FramesWritten(state);
    ASSERT_TRUE(WaitUntil([&] { return FramesWritten(state) >= restarted + 2; }));
    EXPECT_EQ(service->GetCurrentClassId(), 1);
    DestroyTarselService(service);
}

// Five rounds, each destroying the window at a random point 0 to 29.999 ms after the start. Seed 3
// makes the delays the same on every run.
TEST(XServerFaults, TheWindowDestroyedMidRun) {
    TestDisplay display;
    ASSERT_TRUE(display.Ok());
    std::mt19937 random(3);
    for (int round = 0; round < 5; ++round) {
        TestWindow window(display, 10, 10, 200, 150, 0x0000FF);
        window.Focus();
        ITarselService* service = Quiet();
        ASSERT_TRUE(service->Init(window.Handle()));
        ASSERT_TRUE(service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 5, 2, 2));
        // Somewhere inside a pass, between its two foreground tests or not.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        window.Destroy();
        // The 50 ms pause comes before the service is asked whether the window is still valid.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(service->IsWindowValid());
        Shot shot;
        // shot.code is read right after the call, so this case expects the callback to have run
        // before CaptureScreenAsync returns.
        service->CaptureScreenAsync(0, &Shot::On, &shot);
        EXPECT_EQ(shot.code.load(), TARSEL_SCREENSHOT_WINDOW_INVALID);
        DestroyTarselService(service);
    }
}

// Sends HTTPS through the configuration server's proxy for each test. It also counts the server's
// https requests so far, so later counts can leave out requests made before this test.
class ConfigFaults : public tarsel_test::ConfigServerSuite {
protected:
    void SetUp() override {
        ConfigServerSuite::SetUp();
        // The last argument, 1, overwrites any https_proxy already set in the environment.
        setenv("https_proxy", s_server->ProxyUrl().c_str(), 1);
        for (const auto& request : s_server->Requests())
            m_requestsBefore += request.listener == "https";
    }
    size_t m_requestsBefore = 0;
    void TearDown() override { unsetenv("https_proxy"); }
    // A service whose start fails at the model but fetches all the same.
    static ITarselService* StartFetching() {
        // The handle is a fixed integer cast to HWND, not a created window. The missing model
        // makes the start itself fail.
        ITarselService* service = CreateTarselService();
        service->Init(reinterpret_cast<HWND>(uintptr_t{0x400001}));
        service->StartSceneMonitor("/nonexistent.onnx", 5, 15, 5, 5);
        return service;
    }
};

TEST_F(ConfigFaults, MisbehavingAnswersAreRefusedOrApplied) {
    struct Case {
        const char* name;
        std::string answer;
        bool applied;
        // clang-format off
    } cases[] = {
        {"closes mid-body", R"({"status":200,"body":"{\"interval\":10,\"resolution\":\"1080p\"}","truncate":8})", false},
        {"64 MiB", R"({"status":200,"body_size":67108864})", false},
        {"deep nesting", "{\"status\":200,\"body\":\"" + std::string(100000, '[') + std::string(100000, ']') + "\"}", false},
        // {"resolution":"\xff\xfe720p"} as bytes: not UTF-8, applied as it is.
        {"invalid UTF-8", R"({"status":200,"body_base64":"eyJyZXNvbHV0aW9uIjoi//43MjBwIn0="})", true},
        {"slow", R"({"status":200,"body":"{\"interval\":3}","delay":1.5})", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_server->AnswerJson(c.answer);
        LogCapture log;
        ITarselService* service = StartFetching();
        // Waiting for either the done line or the failed line ends each case in a known outcome.
        const bool done = WaitUntil([&] {
            return log.Contains(tarsel::texts::kConfigDone) ||
                   log.Contains(tarsel::texts::kConfigFailed);
        });
        // The service is destroyed before the ASSERT, so a timeout cannot return early and leave
        // it alive.
        DestroyTarselService(service);
        ASSERT_TRUE(done);
        // An answer counts as applied exactly when the done line was logged.
        EXPECT_EQ(log.Contains(tarsel::texts::kConfigDone), c.applied);
    }
}

// The destruction cancels a fetch to a server that has gone silent without
// waiting for it, and the fetch's thread ends on the cancel, long before the
// server would have answered.
TEST_F(ConfigFaults, DestructionLeavesNoFetchThreadRunning) {
    // The answer is held back 30 seconds, so the fetch is still waiting when the service is
    // destroyed.
    s_server->Answer(200, R"({"interval":9})", 30);
    const int threadsBefore = ThreadCount();
    ITarselService* service = StartFetching();
    // The new thread shows the fetch has started; ThreadCount is measured against the count taken
    // before the service was created.
    ASSERT_TRUE(WaitUntil([&] { return ThreadCount() > threadsBefore; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the request is out
    DestroyTarselService(service);
    // The one-second limit is far below the 30-second answer delay, so only a cancelled fetch can
    // end in time.
    EXPECT_TRUE(
        WaitUntil([&] { return ThreadCount() == threadsBefore; }, std::chrono::milliseconds(1000)))
        << ThreadCount() << " threads, " << threadsBefore << " before";
}

TEST_F(ConfigFaults, DestructionRacesTheAnswer) {
    // Each delay is measured from the request. The destruction comes about 100 ms after the start,
    // so 0 and 0.05 answer before it, 0.2 and 0.5 shortly after, and 30 long after.
    const double delays[] = {0.0, 0.05, 0.2, 0.5,
                             30.0};  // before, around and after the destruction
    for (double delay : delays) {
        SCOPED_TRACE(delay);
        s_server->Answer(200, R"({"interval":9})", delay);
        LogCapture log;
        ITarselService* service = StartFetching();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto start = std::chrono::steady_clock::now();
        DestroyTarselService(service);
        // Destruction must take under 3 seconds even when the answer is 30 seconds away.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        // The line count at destruction must not grow over the next 700 ms, so no late answer or
        // failure is logged.
        const size_t atDestruction = log.Lines().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_EQ(log.Lines().size(), atDestruction) << "a line after the destruction";
    }
}

// Starts against a server that answers slowly: at most one fetch runs, and
// the newest start's answer is the only one applied.
TEST_F(ConfigFaults, OneFetchPerServiceAndTheNewestAnswerWins) {
    // With a 30-second delay, none of the ten starts' answers arrives while the loop runs.
    s_server->AnswerJson(R"({"status":200,"body":"{\"interval\":3}","delay":30})");
    const int threadsBefore = ThreadCount();
    LogCapture log;
    ITarselService* service = CreateTarselService();
    service->Init(reinterpret_cast<HWND>(uintptr_t{0x400001}));
    for (int i = 0; i < 10; ++i) {
        service->StartSceneMonitor("/nonexistent.onnx", 5, 15, 5, 5);
        // Each start's request reaches the server before the next start.
        ASSERT_TRUE(WaitUntil([&] {
            size_t connects = 0;
            for (const auto& request : s_server->Requests())
                connects += request.listener == "https";
            return connects >= static_cast<size_t>(i + 1) + m_requestsBefore;
        }));
        // Up to two threads above the baseline are allowed while starts follow one another, so
        // superseded fetches cannot pile up.
        EXPECT_LE(ThreadCount(), threadsBefore + 2) << "start " << i;
    }
    // Once the starts stop, at most one thread above the baseline remains.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore + 1; }));
    s_server->AnswerJson(R"({"status":200,"body":"{\"interval\":9}"})");
    service->StartSceneMonitor("/nonexistent.onnx", 5, 15, 5, 5);
    // Only this start gets an immediate answer, so the done line comes from it.
    ASSERT_TRUE(WaitUntil([&] { return log.Contains(tarsel::texts::kConfigDone); }));
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));
    // 500 ms gives any other answer or failure time to be logged before the lines are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // No other answer, and no failure line of a superseded fetch.
    EXPECT_EQ(log.Matching("[TarselService] 更新配置 interval=").size(), 1u);
    EXPECT_TRUE(log.Contains(tarsel::texts::ConfigInterval(9)));
    EXPECT_FALSE(log.Contains("[TarselService] 配置获取失败"));
    DestroyTarselService(service);
}

// A hostile answer (no pause between passes, a collection that never ends)
// against a busy session: the speech buffer stays within its bound and the
// pass rate within its floor.
TEST_F(ConfigFaults, AHostileAnswerCannotExhaustTheHost) {
    TestDisplay display;
    ASSERT_TRUE(display.Ok());
    TestWindow window(display, 10, 10, 160, 120, 0x0000FF);
    window.Focus();
    // The answer asks for no pause, a negative forward count and a backward count of two billion.
    s_server->AnswerJson(
        R"({"status":200,"body":"{\"interval\":0,\"forward_windows\":-1,\"backward_windows\":2000000000}"})");
    constexpr int kHistory = 4;
    // The largest number of pending frames the voice buffer keeps for a history of kHistory.
    const size_t bound = tarsel::VoiceBuffer::RecordLimit(kHistory);
    // The configuration server's answer, with no floor: a few hundred passes in seconds.
    tarsel::ServiceOptions options = tarsel::DefaultServiceOptions();
    // Without the floor, the answered interval of 0 lets passes run back to back.
    options.minimumPassInterval = 0;
    std::shared_ptr<tarsel::MonitorState> state = options.state;
    ITarselService* service = tarsel_test::CreateServiceWith(std::move(options));
    ASSERT_TRUE(service->Init(window.Handle()));
    LogCapture log;
    ASSERT_TRUE(service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 5, kHistory, 5, 5));
    ASSERT_TRUE(WaitUntil([&] { return log.Contains(tarsel::texts::kConfigDone); }));
    // One speaking turn, started and stopped with empty text, before frames pile up.
    service->OnUserStartSpeaking();
    service->OnUserStopSpeaking("");
    const uint32_t first = state->history.FramesKept();
    // 300 more kept frames, allowed up to 120 seconds, stand for the "few hundred passes".
    ASSERT_TRUE(WaitUntil([&] { return state->history.FramesKept() >= first + 300; },
                          std::chrono::seconds(120)));
    const auto pending = tarsel_test::ParseFrames(service->GetPendingFrames());
    // The hostile window counts still yield exactly the bound, not more.
    EXPECT_EQ(pending.size(), bound);
    // The newest frames, the newest kept among them.
    const auto history = state->history.SlotsInPlace();
    uint64_t newestInRing = 0;
    for (const auto& slot : history) newestInRing = std::max(newestInRing, slot.timestamp);
    // The newest pending frame is at most 1000 timestamp units older than the newest slot in the
    // history ring.
    EXPECT_GE(pending.back().timestamp + 1000, newestInRing);
    DestroyTarselService(service);

    // With the floor in place an interval of 0 is one pass a second.
    options = tarsel::DefaultServiceOptions();
    state = options.state;
    service = tarsel_test::CreateServiceWith(std::move(options));
    ASSERT_TRUE(service->Init(window.Handle()));
    ASSERT_TRUE(service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, kHistory, 5, 5));
    const uint32_t before = state->history.FramesKept();
    // 2500 ms at one pass a second gives 2 or 3 passes; the range 2 to 4 leaves slack for timing
    // at the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const uint32_t passes = state->history.FramesKept() - before;
    EXPECT_GE(passes, 2u);
    EXPECT_LE(passes, 4u);
    // The answered interval is kept as 0. The floor limits the pass rate without rewriting the
    // stored value.
    EXPECT_EQ(state->tuning.CaptureInterval(), 0);  // stored as given
    DestroyTarselService(service);
}

TEST(ModelFaults, BadModelsAreALineAndFalseOrAFailedPass) {
    TestDisplay display;
    ASSERT_TRUE(display.Ok());
    TestWindow window(display, 10, 10, 120, 90, 0x00FF00);
    window.Focus();
    const std::string dir = ::testing::TempDir();
    // A path that does not exist and a path to a directory: both are refused at load.
    const std::string refused[] = {dir + "no-such.onnx", dir};
    for (const std::string& path : refused) {
        ITarselService* service = Quiet();
        service->Init(window.Handle());
        LogCapture log;
        EXPECT_FALSE(service->StartSceneMonitor(path.c_str(), 0, 5, 2, 2)) << path;
        EXPECT_TRUE(log.Contains("[TarselService] 模型加载失败: ")) << path;
        DestroyTarselService(service);
    }
    // Loads, but every pass fails inside ONNX Runtime: logged, and the loop goes on.
    for (const char* name : {"wrong_input.onnx", "wrong_type.onnx"}) {
        ITarselService* service = Quiet();
        service->Init(window.Handle());
        LogCapture log;
        ASSERT_TRUE(service->StartSceneMonitor(Model(name).c_str(), 0, 5, 2, 2)) << name;
        EXPECT_TRUE(WaitUntil([&] {
            // Three or more exception lines show the loop keeps running passes after a failure.
            return log.Matching("[TarselService] 处理异常: ").size() >= 3;
        })) << name;
        // No pass has succeeded, so no class is current and the value is -1.
        EXPECT_EQ(service->GetCurrentClassId(), -1);
        DestroyTarselService(service);
    }
    // No scores at all: every frame is class 0.
    std::shared_ptr<tarsel::MonitorState> state;
    ITarselService* service = Quiet(&state);
    service->Init(window.Handle());
    ASSERT_TRUE(service->StartSceneMonitor(Model("empty_output.onnx").c_str(), 0, 5, 2, 2));
    // Two kept frames show passes complete even though the model gives no scores.
    ASSERT_TRUE(WaitUntil([&] { return FramesWritten(state) >= 2; }));
    EXPECT_EQ(service->GetCurrentClassId(), 0);
    DestroyTarselService(service);
}

// Throws a standard exception. Its message must match the text expected in the
// ThrowingFrameAndLogCallbacks test.
void ThrowStd(int, const char*, void*) {
    throw std::runtime_error("host frame callback failed");
}
// Throws an int, which no std::exception handler catches; the unknown-exception line covers it.
void ThrowOther(int, const char*, void*) {
    throw 7;
}
void ThrowingLog(int, const char*, void*) {
    throw std::logic_error("host log callback failed");
}

TEST(CallbackFaults, ThrowingFrameAndLogCallbacks) {
    TestDisplay display;
    ASSERT_TRUE(display.Ok());
    TestWindow window(display, 10, 10, 120, 90, 0xFF0000);
    window.Focus();
    struct Case {
        FrameBatchCallback callback;
        std::string line;
    } cases[] = {{&ThrowStd, tarsel::texts::PassException("host frame callback failed")},
                 {&ThrowOther, tarsel::texts::kPassExceptionUnknown}};
    for (const Case& c : cases) {
        std::shared_ptr<tarsel::MonitorState> state;
        ITarselService* service = Quiet(&state);
        service->SetFrameCallback(c.callback, nullptr);
        service->Init(window.Handle());
        LogCapture log;
        ASSERT_TRUE(service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 5, 2, 3));
        EXPECT_TRUE(WaitUntil([&] { return log.Contains(c.line); })) << c.line;
        const uint32_t now = FramesWritten(state);
        // More than two further frames after the exception line show the monitor loop survived the
        // throw.
        EXPECT_TRUE(WaitUntil([&] { return FramesWritten(state) > now + 2; }));  // the loop goes on
        DestroyTarselService(service);
    }
    // A throwing log callback costs the host nothing but its own lines.
    std::shared_ptr<tarsel::MonitorState> state;
    ITarselService* service = Quiet(&state);
    // Set before Init, so every line logged by Init and the start goes through the throwing
    // callback.
    service->SetLogCallback(&ThrowingLog, nullptr);
    EXPECT_TRUE(service->Init(window.Handle()));
    EXPECT_TRUE(service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 5, 2, 2));
    EXPECT_TRUE(WaitUntil([&] { return FramesWritten(state) >= 3; }));
    service->OnUserStartSpeaking();
    ASSERT_TRUE(
        WaitUntil([&] { return !tarsel_test::ParseFrames(service->GetPendingFrames()).empty(); }));
    // Cleared before destruction, so the lines logged during destruction no longer reach the
    // throwing callback.
    service->SetLogCallback(nullptr, nullptr);
    DestroyTarselService(service);
}

// Nothing the host passes, and no refused resource, makes an exception leave
// the library: each case is an ERROR line and the operation's failure value.
TEST(Boundary, NoExceptionReachesTheHost) {
    TestDisplay display;
    ASSERT_TRUE(display.Ok());
    TestWindow window(display, 10, 10, 120, 90, 0x0000FF);
    window.Focus();
    const std::string model = tarsel_test::ColourModel();
    struct Case {
        const char* name;
        int historySize;
        int failingThreadStarts;
        bool quiet;  // no configuration fetch, so the worker is the first thread
        std::string line;
        // clang-format off
    } cases[] = {
        {"huge history", 2000000000, 0, true, tarsel::texts::InvalidHistorySize(2000000000)},
        {"negative history", -1, 0, true, tarsel::texts::InvalidHistorySize(-1)},
        {"history just above the bound", TARSEL_MAX_HISTORY_SIZE + 1, 0, true,
         tarsel::texts::InvalidHistorySize(1025)},
        {"worker thread refused", 5, 1, true, tarsel::texts::OperationException("StartSceneMonitor", "thread start refused")},
        {"fetch thread refused", 5, 1, false, tarsel::texts::OperationException("StartSceneMonitor", "thread start refused")},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A counter shared with the thread starter built into these options. It is set only around
        // the failing start and reset to 0 afterwards.
        const auto refusals = std::make_shared<std::atomic<int>>(0);
        tarsel::ServiceOptions options =
            tarsel::DefaultServiceOptions(tarsel_test::RefusingThreads(refusals));
        if (c.quiet) {
            // A source answering nullptr replaces the configuration fetch, so no fetch thread
            // exists and the worker is the first thread started.
            options.tuningSource = std::make_unique<tarsel_test::AnswerSource>(nullptr);
            options.minimumPassInterval = 0;
        }
        ITarselService* service = tarsel_test::CreateServiceWith(std::move(options));
        ASSERT_TRUE(service->Init(window.Handle()));
        LogCapture log;
        // Set after Init, so only the start's thread creation sees the refusal count.
        refusals->store(c.failingThreadStarts);
        EXPECT_FALSE(service->StartSceneMonitor(model.c_str(), 5, c.historySize, 5, 5));
        refusals->store(0);
        const auto errors = log.Matching("[TarselService] ");
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back().level, tarsel::ERROR);
        // rfind at position 0 returning 0 means the last message begins with the expected line.
        EXPECT_EQ(errors.back().message.rfind(c.line, 0), 0u) << errors.back().message;
        EXPECT_FALSE(service->IsSceneMonitorRunning());
        EXPECT_EQ(service->GetFrameCount(), 0u);
        // Left off, not half on: the next start runs.
        EXPECT_TRUE(service->StartSceneMonitor(model.c_str(), 5, 5, 5, 5));
        EXPECT_TRUE(service->IsSceneMonitorRunning());
        DestroyTarselService(service);
    }

    // The operations any thread may call, racing Shutdown and Init.
    ITarselService* service = Quiet();
    ASSERT_TRUE(service->Init(window.Handle()));
    LogCapture log;
    std::atomic<bool> stop{false};
    std::thread racer([&] {
        while (!stop.load()) {
            service->OnUserStartSpeaking();
            service->OnUserStopSpeaking(nullptr);
            // No monitor ever runs on this service, so the pending list is always the empty JSON
            // array.
            EXPECT_STREQ(service->GetPendingFrames(), "[]\n");
            service->ResetBossState();
            service->SetFrameCallback(nullptr, nullptr);
            service->IsWindowForeground();
            service->GetFrameCount();
        }
    });
    // Fifty Shutdown and Init pairs race the other thread's calls.
    for (int i = 0; i < 50; ++i) {
        service->Shutdown();
        service->Init(window.Handle());
    }
    stop.store(true);
    racer.join();
    DestroyTarselService(service);
    // Racing calls may be refused but must log no ERROR line.
    for (const auto& line : log.Lines()) EXPECT_NE(line.level, tarsel::ERROR) << line.message;
}

TEST(Lifecycle, OperationsFromSeveralThreadsOneAtATime) {
    TestDisplay display;
    ASSERT_TRUE(display.Ok());
    TestWindow window(display, 10, 10, 120, 90, 0x0000FF);
    window.Focus();
    ITarselService* service = Quiet();
    Shot shot;
    std::mutex turn;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // Three threads take 40 turns each; the mutex keeps calls one at a time. Each thread's
        // seed, t + 1, fixes its sequence of random choices.
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t + 1));
            for (int i = 0; i < 40; ++i) {
                std::lock_guard<std::mutex> lock(turn);
                // Six choices: five operations and a short sleep of 0 to 4 ms.
                switch (random() % 6) {
                    case 0: service->Init(window.Handle()); break;
                    case 1:
                        service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 4, 2, 2);
                        break;
                    case 2: service->StopSceneMonitor(); break;
                    case 3: service->Shutdown(); break;
                    case 4: service->CaptureScreenAsync(64, &Shot::On, &shot); break;
                    default:
                        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
                        break;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    DestroyTarselService(service);
    // At least one screenshot callback is expected among the 120 turns after the service is
    // destroyed.
    EXPECT_GT(shot.calls.load(), 0);
}

// A screenshot callback that ignores everything it is given.
void Nothing(const char*, int, int, int, const char*, void*) {}

TEST_F(ConfigFaults, ChurnLeavesNoThreadBehind) {
    TestDisplay display;
    ASSERT_TRUE(display.Ok());
    TestWindow window(display, 10, 10, 160, 120, 0xFF0000);
    window.Focus();
    const int before = ThreadCount();
    std::mt19937 random(11);
    const int cycles =
        std::getenv("TARSEL_CHURN_CYCLES") ? std::atoi(std::getenv("TARSEL_CHURN_CYCLES")) : 1000;
    for (int i = 0; i < cycles; ++i) {
        // Answer delays of 0, 2, 4 or 6 ms vary whether the answer lands before or after the stop.
        s_server->Answer(200, R"({"interval":0,"forward_windows":2})", (random() % 4) * 0.002);
        ITarselService* service = CreateTarselService();
        ASSERT_NE(service, nullptr);
        service->Init(window.Handle());
        service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 4, 2, 2);
        // 0 to 2999 µs of running before an optional capture and the stop or shutdown.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        if (random() % 4 == 0) service->CaptureScreenAsync(32, &Nothing, nullptr);
        // Half the cycles stop the monitor and half shut the service down, each before
        // destruction.
        if (random() % 2 == 0) {
            service->StopSceneMonitor();
        } else {
            service->Shutdown();
        }
        DestroyTarselService(service);
    }
    // Thread counts may take up to 5 seconds to fall back to the baseline taken before the first
    // cycle.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before; }, std::chrono::seconds(5)))
        << ThreadCount() << " threads, " << before << " before";
}

}  // namespace
