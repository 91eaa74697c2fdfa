// Frames in the two layouts the library takes: blue, green, red, and the
// same with a fourth byte per pixel, as captures are laid out.
#ifndef TARSEL_TESTS_SUPPORT_PIXEL_LAYOUTS_H
#define TARSEL_TESTS_SUPPORT_PIXEL_LAYOUTS_H

#include <cstddef>
#include <cstdint>
#include <random>

#include "image/captured_frame.h"

namespace tarsel_test {

// The pixels with a fourth byte each. It means nothing, so its values are
// random (from seed): nothing may depend on them.
inline tarsel::CapturedFrame WithFourthByte(const tarsel::CapturedFrame& bgr, uint32_t seed) {
    tarsel::CapturedFrame bgrx;
    bgrx.width = bgr.width;
    bgrx.height = bgr.height;
    bgrx.channels = 4;
    const size_t count = static_cast<size_t>(bgr.width) * static_cast<size_t>(bgr.height);
    bgrx.pixels.resize(count * 4);
    std::mt19937 random(seed);
    for (size_t i = 0; i < count; ++i) {
        for (size_t c = 0; c < 3; ++c) bgrx.pixels[i * 4 + c] = bgr.pixels[i * 3 + c];
        bgrx.pixels[i * 4 + 3] = static_cast<uint8_t>(random());
    }
    return bgrx;
}

// The pixels without their fourth byte.
inline tarsel::CapturedFrame WithoutFourthByte(const tarsel::CapturedFrame& bgrx) {
    tarsel::CapturedFrame bgr;
    bgr.width = bgrx.width;
    bgr.height = bgrx.height;
    bgr.channels = 3;
    const size_t count = static_cast<size_t>(bgrx.width) * static_cast<size_t>(bgrx.height);
    bgr.pixels.resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
        for (size_t c = 0; c < 3; ++c) bgr.pixels[i * 3 + c] = bgrx.pixels[i * 4 + c];
    }
    return bgr;
}

}  // namespace tarsel_test

#endif  // TARSEL_TESTS_SUPPORT_PIXEL_LAYOUTS_H
