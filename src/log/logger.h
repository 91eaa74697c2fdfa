// The process-wide logger: one console line per message, and the bare message
// to the host's log callback.
#ifndef TARSEL_LOG_LOGGER_H
#define TARSEL_LOG_LOGGER_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "tarsel/tarsel.h"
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

    void SetCallback(LogCallback callback, void* userData);

    // Any thread; never throws. The host callback is called outside every
    // lock of ours, and whatever it throws stays here.
    void Log(int level, const std::string& message) noexcept;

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
    // The callback pair is read and written as a whole.
    Mutex m_callbackMutex;
    LogCallback m_callback GUARDED_BY(m_callbackMutex) = nullptr;
    void* m_userData GUARDED_BY(m_callbackMutex) = nullptr;
};

// The one way the library logs. A fixed text: Log(level, text). A text that
// must be composed: LogComposed(level, [&] { return ...; }), which composes
// it only when the level is written (DEBUG lines only when the host asks).
inline void Log(int level, const std::string& text) noexcept {
    Logger::GetInstance().Log(level, text);
}
inline void Log(int level, const char* text) noexcept {
    Logger& logger = Logger::GetInstance();
    if (!logger.IsEnabled(level)) return;
    try {
        logger.Log(level, text);
    } catch (...) {
        // No memory for the text: the line is lost, the caller goes on.
    }
}
template <typename Compose>
void LogComposed(int level, Compose&& compose) noexcept {
    Logger& logger = Logger::GetInstance();
    if (!logger.IsEnabled(level)) return;
    try {
        logger.Log(level, compose());
    } catch (...) {
        // Composing failed (memory): the line is lost, the caller goes on.
    }
}

// "[HH:MM:SS.mmm][LEVEL] " for levels 0 to 3, empty for any other level.
std::string FormatLogPrefix(int level, std::chrono::system_clock::time_point when);

}  // namespace tarsel

#endif  // TARSEL_LOG_LOGGER_H
