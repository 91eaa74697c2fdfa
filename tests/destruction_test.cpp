// Every way a host may end the service (DestroyTarselService, or delete
// through the interface), from inside each kind of host callback and from
// another thread: no crash, no later callback, no thread of the service left,
// and a new service works afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

#include "support/service_parts.h"
#include "support/log_capture.h"
#include "support/thread_count.h"
#include "support/monitor_fixture.h"
#include "support/test_window.h"
#include "support/wait_until.h"
#include "log/texts.h"
#include "tarsel/tarsel_c.h"

namespace {

using tarsel_test::LogCapture;
using tarsel_test::TestDisplay;
using tarsel_test::TestWindow;
using tarsel_test::ThreadCount;
using tarsel_test::WaitUntil;

constexpr uint32_t kRed = 0xFF0000;

enum class How { kExport, kDelete };
enum class Where {
    kFrameCallback,
    kWorkerLogLine,
    kInitLogLine,
    kStartLogLine,
    kScreenshotCallback,
    kOtherThread
};

struct Case {
    const char* name;
    How how;
    Where where;
};

// The host's side: its callbacks end the service once, on the trigger.
struct Host {
    ITarselService* service = nullptr;
    How how = How::kExport;
    std::atomic<bool> ended{false};
    std::atomic<int> framesAfterEnd{0};
    std::function<bool(const std::string&)> endOnLine;
    LogCapture* log = nullptr;

    void End() {
        if (ended.exchange(true)) return;
        if (how == How::kExport) {
            DestroyTarselService(service);
        } else {
            delete service;  // the interface's virtual destructor
        }
    }
    static void OnLog(int level, const char* message, void* self) {
        auto* host = static_cast<Host*>(self);
        LogCapture* log = host->log;
        if (host->endOnLine && host->endOnLine(message)) host->End();
        // Recorded last: the capture's lock orders every read of this host
        // before the test's next look at the lines.
        log->OnLog(level, message, log);
    }
    static void OnFrames(int, const char*, void* self) {
        auto* host = static_cast<Host*>(self);
        if (host->ended.load()) ++host->framesAfterEnd;
    }
    static void EndOnFrames(int, const char*, void* self) {
        auto* host = static_cast<Host*>(self);
        if (host->ended.load()) ++host->framesAfterEnd;
        host->End();
    }
    static void EndOnShot(const char*, int, int, int, const char*, void* self) {
        static_cast<Host*>(self)->End();
    }
};

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

void Shoot(int* code, ITarselService* service) {
    service->CaptureScreenAsync(
        0,
        [](const char*, int, int, int c, const char*, void* out) { *static_cast<int*>(out) = c; },
        code);
}

// A red window in front on a display of its own, and the model that sees
// it: the boss scene from the first pass.
class Destruction : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_display.Ok());
        m_window = std::make_unique<TestWindow>(m_display, 20, 20, 96, 64, kRed);
        m_window->Focus();
    }
    HWND Window() const { return m_window->Handle(); }

    TestDisplay m_display;
    std::unique_ptr<TestWindow> m_window;
    const std::string model = tarsel_test::ColourModel();
};

TEST_F(Destruction, EveryWayFromEveryCallbackAndThread) {
    // clang-format off
    const Case cases[] = {
        {"export, frame callback", How::kExport, Where::kFrameCallback},
        {"delete, frame callback", How::kDelete, Where::kFrameCallback},
        {"export, log line on the worker", How::kExport, Where::kWorkerLogLine},
        {"delete, log line on the worker", How::kDelete, Where::kWorkerLogLine},
        {"export, log line inside Init", How::kExport, Where::kInitLogLine},
        {"delete, log line inside Init", How::kDelete, Where::kInitLogLine},
        {"export, log line inside StartSceneMonitor", How::kExport, Where::kStartLogLine},
        {"delete, log line inside StartSceneMonitor", How::kDelete, Where::kStartLogLine},
        {"export, screenshot callback", How::kExport, Where::kScreenshotCallback},
        {"delete, screenshot callback", How::kDelete, Where::kScreenshotCallback},
        {"export, another host thread while delivering", How::kExport, Where::kOtherThread},
        {"delete, another host thread while delivering", How::kDelete, Where::kOtherThread},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int threadsBefore = ThreadCount();
        Host host;  // outlives the capture, which unhooks the log callback first
        LogCapture log;
        host.how = c.how;
        host.log = &log;
        host.service = tarsel_test::CreateServiceWith(tarsel_test::OptionsWith());
        host.service->SetLogCallback(&Host::OnLog, &host);
        host.service->SetFrameCallback(
            c.where == Where::kFrameCallback ? &Host::EndOnFrames : &Host::OnFrames, &host);
        switch (c.where) {
            case Where::kWorkerLogLine:
                host.endOnLine = [](const std::string& line) {
                    return StartsWith(line, "[TarselService] 准备发送 ");
                };
                break;
            case Where::kInitLogLine:
                host.endOnLine = [](const std::string& line) {
                    return StartsWith(line, "[TarselService] Init: hWnd=");
                };
                break;
            case Where::kStartLogLine:
                host.endOnLine = [](const std::string& line) {
                    return StartsWith(line, "[TarselService] ONNX模型加载成功: ");
                };
                break;
            default: break;
        }
        // The operation that calls the host runs to its end on a live object.
        EXPECT_TRUE(host.service->Init(Window()));
        if (c.where == Where::kScreenshotCallback) {
            host.service->CaptureScreenAsync(0, &Host::EndOnShot, &host);
        } else if (c.where != Where::kInitLogLine) {
            EXPECT_TRUE(host.service->StartSceneMonitor(model.c_str(), 0, 5, 2, 3));
        }
        if (c.where == Where::kOtherThread) {
            ASSERT_TRUE(
                WaitUntil([&] { return log.Contains("[TarselService] 发送 backward 帧"); }));
            std::thread([&host] { host.End(); }).join();
        }

        // The state is gone once its destructor's shutdown line (and, for
        // the export, the export's closing line) is written.
        const char* gone =
            c.how == How::kExport ? tarsel::texts::kDestroyed : tarsel::texts::kShutDown;
        ASSERT_TRUE(WaitUntil([&] { return host.ended.load() && log.Contains(gone); }));
        EXPECT_EQ(log.Messages().back(), gone);
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }))
            << ThreadCount() << " threads, " << threadsBefore << " before";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Not even the rest of the pass that asked for it.
        EXPECT_EQ(host.framesAfterEnd.load(), 0);
        EXPECT_EQ(log.Messages().back(), gone);

        ITarselService* next = CreateTarselService();
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(next->Init(Window()));
        int code = 1;
        Shoot(&code, next);
        EXPECT_EQ(code, TARSEL_SCREENSHOT_OK);
        DestroyTarselService(next);
    }
}

