// Every thread of the library starts through a ThreadStarter: std::thread's
// own unless the program that builds the service hands in another (a test
// that refuses starts as a system out of threads does, with the same
// std::system_error).
#ifndef TARSEL_UTIL_THREAD_START_H
#define TARSEL_UTIL_THREAD_START_H

#include <functional>
#include <thread>
#include <utility>

namespace tarsel {

using ThreadStarter = std::function<std::thread(std::function<void()>)>;

inline ThreadStarter SystemThreads() {
    return [](std::function<void()> body) { return std::thread(std::move(body)); };
}

}  // namespace tarsel

#endif  // TARSEL_UTIL_THREAD_START_H
