// Host callbacks that call back into the service: from the worker (frame
// batches) and from host threads (log lines), while a real window is watched.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "support/service_parts.h"
#include "support/log_capture.h"
#include "support/monitor_fixture.h"
#include "support/test_window.h"
#include "support/wait_until.h"
#include "log/texts.h"

namespace {

using tarsel_test::TestDisplay;
using tarsel_test::TestWindow;
using tarsel_test::WaitUntil;

constexpr uint32_t kRed = 0xFF0000;

// A host: a service made by the export, driven through the interface. Its
// frame and log callbacks run a step the test chooses.
class Host : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_display.Ok());
        m_window = std::make_unique<TestWindow>(m_display, 30, 30, 160, 120, kRed);
        m_window->Focus();
        // No configuration fetch, and passes back to back.
        m_service = tarsel_test::CreateServiceWith(tarsel_test::OptionsWith());
        m_service->SetFrameCallback(&Host::OnFrames, this);
        ASSERT_TRUE(m_service->Init(m_window->Handle()));
    }
    void TearDown() override {
        tarsel::Logger::GetInstance().SetCallback(nullptr, nullptr);
        if (m_service != nullptr) DestroyTarselService(m_service);
    }
    bool Start(int backward = 3) {
        return m_service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 6, 3, backward);
    }
    static void OnFrames(int classId, const char*, void* self) {
        auto* host = static_cast<Host*>(self);
        ++host->m_deliveries;
        if (host->onFrames) host->onFrames(classId);
    }
    static void OnLog(int level, const char* message, void* self) {
        auto* host = static_cast<Host*>(self);
        host->m_log.OnLog(level, message, &host->m_log);
        if (host->onLog) host->onLog(message);
    }
    void ListenToLog() {
        m_service->SetLogCallback(&Host::OnLog, this);
        m_log.Clear();
    }

    TestDisplay m_display;
    std::unique_ptr<TestWindow> m_window;
    ITarselService* m_service = nullptr;
    std::atomic<int> m_deliveries{0};
    std::function<void(int)> onFrames;
    std::function<void(const std::string&)> onLog;
    tarsel_test::LogCapture m_log;
};

TEST_F(Host, StopFromInsideTheFrameCallback) {
    onFrames = [this](int) { m_service->StopSceneMonitor(); };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitUntil([&] { return m_log.Contains(tarsel::texts::kMonitorStopped); }));
    EXPECT_FALSE(m_service->IsSceneMonitorRunning());
    EXPECT_EQ(m_service->GetFrameCount(), 0u);
    // The pass that stopped finished its deliveries; nothing came after.
    const int delivered = m_deliveries.load();
    EXPECT_LE(delivered, 2);
    // The next start collects the finished worker and runs again.
    onFrames = nullptr;
    m_service->ResetBossState();
    m_window->Fill(0x0000FF);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_service->IsSceneMonitorRunning());
    m_service->StopSceneMonitor();
}

TEST_F(Host, ShutdownFromInsideTheFrameCallback) {
    onFrames = [this](int) { m_service->Shutdown(); };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitUntil([&] { return m_log.Contains(tarsel::texts::kMonitorStopped); }));
    EXPECT_FALSE(m_service->IsWindowValid());
    EXPECT_TRUE(m_service->Init(m_window->Handle()));
}

TEST_F(Host, DestroyFromInsideTheFrameCallback) {
    std::atomic<bool> destroyed{false};
    std::atomic<int> late{0};
    onFrames = [&](int) {
        if (destroyed.exchange(true)) {
            ++late;
            return;
        }
        DestroyTarselService(m_service);
    };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitUntil([&] { return m_log.Contains(tarsel::texts::kDestroyed); }));
    m_service = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The forward batch's pass may still hand over its backward frame; nothing after.
    EXPECT_LE(late.load(), 1);
}

TEST_F(Host, NullFrameCallbackFromInsideTheCallback) {
    onFrames = [this](int) { m_service->SetFrameCallback(nullptr, nullptr); };
    ASSERT_TRUE(Start());
    ASSERT_TRUE(WaitUntil([&] { return m_service->GetBossState() == tarsel::WAITING_RESPONSE; }));
    EXPECT_EQ(m_deliveries.load(), 1);
}

