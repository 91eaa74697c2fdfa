// The benchmarks' picture: closer to a game frame than a flat fill.
#ifndef TARSEL_BENCH_PICTURE_H
#define TARSEL_BENCH_PICTURE_H

#include "image/captured_frame.h"

namespace tarsel_bench {

// Blue, green, red gradients with noise, and a reserved fourth byte, as
// captures are laid out; the same bytes for the same size on every platform.
tarsel::CapturedFrame Picture(int width, int height);

}  // namespace tarsel_bench

#endif  // TARSEL_BENCH_PICTURE_H
