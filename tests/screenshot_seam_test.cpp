// The on-demand screenshot against a scripted window system (linked in place
// of the X11 backend): the moments a real display cannot be made to hit on
// purpose, such as the window leaving the front between the capture and the
// check after it.
#include <gtest/gtest.h>

#include <string>

#include "capture/screen_capturer.h"
#include "capture/screenshot.h"
#include "support/fake_window_system.h"
#include "support/log_capture.h"
#include "log/texts.h"

namespace {

struct Shot {
    int calls = 0;
    bool hasText = false;
    int width = -1;
    int code = 1;
    std::string message;
    static void On(const char* base64, int width, int, int code, const char* message, void* self) {
        auto* shot = static_cast<Shot*>(self);
        ++shot->calls;
        shot->hasText = base64 != nullptr;
        shot->width = width;
        shot->code = code;
        shot->message = message != nullptr ? message : "";
    }
};

TEST(ScreenshotSeam, TheWindowLeavesTheFrontBetweenTheCaptureAndTheCheck) {
    fake_window_system::SetWindow(64, 48, 0x0000FF);
    tarsel::ScreenCapturer capturer;
    capturer.SetWindowHandle(fake_window_system::Window());

    struct Case {
        int frontChecks;
        int code;
        const char* message;
        // clang-format off
    } cases[] = {
        {-1, TARSEL_SCREENSHOT_OK, ""},  // in front throughout
        {1, TARSEL_SCREENSHOT_LOST_FOREGROUND, tarsel::texts::kShotErrorLostForeground},  // in front for the first check only
        {0, TARSEL_SCREENSHOT_NOT_FOREGROUND, tarsel::texts::kShotErrorNotForeground},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frontChecks);
        fake_window_system::SetForegroundChecks(c.frontChecks);
        tarsel_test::LogCapture log;
        Shot shot;
        tarsel::TakeScreenshot(&capturer, true, 0, &Shot::On, &shot);
        EXPECT_EQ(shot.calls, 1);
        EXPECT_EQ(shot.code, c.code);
        EXPECT_EQ(shot.message, c.message);
        EXPECT_EQ(shot.hasText, c.code == TARSEL_SCREENSHOT_OK);
        EXPECT_EQ(shot.width, c.code == TARSEL_SCREENSHOT_OK ? 64 : 0);
        if (c.code == TARSEL_SCREENSHOT_LOST_FOREGROUND) {
            EXPECT_EQ(fake_window_system::ForegroundChecksMade(), 2);
            EXPECT_TRUE(
                log.Contains("[TarselService] CaptureScreenAsync: window lost foreground after "
                             "capture, discard"));
        }
    }
}

// A copy the display server refused, or a read-back short of rows, is no
// picture: never black pixels, never the caller's previous frame. Its reason
// is logged once each time it changes, not on every capture.
TEST(ScreenshotSeam, AFailedCopyIsNoPicture) {
    using fake_window_system::CopyFault;
    fake_window_system::SetWindow(64, 48, 0x0000FF);
    fake_window_system::SetForegroundChecks(-1);
    tarsel_test::LogCapture log;
    tarsel::ScreenCapturer capturer;
    capturer.SetWindowHandle(fake_window_system::Window());
    for (CopyFault fault : {CopyFault::kCopyFails, CopyFault::kRowsShort}) {
        SCOPED_TRACE(static_cast<int>(fault));
        tarsel::CapturedFrame frame = capturer.CaptureWindow();  // the previous pass's pixels
        ASSERT_TRUE(frame.IsUsable());
        fake_window_system::SetCopyFault(fault);
        EXPECT_FALSE(capturer.CaptureWindowInto(frame));
        EXPECT_FALSE(frame.IsUsable());
        EXPECT_TRUE(frame.pixels.empty());

        Shot shot;
        tarsel::TakeScreenshot(&capturer, true, 0, &Shot::On, &shot);
        EXPECT_EQ(shot.calls, 1);
        EXPECT_EQ(shot.code, TARSEL_SCREENSHOT_CAPTURE_FAILED);
        EXPECT_EQ(shot.message, tarsel::texts::kShotErrorEmptyFrame);
        EXPECT_FALSE(shot.hasText);
        fake_window_system::SetCopyFault(CopyFault::kNone);
    }
    const std::string rowShort = tarsel::texts::CaptureUnavailable("a row short");
    EXPECT_EQ(log.Matching(tarsel::texts::CaptureUnavailable("the copy failed")).size(), 1u);
    EXPECT_EQ(log.Matching(rowShort).size(), 1u);
    // The same reason again after a capture that worked is a change.
    tarsel::CapturedFrame frame;
    ASSERT_TRUE(capturer.CaptureWindowInto(frame));
    fake_window_system::SetCopyFault(CopyFault::kRowsShort);
    EXPECT_FALSE(capturer.CaptureWindowInto(frame));
    fake_window_system::SetCopyFault(CopyFault::kNone);
    EXPECT_EQ(log.Matching(rowShort).size(), 2u);
}

}  // namespace
