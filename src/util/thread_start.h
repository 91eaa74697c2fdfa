// Every thread of the library starts here. A thread the system refuses is a
// std::system_error like std::thread's own; tests make the next starts fail
// that way to see that no such failure reaches the host.
#ifndef TARSEL_UTIL_THREAD_START_H
#define TARSEL_UTIL_THREAD_START_H

#include <thread>
#include <utility>

namespace tarsel {

// Throws the error of a refused thread while injected failures remain.
void ThrowIfThreadStartFails();

template <typename Body>
std::thread StartThread(Body&& body) {
    ThrowIfThreadStartFails();
    return std::thread(std::forward<Body>(body));
}

// The next `count` thread starts of the process fail (tests only).
void FailNextThreadStarts(int count);

}  // namespace tarsel

#endif  // TARSEL_UTIL_THREAD_START_H
