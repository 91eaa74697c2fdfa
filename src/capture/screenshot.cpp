#include "capture/screenshot.h"

#include <exception>
#include <string>

#include "capture/frame_ops.h"
#include "log/logger.h"
#include "util/host_call.h"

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

Outcome Produce(const ScreenCapturer* capturer, bool initialized, int maxSize,
                ScreenshotEncoder encode) {
    if (!initialized || capturer == nullptr) {
        Log(ERROR, "[TarselService] CaptureScreenAsync: not initialized");
        return Fail(TARSEL_SCREENSHOT_NOT_INITIALIZED, "Service not initialized");
    }
    if (!capturer->IsWindowValid()) {
        Log(ERROR, "[TarselService] CaptureScreenAsync: window invalid");
        return Fail(TARSEL_SCREENSHOT_WINDOW_INVALID, "Window not valid");
    }
    if (!capturer->IsWindowForeground()) {
        Log(WARN, "[TarselService] CaptureScreenAsync: window not foreground, skip");
        return Fail(TARSEL_SCREENSHOT_NOT_FOREGROUND, "Window not foreground");
    }
    LogComposed(DEBUG, [&] {
        return "[TarselService] CaptureScreenAsync: started, maxSize=" + std::to_string(maxSize);
    });

    CapturedFrame frame;
    try {
        frame = capturer->CaptureWindow();
    } catch (const std::exception& e) {
        Log(ERROR,
            std::string("[TarselService] CaptureScreenAsync: CaptureWindow exception=") + e.what());
        return Fail(TARSEL_SCREENSHOT_CAPTURE_ERROR, e.what());
    } catch (...) {
        Log(ERROR, "[TarselService] CaptureScreenAsync: CaptureWindow unknown exception");
        return Fail(TARSEL_SCREENSHOT_CAPTURE_UNKNOWN, "Unknown exception in CaptureWindow");
    }
    if (!frame.IsUsable()) {
        Log(ERROR, "[TarselService] CaptureScreenAsync: empty frame");
        return Fail(TARSEL_SCREENSHOT_CAPTURE_FAILED, "Capture failed: empty frame");
    }
    if (!capturer->IsWindowForeground()) {
        Log(WARN,
            "[TarselService] CaptureScreenAsync: window lost foreground after capture, discard");
        return Fail(TARSEL_SCREENSHOT_LOST_FOREGROUND, "Window lost foreground");
    }

    Outcome outcome;
    outcome.width = frame.width;
    outcome.height = frame.height;
    if (maxSize > 0) {
        try {
            // A frame that fits is used as it is rather than copied.
            if (!FitsWithin(frame, maxSize)) frame = ResizeToFit(frame, maxSize);
        } catch (const std::exception& e) {
            Log(ERROR,
                std::string("[TarselService] CaptureScreenAsync: compress exception=") + e.what());
            return Fail(TARSEL_SCREENSHOT_RESIZE_ERROR, e.what());
        }
        LogComposed(DEBUG, [&] {
            return "[TarselService] CaptureScreenAsync: compressed to " +
                   std::to_string(frame.width) + "x" + std::to_string(frame.height);
        });
    }
    try {
        outcome.base64 = encode(frame);
    } catch (const std::exception& e) {
        Log(ERROR, std::string("[TarselService] CaptureScreenAsync: base64 exception=") + e.what());
        return Fail(TARSEL_SCREENSHOT_ENCODE_ERROR, e.what());
    }
    if (outcome.base64.empty()) {
        // The encoder refused the frame: a failure, never an empty success.
        Log(ERROR, "[TarselService] CaptureScreenAsync: JPEG encoding failed");
        return Fail(TARSEL_SCREENSHOT_ENCODE_ERROR, "JPEG encoding failed");
    }
    LogComposed(DEBUG, [&] {
        return "[TarselService] CaptureScreenAsync: base64 len=" +
               std::to_string(outcome.base64.size());
    });
    return outcome;
}

}  // namespace

void TakeScreenshot(const ScreenCapturer* capturer, bool initialized, int maxSize,
                    ScreenshotCallback callback, void* userData, ScreenshotEncoder encode) {
    if (callback == nullptr) {
        Log(ERROR, "[TarselService] CaptureScreenAsync: callback is null");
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
        outcome = Fail(TARSEL_SCREENSHOT_CAPTURE_UNKNOWN, "Unknown exception in CaptureWindow");
    }
    const bool success = outcome.code == TARSEL_SCREENSHOT_OK;
    try {
        CallHost(callback, success ? outcome.base64.c_str() : nullptr, outcome.width,
                 outcome.height, outcome.code, success ? nullptr : outcome.message.c_str(),
                 userData);
    } catch (...) {
        Log(ERROR, "[TarselService] CaptureScreenAsync: callback exception");
        return;
    }
    if (success) {
        LogComposed(DEBUG, [&] {
            return "[TarselService] CaptureScreenAsync: screenshot sent, base64_len=" +
                   std::to_string(outcome.base64.size());
        });
    }
}

}  // namespace tarsel
