// The on-demand screenshot against a scripted window system (linked in place
// of the X11 backend): the moments a real display cannot be made to hit on
// purpose, such as the window leaving the front between the capture and the
// check after it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "capture/screen_capturer.h"
#include "capture/screenshot.h"
#include "classifier/scene_classifier.h"
#include "service/monitor_worker.h"
#include "service/scene_history.h"
#include "service/tuning.h"
#include "support/blocking_classifier.h"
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

// The monitor's pass hands its grab back before the model runs: a screenshot
// taken meanwhile gets that grab at once rather than wait for it and then make
// a second one (a second copy of the window's pixels in shared memory).
TEST(ScreenshotSeam, AScreenshotWhileTheModelRunsTakesThePassGrab) {
    fake_window_system::SetWindow(64, 48, 0x0000FF);
    fake_window_system::SetForegroundChecks(-1);
    struct Owner : tarsel::MonitorWorker::Owner {
        std::shared_ptr<tarsel::ScreenCapturer> capturer =
            std::make_shared<tarsel::ScreenCapturer>();
        std::shared_ptr<tarsel::ScreenCapturer> PassCapturer() const override { return capturer; }
        void RunEnded() override {}
        void ThreadEnded() override {}
    } owner;
    owner.capturer->SetWindowHandle(fake_window_system::Window());
    tarsel::Tuning tuning;
    tarsel::SceneHistory history(tuning);
    history.Begin(4);
    tarsel::MonitorWorker worker(owner, tuning, history, 1, tarsel::SystemThreads());

    blocking_classifier::Hold();
    const int grabsBefore = fake_window_system::GrabsMade();
    worker.Start(std::make_unique<tarsel::SceneClassifier>(tarsel::ModelPath()));
    blocking_classifier::WaitUntilRunning();
    EXPECT_EQ(fake_window_system::GrabsMade(), grabsBefore + 1) << "the pass's own grab";
    Shot shot;
    tarsel::TakeScreenshot(owner.capturer.get(), true, 0, &Shot::On, &shot);
    EXPECT_EQ(shot.code, TARSEL_SCREENSHOT_OK);
    EXPECT_EQ(shot.width, 64);
    EXPECT_EQ(fake_window_system::GrabsMade(), grabsBefore + 1) << "a second grab";

    worker.RequestStop();
    blocking_classifier::Release();
    worker.Join();
    EXPECT_EQ(history.FramesKept(), 1u);
}

}  // namespace
