// Capture on the desktops people run, through the host interface with real
// windows: ctest starts each of these on its own display (Xvfb at 24, 16 and
// 30 bits; picom compositing on Xvfb; weston with Xwayland, whose root window
// holds no pixels), and an 8-bit screen whose pixels cannot be read.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/service_parts.h"
#include "capture/window_system.h"
#include "capture/x11/x11_connection.h"
#include "child_process.h"
#include "support/jpeg_decode.h"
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
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kCyan = 0x00FFFF;
constexpr uint32_t kWhite = 0xFFFFFF;

// The window's pixels are kept apart from the screen (a compositing manager,
// or Xwayland): the capture reads them, not what covers them.
bool WindowPixelsKept() {
    const char* desktop = std::getenv("TARSEL_TEST_DESKTOP");
    return desktop != nullptr && *desktop != '\0';
}

bool Near(uint32_t actual, uint32_t expected) {
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (a - e > 12 || e - a > 12) return false;
    }
    return true;
}

struct Shot {
    int calls = 0;
    int code = 1;
    std::string message;
    tarsel_test::DecodedJpeg image;
    static void On(const char* base64, int, int, int code, const char* message, void* self) {
        auto* shot = static_cast<Shot*>(self);
        ++shot->calls;
        shot->code = code;
        shot->message = message != nullptr ? message : "";
        if (base64 != nullptr)
            shot->image = tarsel_test::DecodeJpeg(tarsel_test::Base64Decode(base64));
    }
};

class DesktopCapture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_display.Ok());
        tarsel::ServiceOptions options = tarsel_test::OptionsWith();
        m_state = options.state;
        m_service = tarsel_test::CreateServiceWith(std::move(options));
    }
    void TearDown() override {
        if (m_service != nullptr) DestroyTarselService(m_service);
    }

    // Binds the window and waits until it is in front: a window manager
    // activates a new window in its own time.
    void BindInFront(TestWindow& game) {
        game.Focus();
        ASSERT_TRUE(m_service->Init(game.Handle()));
        ASSERT_TRUE(WaitUntil([&] { return m_service->IsWindowForeground(); }))
            << "the window never came to the front";
    }

    Shot TakeShot() {
        Shot shot;
        m_service->CaptureScreenAsync(0, &Shot::On, &shot);
        return shot;
    }

    // The whole client area, and nothing around it, in one colour: a picture
    // taken at the wrong place inside a frame shows the frame at its edges.
    void ExpectWholeWindow(const Shot& shot, int width, int height, uint32_t rgb) {
        ASSERT_EQ(shot.code, TARSEL_SCREENSHOT_OK) << shot.message;
        ASSERT_TRUE(shot.image.ok);
        ASSERT_EQ(shot.image.width, width);
        ASSERT_EQ(shot.image.height, height);
        for (const auto& at : std::vector<std::pair<int, int>>{{1, 1},
                                                               {width - 2, 1},
                                                               {1, height - 2},
                                                               {width - 2, height - 2},
                                                               {width / 2, height / 2}}) {
            EXPECT_PRED2(Near, shot.image.At(at.first, at.second), rgb)
                << "at " << at.first << "," << at.second << " of a " << std::hex << rgb
                << " window";
        }
    }

    TestDisplay m_display;
    std::shared_ptr<tarsel::MonitorState> m_state;
    ITarselService* m_service = nullptr;
};

TEST_F(DesktopCapture, AWindowGivesItsOwnPixels) {
    TestWindow game(m_display, 40, 60, 320, 200, kRed, 0, TestWindow::kManaged);
    BindInFront(game);
    for (uint32_t rgb : {kRed, kGreen, kBlue, kCyan, kWhite}) {
        SCOPED_TRACE(rgb);
        game.Fill(rgb);
        ExpectWholeWindow(TakeShot(), 320, 200, rgb);
    }
}

// A window whose pixels OpenGL draws (software rendering), presented with
// buffer swaps.
TEST_F(DesktopCapture, AnOpenGLWindowGivesItsPixels) {
    tarsel_tools::ChildProcess gl;
    std::string id;
    std::string error;
    ASSERT_TRUE(gl.Start({TARSEL_GL_WINDOW_PATH, "320", "200", "ffff00"}, 30, id, error)) << error;
    const auto window = static_cast<xcb_window_t>(std::strtoul(id.c_str(), nullptr, 10));
    m_display.FocusWindow(window);
    ASSERT_TRUE(m_service->Init(reinterpret_cast<HWND>(static_cast<uintptr_t>(window))));
    ASSERT_TRUE(WaitUntil([&] { return m_service->IsWindowForeground(); }))
        << "the window never came to the front";
    ExpectWholeWindow(TakeShot(), 320, 200, 0xFFFF00);
}

