// The process-wide logger: one console line per message, and the bare message
// to the host's log callback.
#ifndef TARSEL_LOG_LOGGER_H
#define TARSEL_LOG_LOGGER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "tarsel/tarsel.h"
#include "util/forced_unwind.h"
#include "util/mutex.h"

namespace tarsel {

template <typename T>
class NoDestructor;

enum LogLevel : int32_t { DEBUG = 0, INFO = 1, WARN = 2, ERROR = 3 };

class Logger {
public:
    // Built on first use; never torn down, so logging from a thread that
    // outlives static destruction stays safe.
    static Logger& GetInstance();

    // Once it returns, the old callback is neither running on another thread
    // nor called again, so the host may free its user data. Called from
    // inside a host callback of ours it does not wait: other threads' calls
    // may be waiting for that one.
    void SetCallback(LogCallback callback, void* userData);

    // Any thread. The host callback is called outside every lock of ours, and
    // whatever it throws stays here, except the unwinding of a host thread
    // that ends inside it, which passes.
    void Log(int level, const std::string& message);

    // Lets callers skip composing messages that would not be written.
    bool IsEnabled(int level) const { return level >= m_minLevel; }

    // The console lines on or off (on by default); the callback is unaffected.
    // For programs of the repo, such as the test suites, whose console is theirs.
    void SetConsoleOutput(bool on) { m_console.store(on); }

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    friend class NoDestructor<Logger>;
    Logger();

    // INFO, or DEBUG where the process's environment has TARSEL_LOG_LEVEL=debug
    // when the first line is logged: the step lines of every capture and pass.
    const int32_t m_minLevel;
    std::atomic<bool> m_console{true};
    // Counts a call of the callback in progress for the scope's life.
    class CallInProgress;

    // The callback pair is read and written as a whole.
    Mutex m_callbackMutex;
    LogCallback m_callback GUARDED_BY(m_callbackMutex) = nullptr;
    void* m_userData GUARDED_BY(m_callbackMutex) = nullptr;
    // Calls begun before the latest set (which that set waits for), and since.
    int m_earlierCalls GUARDED_BY(m_callbackMutex) = 0;
    int m_currentCalls GUARDED_BY(m_callbackMutex) = 0;
    uint64_t m_generation GUARDED_BY(m_callbackMutex) = 0;
    std::condition_variable m_earlierCallsEnded;
};

// The one way the library logs. A fixed text: Log(level, text). A text that
// must be composed: LogComposed(level, [&] { return ...; }), which composes
// it only when the level is written (DEBUG lines only when the host asks).
// None throws, but a host thread that ends inside the log callback unwinds
// through them.
inline void Log(int level, const std::string& text) {
    Logger::GetInstance().Log(level, text);
}
inline void Log(int level, const char* text) {
    Logger& logger = Logger::GetInstance();
    if (!logger.IsEnabled(level)) return;
    try {
        logger.Log(level, text);
    } catch (...) {
        RethrowIfThreadEnding();
        // No memory for the text: the line is lost, the caller goes on.
    }
}
template <typename Compose>
void LogComposed(int level, Compose&& compose) {
    Logger& logger = Logger::GetInstance();
    if (!logger.IsEnabled(level)) return;
    try {
        logger.Log(level, compose());
    } catch (...) {
        RethrowIfThreadEnding();
        // Composing failed (memory): the line is lost, the caller goes on.
    }
}

// "[HH:MM:SS.mmm][LEVEL] " for levels 0 to 3, empty for any other level.
std::string FormatLogPrefix(int level, std::chrono::system_clock::time_point when);

}  // namespace tarsel

#endif  // TARSEL_LOG_LOGGER_H
