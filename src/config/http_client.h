// One blocking HTTP or HTTPS GET. No state between calls, nothing logged, no
// headers of our own and no body sent.
#ifndef TARSEL_CONFIG_HTTP_CLIENT_H
#define TARSEL_CONFIG_HTTP_CLIENT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "util/mutex.h"

namespace tarsel {

// Lets another thread end a transfer in flight, at once.
class HttpCancel {
public:
    void Cancel();
    bool IsCancelled() const { return m_cancelled.load(); }

    // The transport registers how to wake its wait while a transfer runs.
    void SetWake(std::function<void()> wake);

private:
    std::atomic<bool> m_cancelled{false};
    Mutex m_mutex;
    std::function<void()> m_wake GUARDED_BY(m_mutex);
};

// A transport's wake-up, registered for the scope's lifetime and cleared
// before what it refers to goes away.
class ScopedCancelWake {
public:
    ScopedCancelWake(HttpCancel* cancel, std::function<void()> wake) : m_cancel(cancel) {
        if (m_cancel != nullptr) m_cancel->SetWake(std::move(wake));
    }
    ~ScopedCancelWake() {
        if (m_cancel != nullptr) m_cancel->SetWake(nullptr);
    }
    ScopedCancelWake(const ScopedCancelWake&) = delete;
    ScopedCancelWake& operator=(const ScopedCancelWake&) = delete;

private:
    HttpCancel* m_cancel;
};

struct HttpOptions {
    // A send or receive that moves nothing for this long ends the call.
    long stallSeconds = 30;
    long connectTimeoutSeconds = 60;
    // The whole call, every stage and redirect included, ends within this,
    // whatever the server does (a body trickled a byte at a time included).
    long totalTimeoutSeconds = 60;
    // Verify the server's certificate chain and name against the system's
    // authorities (on Linux also the PEM file named by TARSEL_CA_FILE), TLS
    // 1.2 or newer, on every hop. Otherwise the certificate problems the
    // configuration servers were always allowed are tolerated, and a redirect
    // is followed only on the same host and port.
    bool verifyCertificate = false;
    // Far above any configuration answer; a larger body fails like a failed read.
    size_t maxBodyBytes = 1u << 20;
    HttpCancel* cancel = nullptr;
};

// True when the request went out, a response came back and the whole body was
// read, whatever the status. Redirects are followed (at most 10, never from
// HTTPS to HTTP); one that is refused makes the call fail. The status is written only when it could
// be read; received bytes are appended to body. A URL that does not parse is a
// failure like any other.
bool HttpGet(const std::string& url, std::string& body, uint32_t& status);
bool HttpGet(const std::string& url, std::string& body, uint32_t& status,
             const HttpOptions& options);

}  // namespace tarsel

#endif  // TARSEL_CONFIG_HTTP_CLIENT_H
