// The on-demand screenshot: one capture of the bound window, bounded, encoded
// and handed to the host's callback on the calling thread.
#ifndef TARSEL_CAPTURE_SCREENSHOT_H
#define TARSEL_CAPTURE_SCREENSHOT_H

#include <string>

#include "image/frame_ops.h"
#include "capture/screen_capturer.h"
#include "tarsel/tarsel.h"

namespace tarsel {

// The JPEG-and-base64 step; empty when the frame could not be encoded.
using ScreenshotEncoder = std::string (*)(const FrameView& frame);

// Calls callback exactly once unless it is null; whatever the callback throws
// stays here. capturer may be null (not initialised). The encoder is a seam
// for tests, handed the frame bounded whole; without one the library's JPEG
// bounds and encodes in one sweep, as the pass does.
void TakeScreenshot(const ScreenCapturer* capturer, bool initialized, int maxSize,
                    ScreenshotCallback callback, void* userData,
                    ScreenshotEncoder encode = nullptr);

}  // namespace tarsel

#endif  // TARSEL_CAPTURE_SCREENSHOT_H
