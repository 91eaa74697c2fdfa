#include "log/logger.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "log/console.h"
#include "util/host_call.h"
#include "util/no_destructor.h"

namespace tarsel {

namespace {

const char* LevelTag(int level) {
    switch (level) {
        case DEBUG: return "][DEBUG] ";
        case INFO: return "][INFO] ";
        case WARN: return "][WARN] ";
        case ERROR: return "][ERROR] ";
        default: return nullptr;
    }
}

int32_t LevelFromEnvironment() {
    const char* asked = std::getenv("TARSEL_LOG_LEVEL");
    if (asked == nullptr) return INFO;
    std::string level(asked);
    for (char& c : level) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return level == "debug" ? DEBUG : INFO;
}

}  // namespace

Logger::Logger() : m_minLevel(LevelFromEnvironment()) {}

Logger& Logger::GetInstance() {
    // Never destroyed: no exit-time destructor runs at unload, whatever the
    // platform's mutex needs (a trivial one on Linux, not with winpthreads).
    static NoDestructor<Logger> instance;
    return *instance;
}

class Logger::CallInProgress {
public:
    CallInProgress(Logger& logger, LogCallback& callback, void*& userData) : m_logger(logger) {
        MutexLock lock(m_logger.m_callbackMutex);
        callback = m_logger.m_callback;
        userData = m_logger.m_userData;
        m_generation = m_logger.m_generation;
        // Without a callback there is no call for a set to wait for, and the
        // line needs the lock only once.
        m_counted = callback != nullptr;
        if (m_counted) ++m_logger.m_currentCalls;
    }
    // Also as a host thread that ended inside the call unwinds: a set waiting
    // for the call must not wait forever.
    ~CallInProgress() {
        if (!m_counted) return;
        MutexLock lock(m_logger.m_callbackMutex);
        if (m_generation == m_logger.m_generation) {
            --m_logger.m_currentCalls;
        } else if (--m_logger.m_earlierCalls == 0) {
            m_logger.m_earlierCallsEnded.notify_all();
        }
    }
    CallInProgress(const CallInProgress&) = delete;
    CallInProgress& operator=(const CallInProgress&) = delete;

private:
    Logger& m_logger;
    uint64_t m_generation;
    bool m_counted;
};

void Logger::SetCallback(LogCallback callback, void* userData) {
    MutexLock lock(m_callbackMutex);
    m_callback = callback;
    m_userData = userData;
    ++m_generation;
    m_earlierCalls += m_currentCalls;
    m_currentCalls = 0;
    if (HostCallScope::InHostCall()) return;
    lock.Wait(m_earlierCallsEnded,
              [this]() NO_THREAD_SAFETY_ANALYSIS { return m_earlierCalls == 0; });
}

std::string FormatLogPrefix(int level, std::chrono::system_clock::time_point when) {
    const char* tag = LevelTag(level);
    if (tag == nullptr) return std::string();
    using namespace std::chrono;
    // Floor division keeps times before 1970 on the right second.
    const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch()).count();
    long long seconds = sinceEpoch / 1000;
    long long millis = sinceEpoch % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    std::tm local{};
    char clock[16] = "00:00:00";
    if (ToLocalTime(static_cast<std::time_t>(seconds), local)) {
        std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    }
    char text[48];
    std::snprintf(text, sizeof text, "[%s.%03lld%s", clock, millis, tag);
    return text;
}

void Logger::Log(int level, const std::string& message) {
    if (level < m_minLevel) return;
    if (m_console.load()) {
        try {
            // One write per line keeps lines of different threads from interleaving.
            std::string line = FormatLogPrefix(level, std::chrono::system_clock::now());
            line.reserve(line.size() + message.size() + 1);
            line += message;
            line += '\n';
            WriteConsoleLine(level, line);
        } catch (...) {
            // Out of memory for the line: the console misses it, the callback not.
        }
    }
    try {
        LogCallback callback;
        void* userData;
        CallInProgress call(*this, callback, userData);
        if (callback != nullptr) {
            const HostCallScope inHost;
            CallHost(callback, level, message.c_str(), userData);
        }
    } catch (...) {
        RethrowIfThreadEnding();
        // A throwing host callback must not unwind into whoever logged.
    }
}

}  // namespace tarsel
