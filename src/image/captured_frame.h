// A pixel frame owned by value: rows top to bottom, no row padding.
#ifndef TARSEL_IMAGE_CAPTURED_FRAME_H
#define TARSEL_IMAGE_CAPTURED_FRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarsel {

// Pixels someone else owns, laid out as a CapturedFrame's: a frame's own, or a
// capture still in the memory the display server wrote.
struct FrameView {
    const uint8_t* pixels = nullptr;
    size_t bytes = 0;  // how many may be read
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
};

struct CapturedFrame {
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;

    // The test every consumer applies; channels are checked where they matter.
    bool IsUsable() const { return !pixels.empty() && width >= 1 && height >= 1; }
    FrameView View() const { return {pixels.data(), pixels.size(), width, height, channels}; }
};

}  // namespace tarsel

#endif  // TARSEL_IMAGE_CAPTURED_FRAME_H
