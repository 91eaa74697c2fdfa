// The time a kept frame is stamped with: milliseconds since the epoch.
#ifndef TARSEL_UTIL_WALL_CLOCK_H
#define TARSEL_UTIL_WALL_CLOCK_H

#include <chrono>
#include <cstdint>

namespace tarsel {

inline uint64_t NowMillisSinceEpoch() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace tarsel

#endif  // TARSEL_UTIL_WALL_CLOCK_H
