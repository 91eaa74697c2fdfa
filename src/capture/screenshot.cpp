#include "capture/screenshot.h"

#include <exception>
#include <string>
#include <utility>

#include "image/frame_ops.h"
#include "log/logger.h"
#include "log/texts.h"
#include "util/host_call.h"
#include "util/forced_unwind.h"

namespace tarsel {

namespace {

// The outcome the host is told about; the call itself is made once, after
// every step, outside their exception handlers.
struct Outcome {
    std::string base64;
    int width = 0;
    int height = 0;
    int code = 0;
    std::string message;
};

Outcome Fail(int code, std::string message) {
    Outcome outcome;
    outcome.code = code;
    outcome.message = std::move(message);
    return outcome;
}

Outcome Encoded(Outcome outcome);

Outcome Produce(const ScreenCapturer* capturer, bool initialized, int maxSize,
                ScreenshotEncoder encode) {
    if (!initialized || capturer == nullptr) {
        Log(ERROR, texts::kShotNotInitialized);
        return Fail(TARSEL_SCREENSHOT_NOT_INITIALIZED, texts::kShotErrorNotInitialized);
    }
    if (!capturer->IsWindowValid()) {
        Log(ERROR, texts::kShotWindowInvalid);
        return Fail(TARSEL_SCREENSHOT_WINDOW_INVALID, texts::kShotErrorWindowInvalid);
    }
    if (!capturer->IsWindowForeground()) {
        Log(WARN, texts::kShotNotForeground);
        return Fail(TARSEL_SCREENSHOT_NOT_FOREGROUND, texts::kShotErrorNotForeground);
    }
    LogComposed(DEBUG, [&] { return texts::ShotStarted(maxSize); });

    // Read where the display server wrote it when it can be, holding the
    // grab until the picture is encoded; a frame bounded for the host is one
    // of its own.
    HeldFrame held;
    CapturedFrame spare;
    try {
        capturer->CaptureWindowHeld(held, spare);
    } catch (const std::exception& e) {
        Log(ERROR, texts::ShotCaptureException(e.what()));
        return Fail(TARSEL_SCREENSHOT_CAPTURE_ERROR, e.what());
    } catch (...) {
        RethrowIfThreadEnding();
        Log(ERROR, texts::kShotCaptureUnknown);
        return Fail(TARSEL_SCREENSHOT_CAPTURE_UNKNOWN, texts::kShotErrorCaptureUnknown);
    }
    FrameView frame = held.View();
    if (frame.pixels == nullptr || frame.width < 1 || frame.height < 1) {
        Log(ERROR, texts::kShotEmptyFrame);
        return Fail(TARSEL_SCREENSHOT_CAPTURE_FAILED, texts::kShotErrorEmptyFrame);
    }
    if (!capturer->IsWindowForeground()) {
        Log(WARN, texts::kShotLostForeground);
        return Fail(TARSEL_SCREENSHOT_LOST_FOREGROUND, texts::kShotErrorLostForeground);
    }

    Outcome outcome;
    outcome.width = frame.width;
    outcome.height = frame.height;
    if (encode == nullptr) {
        // Bounded rows go to the encoder as they are made, from the frame
        // held where the server wrote it: no bounded frame of megabytes,
        // fresh pages each time, read a second time to encode it.
        const bool bound = maxSize > 0 && !FitsWithin(frame, maxSize);
        if (maxSize > 0) {
            int32_t width = frame.width;
            int32_t height = frame.height;
            if (bound) BoundedSize(frame, maxSize, width, height);
            LogComposed(DEBUG, [&] { return texts::ShotResized(width, height); });
        }
        try {
            outcome.base64 =
                bound ? EncodeBoundedJpegBase64(frame, maxSize) : EncodeJpegBase64(frame);
        } catch (const std::exception& e) {
            Log(ERROR, texts::ShotEncodeException(e.what()));
            return Fail(TARSEL_SCREENSHOT_ENCODE_ERROR, e.what());
        }
        return Encoded(std::move(outcome));
    }
    CapturedFrame bounded;
    if (maxSize > 0) {
        try {
            // A frame that fits is used as it is rather than copied.
            if (!FitsWithin(frame, maxSize)) {
                bounded = ResizeToFit(frame, maxSize);
                held.Release();
                frame = bounded.View();
            }
        } catch (const std::exception& e) {
            Log(ERROR, texts::ShotResizeException(e.what()));
            return Fail(TARSEL_SCREENSHOT_RESIZE_ERROR, e.what());
        }
        LogComposed(DEBUG, [&] { return texts::ShotResized(frame.width, frame.height); });
    }
    try {
        outcome.base64 = encode(frame);
    } catch (const std::exception& e) {
        Log(ERROR, texts::ShotEncodeException(e.what()));
        return Fail(TARSEL_SCREENSHOT_ENCODE_ERROR, e.what());
    }
    return Encoded(std::move(outcome));
}

// The end of a screenshot whose text is made.
Outcome Encoded(Outcome outcome) {
    if (outcome.base64.empty()) {
        // The encoder refused the frame: a failure, never an empty success.
        Log(ERROR, texts::kShotEncodeFailed);
        return Fail(TARSEL_SCREENSHOT_ENCODE_ERROR, texts::kShotErrorEncodeFailed);
    }
    LogComposed(DEBUG, [&] { return texts::ShotEncoded(outcome.base64.size()); });
    return outcome;
}

}  // namespace

void TakeScreenshot(const ScreenCapturer* capturer, bool initialized, int maxSize,
                    ScreenshotCallback callback, void* userData, ScreenshotEncoder encode) {
    if (callback == nullptr) {
        Log(ERROR, texts::kShotCallbackNull);
        return;
    }
    Outcome outcome;
    try {
        outcome = Produce(capturer, initialized, maxSize, encode);
    } catch (const std::exception& e) {
        // Memory ran out outside the steps that catch their own failures: the
        // host is still told, once.
        outcome = Fail(TARSEL_SCREENSHOT_CAPTURE_ERROR, e.what());
    } catch (...) {
        RethrowIfThreadEnding();
        outcome = Fail(TARSEL_SCREENSHOT_CAPTURE_UNKNOWN, texts::kShotErrorCaptureUnknown);
    }
    const bool success = outcome.code == TARSEL_SCREENSHOT_OK;
    try {
        const HostCallScope inHost;
        CallHost(callback, success ? outcome.base64.c_str() : nullptr, outcome.width,
                 outcome.height, outcome.code, success ? nullptr : outcome.message.c_str(),
                 userData);
    } catch (...) {
        RethrowIfThreadEnding();
        Log(ERROR, texts::kShotCallbackException);
        return;
    }
    if (success) {
        LogComposed(DEBUG, [&] { return texts::ShotSent(outcome.base64.size()); });
    }
}

}  // namespace tarsel
