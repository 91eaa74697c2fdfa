/*
 * Builds a BGRX test frame: gradients plus noise from a generator seeded with 7, so equal sizes
 * give equal bytes.
 */
#include "picture.h"

#include <cstdint>
#include <random>

namespace tarsel_bench {

tarsel::CapturedFrame Picture(int width, int height) {
    tarsel::CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.channels = 4;
    frame.pixels.resize(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame.pixels[(static_cast<size_t>(y) * width + x) * 4];
            const uint8_t noise = static_cast<uint8_t>(random() & 15);
            // The sum can pass 255 and wrap. For example, 254 + 15 = 269 is stored as 13.
            p[0] = static_cast<uint8_t>(x * 255 / width + noise);
            p[1] = static_cast<uint8_t>(y * 255 / height + noise);
            p[2] = static_cast<uint8_t>((x + y) & 255);
            p[3] = 0;
        }
    }
    return frame;
}

}  // namespace tarsel_bench
