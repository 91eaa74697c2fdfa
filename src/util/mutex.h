// Mutexes whose lock rules the Clang build checks: std::mutex and
// std::recursive_mutex with thread-safety attributes, and the scoped lock
// that holds them.
#ifndef TARSEL_UTIL_MUTEX_H
#define TARSEL_UTIL_MUTEX_H

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "util/thread_annotations.h"

namespace tarsel {

template <typename Native>
class CAPABILITY("mutex") BasicMutex {
public:
    BasicMutex() = default;
    BasicMutex(const BasicMutex&) = delete;
    BasicMutex& operator=(const BasicMutex&) = delete;

    void Lock() ACQUIRE() { m_native.lock(); }
    void Unlock() RELEASE() { m_native.unlock(); }
    bool TryLock() TRY_ACQUIRE(true) { return m_native.try_lock(); }

private:
    template <typename>
    friend class BasicMutexLock;
    Native m_native;
};

using Mutex = BasicMutex<std::mutex>;
// For the one lock a host callback may take again on the same thread.
using RecursiveMutex = BasicMutex<std::recursive_mutex>;

template <typename Native>
class SCOPED_CAPABILITY BasicMutexLock {
public:
    explicit BasicMutexLock(BasicMutex<Native>& mutex) ACQUIRE(mutex) : m_mutex(mutex) {
        m_mutex.Lock();
    }
    ~BasicMutexLock() RELEASE() { m_mutex.Unlock(); }
    BasicMutexLock(const BasicMutexLock&) = delete;
    BasicMutexLock& operator=(const BasicMutexLock&) = delete;

    // Waits on cv, the mutex released meanwhile, until done() or the
    // deadline; done() runs with the mutex held. True when done() is.
    template <typename Clock, typename Duration, typename Done>
    bool WaitUntil(std::condition_variable& cv, std::chrono::time_point<Clock, Duration> deadline,
                   Done done) {
        std::unique_lock<Native> native(m_mutex.m_native, std::adopt_lock);
        const bool result = cv.wait_until(native, deadline, done);
        native.release();  // still held: the scope releases it
        return result;
    }

    // Waits on cv, the mutex released meanwhile, until done(), which runs
    // with the mutex held.
    template <typename Done>
    void Wait(std::condition_variable& cv, Done done) {
        std::unique_lock<Native> native(m_mutex.m_native, std::adopt_lock);
        cv.wait(native, done);
        native.release();  // still held: the scope releases it
    }

private:
    BasicMutex<Native>& m_mutex;
};

using MutexLock = BasicMutexLock<std::mutex>;
using RecursiveMutexLock = BasicMutexLock<std::recursive_mutex>;

}  // namespace tarsel

#endif  // TARSEL_UTIL_MUTEX_H
