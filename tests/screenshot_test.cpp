// The on-demand screenshot through the service, against real windows.
#include <gtest/gtest.h>

#include <stdexcept>

#include "capture/screenshot.h"
#include "service/tarsel_service.h"
#include "support/jpeg_decode.h"
#include "support/log_capture.h"
#include "support/test_window.h"
#include "log/texts.h"

namespace {

using tarsel_test::LogCapture;
using tarsel_test::LogLine;
using tarsel_test::TestDisplay;
using tarsel_test::TestWindow;

// Shot records what the last callback delivered. Width and height start at -1, so an expected 0 or
// 400 can only come from a delivery. The has-flags keep a null string apart from an empty one.
struct Shot {
    int calls = 0;
    bool hasText = false;
    std::string base64;
    int width = -1;
    int height = -1;
    int code = 1;
    bool hasMessage = false;
    std::string message;
    void* userData = nullptr;

    // userData must point to a Shot, because it is cast back to one. The pointer is stored as
    // received, so a test can check that the service hands back the same userData it was given.
    static void On(const char* base64, int width, int height, int code, const char* message,
                   void* userData) {
        Shot* shot = static_cast<Shot*>(userData);
        ++shot->calls;
        shot->hasText = base64 != nullptr;
        shot->base64 = base64 != nullptr ? base64 : "";
        shot->width = width;
        shot->height = height;
        shot->code = code;
        shot->hasMessage = message != nullptr;
        shot->message = message != nullptr ? message : "";
        shot->userData = userData;
    }
};

// This callback ignores userData, so the tests can pass nullptr with it. It throws on every
// delivery to check that the service contains exceptions from the host.
void Throws(const char*, int, int, int, const char*, void*) {
    throw std::runtime_error("host failed");
}

// Each test gets its own service, built with the default options and never initialised. SetUp
// stops the test early when no display can be opened.
class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_display.Ok()); }
    TestDisplay m_display;
    tarsel::TarselService m_service{tarsel::DefaultServiceOptions()};
};

// The service is driven through three failure states in turn: before Init, bound but in the
// background, and bound to a destroyed window. Each state gets its own Shot. The log is
// snapshotted before the next Clear, because each state must write exactly one line.
TEST_F(ScreenshotTest, FailuresReachTheCallbackWithTheirCodes) {
    TestWindow game(m_display, 10, 10, 80, 60, 0x0000FF);
    TestWindow other(m_display, 200, 10, 80, 60, 0xFF0000);
    struct Case {
        const char* name;
        int code;
        const char* message;
        LogLine line;
    };
    LogCapture capture;
    Shot shot;

    // Init has not been called yet, so this request takes the not-initialised path.
    m_service.CaptureScreenAsync(0, &Shot::On, &shot);
    const auto uninitializedLines = capture.Lines();
    Case notInitialized{"not initialised",
                        TARSEL_SCREENSHOT_NOT_INITIALIZED,
                        tarsel::texts::kShotErrorNotInitialized,
                        {3, tarsel::texts::kShotNotInitialized}};

    // Focusing the other window leaves the bound game window bound but not in the foreground.
    ASSERT_TRUE(m_service.Init(game.Handle()));
    other.Focus();
    capture.Clear();
    Shot background;
    m_service.CaptureScreenAsync(0, &Shot::On, &background);
    Case notForeground{"background",
                       TARSEL_SCREENSHOT_NOT_FOREGROUND,
                       tarsel::texts::kShotErrorNotForeground,
                       {2, tarsel::texts::kShotNotForeground}};
    const auto backgroundLines = capture.Lines();

    // The game window is focused before it is destroyed. This case then differs from the
    // background one only by the destruction, and the invalid-window code is expected.
    game.Focus();
    game.Destroy();
    capture.Clear();
    Shot destroyed;
    m_service.CaptureScreenAsync(0, &Shot::On, &destroyed);
    Case invalid{"destroyed",
                 TARSEL_SCREENSHOT_WINDOW_INVALID,
                 tarsel::texts::kShotErrorWindowInvalid,
                 {3, tarsel::texts::kShotWindowInvalid}};

    // Every failure must call back exactly once, with no base64 text, zero sizes, its own code and
    // message, and the Shot's own address as userData, because each call passed &shot as userData.
    const std::pair<const Shot*, const Case*> results[] = {
        {&shot, &notInitialized}, {&background, &notForeground}, {&destroyed, &invalid}};
    for (const auto& [got, want] : results) {
        SCOPED_TRACE(want->name);
        EXPECT_EQ(got->calls, 1);
        EXPECT_FALSE(got->hasText);
        EXPECT_EQ(got->width, 0);
        EXPECT_EQ(got->height, 0);
        EXPECT_EQ(got->code, want->code);
        EXPECT_EQ(got->message, want->message);
        EXPECT_EQ(got->userData, got);
    }
    // Each stage's snapshot must hold a single level-and-text line, compared in full.
    EXPECT_EQ(uninitializedLines, (std::vector<LogLine>{notInitialized.line}));
    EXPECT_EQ(backgroundLines, (std::vector<LogLine>{notForeground.line}));
    EXPECT_EQ(capture.Lines(), (std::vector<LogLine>{invalid.line}));
}