TEST_F(Host, LogCallbackThatCallsBackIntoTheService) {
    ListenToLog();
    std::atomic<int> depth{0};
    onLog = [&](const std::string& line) {
        if (line.rfind("[TarselService] 用户开始说话", 0) != 0 || depth++ > 0) return;
        EXPECT_STREQ(m_service->GetPendingFrames(), "[]\n");
        m_service->ResetBossState();
        m_service->OnUserStopSpeaking("inside");
        m_service->SetForwardWindows(m_service->GetBossState() + 4);
    };
    m_service->OnUserStartSpeaking();
    EXPECT_EQ(depth.load(), 1);
    EXPECT_EQ(m_log.Messages(),
              (std::vector<std::string>{
                  tarsel::texts::SpeechStarted(0), tarsel::texts::PendingReturned(0),
                  tarsel::texts::kBossReset, tarsel::texts::SpeechStopped(5)}));
}

TEST_F(Host, StopAndDestroyFromALogCallbackOnAHostThread) {
    ListenToLog();
    ASSERT_TRUE(Start(50));
    ASSERT_TRUE(WaitUntil([&] { return m_deliveries.load() >= 3; }));
    onLog = [this](const std::string& line) {
        if (line.rfind("[TarselService] 用户开始说话", 0) == 0) m_service->StopSceneMonitor();
        if (line.rfind("[TarselService] 用户结束说话", 0) == 0) DestroyTarselService(m_service);
    };
    m_service->OnUserStartSpeaking();  // the worker keeps passing meanwhile
    EXPECT_FALSE(m_service->IsSceneMonitorRunning());
    EXPECT_TRUE(m_log.Contains(tarsel::texts::kMonitorStopped));
    m_service->OnUserStopSpeaking("bye");
    EXPECT_TRUE(m_log.Contains(tarsel::texts::kDestroyed));
    m_service = nullptr;
}

TEST_F(Host, DestroyFromALogCallbackInTheMiddleOfAnOperation) {
    ListenToLog();
    onLog = [this](const std::string& line) {
        if (line.rfind("[TarselService] 正在从后台获取配置", 0) == 0)
            DestroyTarselService(m_service);
    };
    // The start goes on to its end on a live object; the destruction follows it.
    EXPECT_TRUE(Start());
    EXPECT_TRUE(m_log.Contains(tarsel::texts::MonitorStarted(0)));
    EXPECT_TRUE(m_log.Contains(tarsel::texts::kDestroyed));
    const auto messages = m_log.Messages();
    EXPECT_EQ(messages.back(), tarsel::texts::kDestroyed);
    m_service = nullptr;
}

TEST_F(Host, PendingFramesAskedAgainFromItsOwnLogLine) {
    ListenToLog();
    int depth = 0;
    onLog = [&](const std::string& line) {
        if (line.rfind("[TarselService] 返回待发送帧", 0) == 0 && depth++ == 0) {
            EXPECT_STREQ(m_service->GetPendingFrames(), "[]\n");
        }
    };
    const char* text = m_service->GetPendingFrames();
    EXPECT_STREQ(text, "[]\n");  // still the live text after the nested call
    EXPECT_EQ(depth, 2);
}

// Runs a step on a thread of its own. One that has not returned within the
// limit is named, and the program ends there instead of hanging the suite.
void WithinWatchdog(const std::string& name, const std::function<void()>& step) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread runner([step, done] {
        step();
        done->set_value();
    });
    if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        std::fprintf(stderr, "watchdog: %s did not return: a lock held around a host call?\n",
                     name.c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
}

// Set while a log callback calls back in, so the nested calls' own lines pass.
thread_local int t_callingBack = 0;
// Call-backs made on the calling thread, and how many more a step may make:
// the lines the call-backs write are written in turn, and would call back
// without end. A step's own lines are written first, so they all call back.
thread_local int t_calledBack = 0;
thread_local int t_budget = -1;  // -1: not a step's thread (the worker)