// A destruction asked for on a thread of the library's (the fetch's answer,
// good or failed, logged on its own thread) while the host's thread is still
// inside StartSceneMonitor: the start runs to its end on a live object, and
// the state is freed when it returns. The stand-in source answers on a thread
// of its own and waits for that answer before the start goes on to load the
// model, so the race is certain.
TEST_F(Destruction, OnAnotherThreadWhileAnOperationRunsWaitsForIt) {
    struct AnswerCase {
        const char* name;
        bool valid;
        const char* line;
    };
    for (const AnswerCase& c : {AnswerCase{"failed answer", false, tarsel::texts::kConfigFailed},
                                AnswerCase{"good answer", true, tarsel::texts::kConfigDone}}) {
        SCOPED_TRACE(c.name);
        const int threadsBefore = ThreadCount();
        Host host;
        LogCapture log;
        host.log = &log;
        const std::string line = c.line;
        host.endOnLine = [line](const std::string& message) { return message == line; };
        const bool valid = c.valid;
        host.service = tarsel_test::CreateServiceWith(
            tarsel_test::OptionsWith([valid](const tarsel::TuningSource::Apply& apply) {
                tarsel::RemoteConfig config;
                config.valid = valid;
                config.interval = 1;
                std::thread([&apply, &config] { apply(config); }).join();
            }));
        host.service->SetLogCallback(&Host::OnLog, &host);
        ASSERT_TRUE(host.service->Init(Window()));
        EXPECT_TRUE(host.service->StartSceneMonitor(model.c_str(), 1, 5, 2, 3));
        ASSERT_TRUE(host.ended.load());
        // Freed as the start returned, after every line of the start.
        const std::vector<std::string> lines = log.Messages();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), tarsel::texts::kDestroyed);
        const auto at = [&lines](const std::string& text) {
            return std::find(lines.begin(), lines.end(), text) - lines.begin();
        };
        EXPECT_LT(at(tarsel::texts::ModelLoaded(model)), at(tarsel::texts::kShutDown));
        EXPECT_LT(at(tarsel::texts::MonitorStarted(1)), at(tarsel::texts::kShutDown));
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }))
            << ThreadCount() << " threads, " << threadsBefore << " before";
    }
}

// A destruction asked for inside a frame callback finishes later, on the
// worker; tarsel_service_wait_destroyed returns once it has, its last line
// written, and from inside a callback it only looks.
TEST_F(Destruction, TheWaitForDeferredDestructionsEndsWhenTheyHave) {
    Host host;
    LogCapture log;
    host.log = &log;
    static std::atomic<int> s_insideAnswer{-1};
    s_insideAnswer = -1;
    host.service = tarsel_test::CreateServiceWith(tarsel_test::OptionsWith());
    host.service->SetLogCallback(&Host::OnLog, &host);
    host.service->SetFrameCallback(
        [](int classId, const char* json, void* self) {
            Host::EndOnFrames(classId, json, self);
            s_insideAnswer = tarsel_service_wait_destroyed(-1);
        },
        &host);
    ASSERT_TRUE(host.service->Init(Window()));
    ASSERT_TRUE(host.service->StartSceneMonitor(model.c_str(), 0, 5, 2, 3));
    ASSERT_TRUE(WaitUntil([&] { return host.ended.load(); }));
    EXPECT_EQ(tarsel_service_wait_destroyed(30000), 1);
    EXPECT_TRUE(log.Contains(tarsel::texts::kDestroyed)) << "the wait ended before the destruction";
    EXPECT_EQ(s_insideAnswer.load(), 0) << "inside the callback, the destruction is still pending";
    EXPECT_EQ(tarsel_service_wait_destroyed(0), 1);
}

}  // namespace
