// The service object without a display: creation, binding, shutdown, the
// getters and setters, and every log line they write.
#include <gtest/gtest.h>

#include "log/handle_text.h"
#include "service/tarsel_service.h"
#include "support/log_capture.h"
#include "tarsel/tarsel.h"
#include "log/texts.h"

namespace {

using tarsel_test::LogCapture;
using tarsel_test::LogLine;

// Turns an integer into a window handle without any real window behind it. This lets the tests
// bind values and check their text form.
HWND Handle(uintptr_t value) {
    return reinterpret_cast<HWND>(value);
}

// Handles are written as 16 zero-padded upper-case hex digits. Null gives all zeros and an
// all-ones value gives all Fs.
TEST(HandleText, SixteenUpperCaseHexDigits) {
    EXPECT_EQ(tarsel::HandleText(nullptr), "0000000000000000");
    EXPECT_EQ(tarsel::HandleText(Handle(0x1a2b)), "0000000000001A2B");
    EXPECT_EQ(tarsel::HandleText(Handle(~uintptr_t{0})), "FFFFFFFFFFFFFFFF");
}

// Destroying a live service logs the call, a shutdown and its destruction, in that order.
// Destroying null logs only the call line.
TEST(Exports, CreateAndDestroyLogTheirLines) {
    LogCapture capture;
    ITarselService* service = CreateTarselService();
    ASSERT_NE(service, nullptr);
    DestroyTarselService(service);
    DestroyTarselService(nullptr);
    const std::vector<LogLine> expected = {
        {1, tarsel::texts::kCreateCalled},  {1, tarsel::texts::kCreated},
        {1, tarsel::texts::kDestroyCalled}, {1, tarsel::texts::kShutDown},
        {1, tarsel::texts::kDestroyed},     {1, tarsel::texts::kDestroyCalled},
    };
    EXPECT_EQ(capture.Lines(), expected);
}

TEST(ServiceDefaults, GettersOfANewObject) {
    tarsel::ServiceOptions options = tarsel::DefaultServiceOptions();
    // The shared state pointer is copied before options is moved into the service. The test then
    // reads the same state the service uses.
    const std::shared_ptr<tarsel::MonitorState> state = options.state;
    tarsel::TarselService service(std::move(options));
    EXPECT_EQ(service.GetCurrentClassId(), -1);
    EXPECT_EQ(service.GetBossState(), 0);
    EXPECT_EQ(service.GetFrameCount(), 0u);
    EXPECT_FALSE(service.IsSceneMonitorRunning());
    EXPECT_FALSE(service.IsWindowValid());
    EXPECT_FALSE(service.IsWindowForeground());
    EXPECT_EQ(state->tuning.CaptureInterval(), 5);
    EXPECT_EQ(state->tuning.ForwardWindows(), 5);
    EXPECT_EQ(state->tuning.BackwardWindows(), 5);
    EXPECT_EQ(state->tuning.HistorySize(), 15);
    EXPECT_EQ(state->tuning.ModelPath(), "");
    EXPECT_EQ(state->tuning.Resolution(), "");
}

// The setters store values without clamping. Zero, negative and large values all read back
// unchanged.
TEST(ServiceSetters, StoreAnyValueUnchanged) {
    tarsel::ServiceOptions options = tarsel::DefaultServiceOptions();
    const std::shared_ptr<tarsel::MonitorState> state = options.state;
    tarsel::TarselService service(std::move(options));
    for (int value : {0, -7, 1, 3600}) {
        service.SetCaptureInterval(value);
        service.SetForwardWindows(value);
        service.SetBackwardWindows(value);
        EXPECT_EQ(state->tuning.CaptureInterval(), value);
        EXPECT_EQ(state->tuning.ForwardWindows(), value);
        EXPECT_EQ(state->tuning.BackwardWindows(), value);
    }
}

// A null handle is refused, and the refusal writes one log line.
TEST(ServiceInit, NullHandleIsRefused) {
    tarsel::TarselService service(tarsel::DefaultServiceOptions());
    LogCapture capture;
    EXPECT_FALSE(service.Init(nullptr));
    const std::vector<LogLine> expected = {{3, tarsel::texts::kNullWindow}};
    EXPECT_EQ(capture.Lines(), expected);
}

TEST(ServiceInit, BindsOnceAndKeepsTheFirstWindow) {
    tarsel::TarselService service(tarsel::DefaultServiceOptions());
    LogCapture capture;
    // No display here: the handle is bound all the same and reads as no window.
    EXPECT_TRUE(service.Init(Handle(0x400001)));
    // A second Init with another handle still returns true but keeps the first window. It logs
    // only the already-initialised line.
    EXPECT_TRUE(service.Init(Handle(0x500001)));
    const std::vector<LogLine> expected = {
        {1, tarsel::texts::InitWindow("0000000000400001")},
        {1, tarsel::texts::BoundWindow("0000000000400001", false)},
        {1, tarsel::texts::Initialized("0000000000400001")},
        {2, tarsel::texts::kAlreadyInitialized},
    };
    EXPECT_EQ(capture.Lines(), expected);
    EXPECT_FALSE(service.IsWindowValid());
    EXPECT_FALSE(service.IsWindowForeground());
}

// A Wayland session without Xwayland: the binding works as without a
// display, and the library says once why nothing can be captured.
TEST(ServiceInit, AWaylandSessionWithoutXIsSaidOnce) {
    // Two separate services are bound while WAYLAND_DISPLAY is set, but the notice must appear
    // once in total, not once per service. The variable is unset afterwards, so later tests see no
    // Wayland session.
    setenv("WAYLAND_DISPLAY", "wayland-tarsel-test", 1);
    LogCapture capture;
    for (uintptr_t window : {0x400001u, 0x500001u}) {
        tarsel::TarselService service(tarsel::DefaultServiceOptions());
        EXPECT_TRUE(service.Init(Handle(window)));
        EXPECT_FALSE(service.IsWindowValid());
    }
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(
        capture
            .Matching(
                "[ScreenCapturer] Capture unavailable: a Wayland session without an X display")
            .size(),
        1u);
}

// Every Shutdown logs the shutdown line, even on a never-initialised service or when repeated.
// After a Shutdown, a new Init binds again instead of reporting that the service is already
// initialised.
TEST(ServiceShutdown, WorksInEveryStateAndAllowsANewInit) {
    tarsel::TarselService service(tarsel::DefaultServiceOptions());
    LogCapture capture;
    service.Shutdown();
    EXPECT_EQ(capture.Messages(), std::vector<std::string>{tarsel::texts::kShutDown});
    capture.Clear();
    EXPECT_TRUE(service.Init(Handle(0x400001)));
    service.Shutdown();
    service.Shutdown();
    EXPECT_TRUE(service.Init(Handle(0x600001)));
    // Matching selects lines by this prefix, so both Init calls are found. The second names the
    // new handle.
    const auto bound = capture.Matching("[TarselService] Init: hWnd=");
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[1].message, tarsel::texts::InitWindow("0000000000600001"));
    EXPECT_EQ(capture.Matching(tarsel::texts::kShutDown).size(), 2u);
    EXPECT_FALSE(capture.Contains(tarsel::texts::kAlreadyInitialized));
}

