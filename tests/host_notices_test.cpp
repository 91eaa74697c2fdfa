// Behaviours a host would notice if they broke, through the host interface
// with real windows: the cost of a window in the background, a window that
// leaves the front in the middle of a pass, a reset made while the forward
// batch is being announced, and clearing the frame callback.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/service_parts.h"
#include "support/jpeg_decode.h"
#include "support/log_capture.h"
#include "support/monitor_fixture.h"
#include "support/test_window.h"
#include "support/wait_until.h"

namespace {

using tarsel_test::TestDisplay;
using tarsel_test::TestWindow;
using tarsel_test::WaitUntil;

constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kRed = 0xFF0000;

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class HostNotices : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_display.Ok()); }
    // No configuration answer; the given floor on kept and dropped passes.
    void Create(int32_t minimumPassInterval) {
        tarsel::ServiceOptions options = tarsel_test::OptionsWith({}, minimumPassInterval);
        m_state = options.state;
        m_service = tarsel_test::CreateServiceWith(std::move(options));
    }
    void TearDown() override {
        tarsel::Logger::GetInstance().SetCallback(nullptr, nullptr);
        if (m_service != nullptr) DestroyTarselService(m_service);
    }

    TestDisplay m_display;
    std::shared_ptr<tarsel::MonitorState> m_state;
    ITarselService* m_service = nullptr;
};

// A pass behind another window captures nothing and waits its idle floor:
// even with no floor on kept or dropped passes, a second costs almost no CPU.
TEST_F(HostNotices, APassBehindAnotherWindowCostsAlmostNothing) {
    TestWindow game(m_display, 0, 0, 1280, 800,
                    kBlue);  // a whole screen to capture, were it captured
    TestWindow other(m_display, 0, 0, 50, 50, kRed);
    other.Focus();
    Create(0);
    ASSERT_TRUE(m_service->Init(game.Handle()));
    ASSERT_TRUE(m_service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 5, 5, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the model is loaded, passes run
    const double cpuBefore = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    m_service->StopSceneMonitor();
    // One capture, classification and encoding of this window costs tens of
    // milliseconds; ten foreground checks cost a few.
    EXPECT_LT(cpu, 0.1) << cpu << " s of CPU in one second";
    EXPECT_EQ(m_state->history.FramesKept(), 0u);
    EXPECT_EQ(m_service->GetCurrentClassId(), -1);
}

// The window leaves the front while its capture is being classified (the
// slow model keeps a core busy for about two seconds): the pass keeps nothing.
TEST_F(HostNotices, FocusLostBetweenTheCaptureAndKeepingTheFrame) {
    TestWindow game(m_display, 10, 10, 160, 120, kBlue);
    TestWindow other(m_display, 300, 10, 50, 50, kRed);
    game.Focus();
    Create(1);
    ASSERT_TRUE(m_service->Init(game.Handle()));
    m_service->OnUserStartSpeaking();
    tarsel_test::LogCapture log;
    ASSERT_TRUE(m_service->StartSceneMonitor((std::string(TARSEL_MODEL_DIR) + "/slow.onnx").c_str(),
                                             0, 5, 5, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // captured, classifying
    other.Focus();
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    m_service->StopSceneMonitor();
    EXPECT_EQ(m_service->GetCurrentClassId(), -1);
    EXPECT_STREQ(m_service->GetPendingFrames(), "[]\n");
    EXPECT_EQ(m_state->history.FramesKept(), 0u);
}

// The host resets the boss state from its log callback, on the line that
// announces the forward batch: the reset stands, and no backward frame follows.
TEST_F(HostNotices, AResetDuringTheForwardBatchStands) {
    TestWindow game(m_display, 10, 10, 160, 120, kRed);
    game.Focus();
    Create(0);
    ASSERT_TRUE(m_service->Init(game.Handle()));
    std::atomic<int> deliveries{0};
    m_service->SetFrameCallback(
        [](int, const char*, void* count) { ++*static_cast<std::atomic<int>*>(count); },
        &deliveries);
    struct Host {
        ITarselService* service;
        std::atomic<bool> reset{false};
        static void OnLog(int, const char* message, void* self) {
            auto* host = static_cast<Host*>(self);
            if (std::string(message).rfind("[TarselService] 准备发送 ", 0) == 0 &&
                !host->reset.exchange(true)) {
                host->service->ResetBossState();
            }
        }
    } host{m_service};
    m_service->SetLogCallback(&Host::OnLog, &host);
    ASSERT_TRUE(m_service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 5, 3, 3));
    ASSERT_TRUE(WaitUntil([&] { return m_state->history.FramesKept() >= 5; }));
    m_service->StopSceneMonitor();
    EXPECT_TRUE(host.reset.load());
    EXPECT_EQ(m_service->GetBossState(), 0);
    EXPECT_EQ(deliveries.load(), 1);  // the forward batch only
}

// Once SetFrameCallback(nullptr) returns on a host thread, the old callback
// is neither running nor called again.
TEST_F(HostNotices, ClearingTheFrameCallbackWaitsForTheCallInProgress) {
    TestWindow game(m_display, 10, 10, 160, 120, kRed);
    game.Focus();
    Create(0);
    ASSERT_TRUE(m_service->Init(game.Handle()));
    struct Callback {
        std::atomic<bool> entered{false};
        std::atomic<bool> inside{false};
        std::atomic<int> calls{0};
        static void On(int, const char*, void* self) {
            auto* callback = static_cast<Callback*>(self);
            callback->inside.store(true);
            ++callback->calls;
            callback->entered.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            callback->inside.store(false);
        }
    } callback;
    m_service->SetFrameCallback(&Callback::On, &callback);
    ASSERT_TRUE(m_service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 5, 3, 30));
    ASSERT_TRUE(WaitUntil([&] { return callback.entered.load(); }));
    m_service->SetFrameCallback(nullptr, nullptr);
    EXPECT_FALSE(callback.inside.load());
    const int calls = callback.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(callback.calls.load(), calls);
    m_service->StopSceneMonitor();
}

// Run by its own ctest entry on a 2560x1440 screen (TARSEL_TEST_SCREEN): a
// window wider than the stored bound, all of it on the screen, is kept
// bounded to 1920 on its longer side.
TEST_F(HostNotices, LargeScreenAWindowWiderThanTheBoundIsStoredBounded) {
    TestWindow game(m_display, 0, 0, 2400, 1200, kBlue);
    game.Focus();
    Create(0);
    ASSERT_TRUE(m_service->Init(game.Handle()));
    m_service->OnUserStartSpeaking();
    ASSERT_TRUE(m_service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 5, 5, 5));
    ASSERT_TRUE(WaitUntil([&] { return m_state->history.FramesKept() >= 1; }));
    m_service->StopSceneMonitor();
    const auto frames = tarsel_test::ParseFrames(m_service->GetPendingFrames());
    ASSERT_FALSE(frames.empty());
    const auto image = tarsel_test::DecodeJpeg(tarsel_test::Base64Decode(frames[0].base64));
    ASSERT_TRUE(image.ok);
    EXPECT_EQ(image.width, 1920);
    EXPECT_EQ(image.height, 960);
    // The far corner was on the screen: the window's colour, not black.
    const uint32_t corner = image.At(1910, 950);
    EXPECT_GT(corner & 0xFF, 0x80u) << std::hex << corner;
}

}  // namespace
