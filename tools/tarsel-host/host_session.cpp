/*
 * Drives one loaded library service for a command. Open loads the library, creates the service and
 * routes its log lines and frame batches to a Recorder, keeping the log lines so WaitFor can poll
 * for a prefix. Screenshot gives the service a stack result for the callback to fill. StartStatus
 * runs a thread that redraws a one-line status on a terminal every 250 ms. Close stops that
 * thread, detaches the log callback and destroys the service, and the destructor calls it.
 */
#include "host_session.h"

#include <unistd.h>

#include <cstdio>

#include "host_platform.h"

namespace tarsel_host {

namespace {

// Names for the values of GetBossState shown in the status line; any other value shows as "?".
const char* BossStateName(int state) {
    switch (state) {
        case 0: return "IDLE";
        case 1: return "SENDING";
        case 2: return "WAITING_RESPONSE";
        default: return "?";
    }
}

// Carries the recorder and the file name into OnScreenshot, and carries the code and message back
// out to Screenshot.
struct ScreenshotResult {
    int code = 1;
    std::string message;
    Recorder* recorder;
    std::string name;
};

// Only a successful capture is saved, under the name Screenshot chose. A null message becomes
// empty text.
void OnScreenshot(const char* base64, int width, int height, int code, const char* message,
                  void* self) {
    auto* result = static_cast<ScreenshotResult*>(self);
    result->code = code;
    result->message = message != nullptr ? message : "";
    if (code == TARSEL_SCREENSHOT_OK)
        result->recorder->AddScreenshot(base64, width, height, result->name);
}

}  // namespace

HostSession::~HostSession() {
    Close();
}

bool HostSession::Open(const std::string& libPath, Recorder& recorder, std::string& error) {
    std::string path = libPath;
    if (path.empty()) {
        path = DefaultLibraryPath();
    }
    if (!m_library.Load(path, error)) return false;
    m_recorder = &recorder;
    m_service = m_library.Create();
    if (m_service == nullptr) {
        error = "the library could not create its service";
        return false;
    }
    // The callback context is this, so the session must stay at this address while the service
    // lives; Close detaches the log callback.
    m_service->SetLogCallback(&HostSession::OnLog, this);
    m_service->SetFrameCallback(&HostSession::OnFrames, this);
    return true;
}

// Can run on a different thread from Saw, which is why m_lines is guarded by the mutex. The
// recorder sees each line before it is stored.
void HostSession::OnLog(int, const char* message, void* self) {
    auto* session = static_cast<HostSession*>(self);
    const std::string line = message != nullptr ? message : "";
    session->m_recorder->OnLogLine(line);
    std::lock_guard<std::mutex> lock(session->m_mutex);
    session->m_lines.push_back(line);
}

void HostSession::OnFrames(int classId, const char* json, void* self) {
    static_cast<HostSession*>(self)->m_recorder->OnFrameBatch(classId, json);
}

// Scans from the oldest line, and the first line that starts with prefix wins and is copied into
// line when one is given. An empty prefix matches any line.
bool HostSession::Saw(const std::string& prefix, std::string* line) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& seen : m_lines) {
        if (seen.compare(0, prefix.size(), prefix) == 0) {
            if (line != nullptr) *line = seen;
            return true;
        }
    }
    return false;
}

// Polls Saw every 20 ms. A zero limit still checks once, and lines logged before the call also
// count, because m_lines is not cleared here.
bool HostSession::WaitFor(const std::string& prefix, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!Saw(prefix)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool HostSession::Screenshot(int maxSize, const std::string& name, std::string& error) {
    ScreenshotResult result;
    result.recorder = m_recorder;
    result.name = name;
    m_service->CaptureScreenAsync(maxSize, &OnScreenshot, &result);
    if (result.code == TARSEL_SCREENSHOT_OK) return true;
    error = "screenshot failed (" + std::to_string(result.code) + "): " + result.message;
    return false;
}

void HostSession::StartStatus() {
    // Runs only on a terminal and only once: exchange makes a second call do nothing while the
    // thread is running.
    if (isatty(STDOUT_FILENO) != 1 || m_statusOn.exchange(true)) return;
    m_status = std::thread([this] {
        while (m_statusOn.load()) {
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
            // "\r" followed by ESC[K rewrites the same line in place instead of scrolling.
            std::printf("\r\x1b[K[%6.1fs] class %d | boss %s | deliveries %d | frames received %d",
                        elapsed, m_service->GetCurrentClassId(),
                        BossStateName(m_service->GetBossState()), m_recorder->Deliveries(),
                        m_recorder->FramesReceived());
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        // Clears the status line so later output starts on an empty line.
        std::printf("\r\x1b[K");
        std::fflush(stdout);
    });
}

void HostSession::StopStatus() {
    // Only the caller that turns the flag off joins the thread, so a second call, or a call
    // without StartStatus, does nothing.
    if (m_statusOn.exchange(false)) m_status.join();
}

void HostSession::Close() {
    // The status thread reads m_service, so it is stopped before the service is destroyed.
    StopStatus();
    if (m_service == nullptr) return;
    // The log callback is the library's, process-wide: switched off before the
    // session it points to goes.
    m_service->SetLogCallback(nullptr, nullptr);
    m_library.Destroy(m_service);
    // Set to null so that a second Close, such as the destructor's after an explicit call, does
    // nothing more.
    m_service = nullptr;
}

}  // namespace tarsel_host