// Where the window's own pixels are kept, a window above it is not in the
// picture; where the picture is the screen's, it is, as on Windows.
TEST_F(DesktopCapture, AWindowAboveIsInThePictureOnlyWhenItIsTheScreens) {
    TestWindow game(m_display, 40, 60, 320, 200, kRed, 0, TestWindow::kManaged);
    BindInFront(game);
    int32_t x = 0;
    int32_t y = 0;
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        m_display.Get(),
        xcb_translate_coordinates(m_display.Get(), game.Id(), m_display.Root(), 0, 0), nullptr);
    ASSERT_NE(at, nullptr);
    x = at->dst_x;
    y = at->dst_y;
    std::free(at);
    TestWindow cover(m_display, x + 160, y + 100, 300, 200, kBlue);
    game.Focus();
    ASSERT_TRUE(WaitUntil([&] { return m_service->IsWindowForeground(); }));
    // A compositor draws the screen in its own time: give it time to show the
    // window above, so that a screen copy would have it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Shot shot = TakeShot();
    ASSERT_EQ(shot.code, TARSEL_SCREENSHOT_OK) << shot.message;
    EXPECT_PRED2(Near, shot.image.At(80, 50), kRed);
    EXPECT_PRED2(Near, shot.image.At(240, 150), WindowPixelsKept() ? kRed : kBlue);
}

TEST_F(DesktopCapture, TheMonitorKeepsAndClassifiesTheWindowsPixels) {
    TestWindow game(m_display, 40, 60, 320, 200, kRed, 0, TestWindow::kManaged);
    BindInFront(game);
    m_service->OnUserStartSpeaking();
    ASSERT_TRUE(m_service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 5, 5, 5));
    ASSERT_TRUE(WaitUntil([&] { return m_state->history.FramesKept() >= 2; }));
    EXPECT_EQ(m_service->GetCurrentClassId(), 1);  // red: the boss scene
    game.Fill(kGreen);
    EXPECT_TRUE(WaitUntil([&] { return m_service->GetCurrentClassId() == 2; }));
    m_service->StopSceneMonitor();
    const auto frames = tarsel_test::ParseFrames(m_service->GetPendingFrames());
    ASSERT_GE(frames.size(), 3u);
    for (const auto& frame : frames) {
        const auto image = tarsel_test::DecodeJpeg(tarsel_test::Base64Decode(frame.base64));
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, 320);
        EXPECT_PRED2(Near, image.At(160, 100), frame.classId == 1 ? kRed : kGreen)
            << "class " << frame.classId;
    }
}

// The backend's one call says how the capture went: the window's pixels, a
// window that is gone, or a display it cannot read (with the reason).
TEST_F(DesktopCapture, TheBackendSaysHowTheCaptureWent) {
    namespace ws = tarsel::window_system;
    const std::shared_ptr<tarsel::x11::X11Connection> x = tarsel::x11::LiveConnection();
    ASSERT_NE(x, nullptr);
    const ws::Session session = ws::CurrentSession();
    std::unique_ptr<ws::ScreenGrab> grab = ws::OpenScreen(session);
    ASSERT_NE(grab, nullptr);
    ws::ClientArea area;
    area.width = 64;
    area.height = 48;
    std::vector<uint8_t> bgrx(64u * 48u * 4u);
    HWND gone;
    {
        TestWindow game(m_display, 40, 60, 64, 48, kRed, 0, TestWindow::kManaged);
        BindInFront(game);
        ws::ClientToScreen(game.Handle(), session, area.x, area.y);
        // A window mapped a moment ago may not be composited yet: a temporary
        // failure, which the next pass would try again.
        ws::CaptureResult result;
        ASSERT_TRUE(WaitUntil([&] {
            result = grab->CaptureClientArea(game.Handle(), area, bgrx.data());
            return result.status != ws::CaptureStatus::kTemporaryError;
        }));
        EXPECT_EQ(result.status, ws::CaptureStatus::kOk) << result.reason;
        const size_t middle = (24u * 64u + 32u) * 4u;
        EXPECT_PRED2(
            Near, uint32_t{bgrx[middle + 2]} << 16 | uint32_t{bgrx[middle + 1]} << 8 | bgrx[middle],
            kRed);
        gone = game.Handle();
    }
    m_display.Sync();
    // Where the window's own pixels are asked for, its absence is found.
    const ws::CaptureResult result = grab->CaptureClientArea(gone, area, bgrx.data());
    EXPECT_EQ(result.status,
              x->HasComposite() ? ws::CaptureStatus::kNoWindow : ws::CaptureStatus::kOk);
}

