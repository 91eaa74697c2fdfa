#include "api/destructions.h"

#include <condition_variable>

#include "util/host_call.h"
#include "util/mutex.h"
#include "util/no_destructor.h"

namespace tarsel {

namespace {

struct Pending {
    Mutex mutex;
    std::condition_variable none;
    long count GUARDED_BY(mutex) = 0;
};

// Never destroyed: a worker may finish a destruction during exit.
Pending& ThePending() {
    static NoDestructor<Pending> pending;
    return *pending;
}

}  // namespace

void DestructionAsked() {
    Pending& pending = ThePending();
    MutexLock lock(pending.mutex);
    ++pending.count;
}

void DestructionFinished() {
    Pending& pending = ThePending();
    MutexLock lock(pending.mutex);
    if (--pending.count == 0) pending.none.notify_all();
}

bool WaitForDestructions(std::chrono::milliseconds limit) {
    Pending& pending = ThePending();
    MutexLock lock(pending.mutex);
    const auto none = [&pending]() NO_THREAD_SAFETY_ANALYSIS { return pending.count == 0; };
    if (HostCallScope::InHostCall()) return none();
    if (limit.count() < 0) {
        lock.Wait(pending.none, none);
        return true;
    }
    return lock.WaitUntil(pending.none, std::chrono::steady_clock::now() + limit, none);
}

}  // namespace tarsel