// Every line an operation writes may call back into the service, with a read
// and a change of the history: no lock of ours is held around a host call.
// The worker's lines too.
TEST_F(Host, EveryLineOfEveryOperationMayCallBackIn) {
    ListenToLog();
    std::atomic<bool> workerCalledBack{false};
    std::atomic<int> workerBudget{64};
    onLog = [&](const std::string& line) {
        if (t_callingBack > 0) return;
        // The worker's switch line, on whichever thread writes it, always calls back.
        const bool switchLine = line.rfind("[TarselService] 检测到场景切换", 0) == 0;
        if (!switchLine && (t_budget == -1 ? workerBudget.fetch_sub(1) <= 0 : t_budget-- <= 0)) {
            return;
        }
        ++t_callingBack;
        m_service->GetBossState();
        m_service->GetPendingFrames();
        m_service->ResetBossState();
        --t_callingBack;
        ++t_calledBack;
        if (switchLine) workerCalledBack.store(true);
    };
    const HWND window = m_window->Handle();
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"Init", [&] { m_service->Init(window); }},
        {"OnUserStartSpeaking", [&] { m_service->OnUserStartSpeaking(); }},
        {"OnUserStopSpeaking", [&] { m_service->OnUserStopSpeaking("text"); }},
        {"GetPendingFrames", [&] { m_service->GetPendingFrames(); }},
        {"ResetBossState", [&] { m_service->ResetBossState(); }},
        // A screenshot that succeeds writes no line; a refused one does.
        {"CaptureScreenAsync", [&] { m_service->CaptureScreenAsync(0, nullptr, nullptr); }},
        {"StartSceneMonitor", [&] { EXPECT_TRUE(Start()); }},
        {"the worker's lines",
         [&] {
             EXPECT_TRUE(
                 WaitUntil([&] { return workerCalledBack.load() && m_deliveries.load() >= 1; }));
         }},
        {"StopSceneMonitor", [&] { m_service->StopSceneMonitor(); }},
        {"Shutdown", [&] { m_service->Shutdown(); }},
    };
    for (const auto& operation : operations) {
        int calledBack = 0;
        WithinWatchdog(operation.first, [&] {
            t_calledBack = 0;
            t_budget = 12;
            operation.second();
            calledBack = t_calledBack;
        });
        if (std::string(operation.first) != "the worker's lines") {
            EXPECT_GT(calledBack, 0) << operation.first << " wrote no line";
        }
    }
}

// A callback inside one operation calls a second, whose own callback destroys
// the service: the state lives until the outermost operation has returned.
TEST_F(Host, DestroyedInsideANestedOperation) {
    ListenToLog();
    onLog = [this](const std::string& line) {
        if (line.rfind("[TarselService] 正在从后台获取配置", 0) == 0)
            m_service->OnUserStartSpeaking();
        if (line.rfind("[TarselService] 用户开始说话", 0) == 0) DestroyTarselService(m_service);
    };
    EXPECT_TRUE(Start());
    const auto messages = m_log.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(m_log.Contains(tarsel::texts::MonitorStarted(0)));
    EXPECT_EQ(messages.back(), tarsel::texts::kDestroyed);
    m_service = nullptr;
}

TEST_F(Host, GettersWhileAnotherThreadShutsDownAndBinds) {
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop.load()) {
            m_service->IsWindowForeground();
            m_service->IsWindowValid();
            m_service->GetFrameCount();
        }
    });
    for (int i = 0; i < 50; ++i) {
        m_service->Shutdown();
        m_service->Init(m_window->Handle());
    }
    stop.store(true);
    poller.join();
    EXPECT_TRUE(m_service->IsWindowValid());
}

TEST_F(Host, ManyHostThreadsWhileTheWorkerDelivers) {
    ASSERT_TRUE(Start(40));
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each round yields, so a loaded two-core machine still runs the worker.
            for (; !stop.load(); ++rounds, std::this_thread::yield()) {
                switch (t) {
                    case 0:
                        m_service->GetPendingFrames();
                        m_service->GetCurrentClassId();
                        break;
                    case 1:
                        m_service->OnUserStartSpeaking();
                        m_service->OnUserStopSpeaking(nullptr);
                        break;
                    case 2:
                        m_service->SetForwardWindows(3);
                        m_service->SetBackwardWindows(40);
                        m_service->SetCaptureInterval(0);
                        m_service->GetBossState();
                        m_service->GetFrameCount();
                        break;
                    default:
                        m_service->IsWindowForeground();
                        m_service->GetPendingFrames();
                        break;
                }
            }
        });
    }
    // Counts, not time: enough deliveries while the host threads kept calling.
    const bool delivered =
        WaitUntil([&] { return m_deliveries.load() >= 10 && rounds.load() >= 400; },
                  std::chrono::seconds(120));
    stop.store(true);
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(delivered);
    m_service->StopSceneMonitor();
}

}  // namespace