// On Xwayland a window whose pixmap cannot be named (here: a top-level
// unmapped between the check and the copy, which no window manager frames)
// is a temporary failure, which the next pass tries again: the root copy,
// which would be black, is never tried there.
TEST_F(DesktopCapture, OnXwaylandAnUnnamedPixmapIsATemporaryFailureNeverTheRoot) {
    namespace ws = tarsel::window_system;
    const std::shared_ptr<tarsel::x11::X11Connection> x = tarsel::x11::LiveConnection();
    ASSERT_NE(x, nullptr);
    if (!x->IsXwayland()) GTEST_SKIP() << "Xwayland only";
    const ws::Session session = ws::CurrentSession();
    std::unique_ptr<ws::ScreenGrab> grab = ws::OpenScreen(session);
    ASSERT_NE(grab, nullptr);
    tarsel_test::LogCapture log;
    TestWindow game(m_display, 40, 60, 64, 48, kRed);
    ws::ClientArea area;
    area.width = 64;
    area.height = 48;
    ws::ClientToScreen(game.Handle(), session, area.x, area.y);
    std::vector<uint8_t> bgrx(64u * 48u * 4u, 0xAB);
    // Whether or not the compositor has named its pixmap yet, an unmapped
    // window has none.
    xcb_unmap_window(m_display.Get(), game.Id());
    m_display.Sync();
    const ws::CaptureResult result = grab->CaptureClientArea(game.Handle(), area, bgrx.data());
    EXPECT_EQ(result.status, ws::CaptureStatus::kTemporaryError) << result.reason;
    EXPECT_TRUE(log.Matching(tarsel::texts::kMethodRootCopy).empty());
    // Nothing was written into the frame: no picture, black or otherwise.
    EXPECT_TRUE(std::all_of(bgrx.begin(), bgrx.end(), [](uint8_t b) { return b == 0xAB; }));
}

// Xwayland's root window has no pixels: a screen copy there would be a black
// picture reported as success, so the library must know the server for what
// it is (Debian 12's Xwayland has no extension that says so).
TEST_F(DesktopCapture, XwaylandIsKnownForWhatItIs) {
    const std::shared_ptr<tarsel::x11::X11Connection> x = tarsel::x11::LiveConnection();
    ASSERT_NE(x, nullptr);
    const char* desktop = std::getenv("TARSEL_TEST_DESKTOP");
    EXPECT_EQ(x->IsXwayland(), desktop != nullptr && std::string(desktop) == "weston");
}

// Run by its own ctest entry on an 8-bit PseudoColor screen: no picture is
// made up from pixels the library cannot read.
TEST_F(DesktopCapture, EightBitScreenNoPictureAndNothingKept) {
    ASSERT_EQ(m_display.RootDepth(), 8);
    TestWindow game(m_display, 40, 60, 320, 200, kRed);
    tarsel_test::LogCapture log;
    BindInFront(game);
    for (int i = 0; i < 2; ++i) {
        const Shot shot = TakeShot();
        EXPECT_EQ(shot.calls, 1);
        EXPECT_EQ(shot.code, TARSEL_SCREENSHOT_CAPTURE_FAILED);
        EXPECT_EQ(shot.message, tarsel::texts::kShotErrorEmptyFrame);
    }
    ASSERT_TRUE(m_service->StartSceneMonitor(tarsel_test::ColourModel().c_str(), 0, 5, 5, 5));
    ASSERT_TRUE(WaitUntil([&] { return log.Matching(tarsel::texts::kCaptureFailed).size() >= 2; }));
    m_service->StopSceneMonitor();
    EXPECT_EQ(m_state->history.FramesKept(), 0u);
    EXPECT_EQ(m_service->GetCurrentClassId(), -1);
    // Said once, not on every capture.
    EXPECT_EQ(log.Matching("[ScreenCapturer] Capture unavailable: pixels of depth 8").size(), 1u);

    // The backend's own answer gives the reason every time.
    namespace ws = tarsel::window_system;
    const ws::Session session = ws::CurrentSession();
    std::unique_ptr<ws::ScreenGrab> grab = ws::OpenScreen(session);
    ASSERT_NE(grab, nullptr);
    ws::ClientArea area;
    area.width = 320;
    area.height = 200;
    ws::ClientToScreen(game.Handle(), session, area.x, area.y);
    std::vector<uint8_t> bgrx(320u * 200u * 4u);
    const ws::CaptureResult result = grab->CaptureClientArea(game.Handle(), area, bgrx.data());
    EXPECT_EQ(result.status, ws::CaptureStatus::kUnavailable);
    EXPECT_EQ(result.reason, "pixels of depth 8 are in a format this library does not read");
}

}  // namespace