// Shutdown clears the binding but keeps the tuning values set earlier, and the class id stays at
// -1.
TEST(ServiceShutdown, KeepsTuningValuesAndCallbacksState) {
    tarsel::ServiceOptions options = tarsel::DefaultServiceOptions();
    const std::shared_ptr<tarsel::MonitorState> state = options.state;
    tarsel::TarselService service(std::move(options));
    service.SetCaptureInterval(9);
    service.SetForwardWindows(2);
    service.Init(Handle(0x400001));
    service.Shutdown();
    EXPECT_EQ(state->tuning.CaptureInterval(), 9);
    EXPECT_EQ(state->tuning.ForwardWindows(), 2);
    EXPECT_EQ(service.GetCurrentClassId(), -1);
}

// Once a log callback is set, service lines go to the sink. Setting a null callback stops
// delivery, so only the first Shutdown line arrives, even though &sink is still passed.
TEST(ServiceLogCallback, RoutesEveryServiceLineAndNullStopsIt) {
    tarsel::TarselService service(tarsel::DefaultServiceOptions());
    struct Sink {
        std::vector<std::string> lines;
        static void On(int, const char* message, void* self) {
            static_cast<Sink*>(self)->lines.push_back(message);
        }
    } sink;
    service.SetLogCallback(&Sink::On, &sink);
    service.Shutdown();
    service.SetLogCallback(nullptr, &sink);
    service.Shutdown();
    EXPECT_EQ(sink.lines, std::vector<std::string>{tarsel::texts::kShutDown});
}

}  // namespace
