#include "util/thread_start.h"

#include <atomic>
#include <cerrno>
#include <system_error>

namespace tarsel {

namespace {

std::atomic<int> g_failingStarts{0};

}  // namespace

void ThrowIfThreadStartFails() {
    int left = g_failingStarts.load();
    while (left > 0) {
        if (g_failingStarts.compare_exchange_weak(left, left - 1)) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread start refused");
        }
    }
}

void FailNextThreadStarts(int count) {
    g_failingStarts.store(count);
}

}  // namespace tarsel