// An encoder that gives nothing back without throwing: a failure, not an
// empty success.
TEST_F(ScreenshotTest, AFrameThatCannotBeEncodedIsCodeMinus30) {
    TestWindow game(m_display, 10, 10, 80, 60, 0x0000FF);
    game.Focus();
    tarsel::ScreenCapturer capturer;
    capturer.SetWindowHandle(game.Handle());
    LogCapture capture;
    Shot shot;
    // The encoder lambda returns an empty string without throwing. TakeScreenshot must report that
    // as an encode failure with zero width, not as a success with empty text.
    tarsel::TakeScreenshot(&capturer, true, 0, &Shot::On, &shot,
                           [](const tarsel::FrameView&) { return std::string(); });
    EXPECT_EQ(shot.calls, 1);
    EXPECT_FALSE(shot.hasText);
    EXPECT_EQ(shot.width, 0);
    EXPECT_EQ(shot.code, TARSEL_SCREENSHOT_ENCODE_ERROR);
    EXPECT_EQ(shot.message, tarsel::texts::kShotErrorEncodeFailed);
    EXPECT_EQ(capture.Matching(tarsel::texts::kShotEncodeFailed).size(), 1u);
}

// With no callback there is nothing to deliver to, so the log line is the only effect. The 100
// size limit plays no part.
TEST_F(ScreenshotTest, NullCallbackOnlyLogs) {
    LogCapture capture;
    m_service.CaptureScreenAsync(100, nullptr, nullptr);
    EXPECT_EQ(capture.Lines(), (std::vector<LogLine>{{3, tarsel::texts::kShotCallbackNull}}));
}

// The reported width and height are always the captured 400x300, whatever the JPEG size. A zero or
// negative maxSize keeps full size. A maxSize of 200 bounds the long side, giving 200 wide and
// 300*200/400 = 150 high. A maxSize of 1000 does not enlarge the image.
TEST_F(ScreenshotTest, SuccessReportsTheCapturedSizeAndABoundedJpeg) {
    TestWindow game(m_display, 30, 40, 400, 300, 0xFF0000);
    ASSERT_TRUE(m_service.Init(game.Handle()));
    game.Focus();
    struct Case {
        int maxSize, jpegWidth, jpegHeight;
    } cases[] = {{0, 400, 300}, {-3, 400, 300}, {200, 200, 150}, {1000, 400, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxSize);
        LogCapture capture;
        Shot shot;
        m_service.CaptureScreenAsync(c.maxSize, &Shot::On, &shot);
        ASSERT_EQ(shot.calls, 1);
        EXPECT_EQ(shot.code, TARSEL_SCREENSHOT_OK);
        EXPECT_FALSE(shot.hasMessage);
        EXPECT_EQ(shot.width, 400);
        EXPECT_EQ(shot.height, 300);
        const auto image = tarsel_test::DecodeJpeg(tarsel_test::Base64Decode(shot.base64));
        ASSERT_TRUE(image.ok);
        EXPECT_EQ(image.width, c.jpegWidth);
        EXPECT_EQ(image.height, c.jpegHeight);
        // JPEG is lossy, so the centre pixel of the red window is checked within a tolerance: red
        // at least 0xF0, green and blue at most 0x10.
        const uint32_t centre = image.At(image.width / 2, image.height / 2);
        EXPECT_GE(centre >> 16, 0xF0u);
        EXPECT_LE((centre >> 8) & 0xFF, 0x10u);
        EXPECT_LE(centre & 0xFF, 0x10u);
        // Success writes only DEBUG lines, which are never delivered.
        EXPECT_TRUE(capture.Lines().empty());
    }
}

// The throwing callback is used once on a live capture and once after Shutdown, where the
// not-initialised failure path delivers it. Both throws must be caught, and each must write one
// exception line.
TEST_F(ScreenshotTest, AThrowingCallbackIsLoggedAndSwallowed) {
    TestWindow game(m_display, 10, 10, 40, 30, 0x00FF00);
    ASSERT_TRUE(m_service.Init(game.Handle()));
    game.Focus();
    LogCapture capture;
    EXPECT_NO_THROW(m_service.CaptureScreenAsync(0, &Throws, nullptr));
    m_service.Shutdown();
    EXPECT_NO_THROW(m_service.CaptureScreenAsync(0, &Throws, nullptr));
    EXPECT_EQ(capture.Matching(tarsel::texts::kShotCallbackException).size(), 2u);
}

}  // namespace
