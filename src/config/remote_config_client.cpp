#include "config/remote_config_client.h"

#include <condition_variable>
#include <optional>
#include <thread>

#include "config/http_client.h"
#include "config/http_transport.h"
#include "util/forced_unwind.h"
#include "util/mutex.h"
#include "util/thread_start.h"

namespace tarsel {

namespace {

struct Request {
    std::string url;
    bool verifyCertificate = false;
    ConfigCallback callback;
};

RemoteConfig FetchAndParse(const Request& request, HttpCancel& cancel) {
    try {
        std::string body;
        uint32_t status = 0;
        HttpOptions options;
        options.cancel = &cancel;
        options.verifyCertificate = request.verifyCertificate;
        options.totalTimeoutSeconds = RemoteConfigClient::kFetchDeadlineSeconds;
        if (HttpGet(request.url, body, status, options) && status == 200 && !body.empty()) {
            return ParseRemoteConfig(body);
        }
    } catch (...) {
        // A port the integer conversion refuses, or memory: the invalid record.
    }
    return RemoteConfig();
}

}  // namespace

// What the client and its one fetch thread share. The thread owns it as much
// as the client does, so the client can go without waiting for the network.
class RemoteConfigClient::Impl {
public:
    explicit Impl(ThreadStarter startThread) : m_startThread(std::move(startThread)) {}

    void Start(std::shared_ptr<Impl> self, Request request) {
        MutexLock lock(m_mutex);
        // The newest start's answer is the one that counts: an older request
        // not yet sent is dropped, and the transfer in flight ends now.
        m_pending = std::move(request);
        if (m_current != nullptr) m_current->Cancel();
        if (m_threadAlive) return;  // it takes the request when its transfer unwinds
        std::thread thread;
        try {
            thread = m_startThread([self] { self->Run(); });
        } catch (...) {
            m_pending.reset();  // refused: nothing is left to send later
            throw;
        }
        m_threadAlive = true;
        thread.detach();
    }

    // Nothing is sent or called from here on; never waits.
    void Close() {
        MutexLock lock(m_mutex);
        m_closed = true;
        m_pending.reset();
        if (m_current != nullptr) m_current->Cancel();
    }

private:
    // The fetch thread: one request after another until none is waiting.
    void Run() {
        // The thread may also end inside the host's log callback (an
        // interpreter ending its threads at exit): a later start then needs
        // a thread of its own.
        struct EndedByHost {
            Impl& impl;
            bool returned = false;
            ~EndedByHost() {
                if (returned) return;
                MutexLock lock(impl.m_mutex);
                impl.m_threadAlive = false;
            }
        } ended{*this};
        for (;;) {
            Request request;
            HttpCancel cancel;
            {
                MutexLock lock(m_mutex);
                if (m_closed || !m_pending) {
                    m_threadAlive = false;
                    ended.returned = true;
                    return;
                }
                request = std::move(*m_pending);
                m_pending.reset();
                m_current = &cancel;
            }
            const RemoteConfig config = FetchAndParse(request, cancel);
            {
                MutexLock lock(m_mutex);
                m_current = nullptr;
            }
            // Cancelled: superseded by a newer start, or the client is gone.
            if (request.callback && !cancel.IsCancelled()) {
                try {
                    request.callback(config);
                } catch (...) {
                    RethrowIfThreadEnding();
                    // A thread of ours must never end the host's process.
                }
            }
        }
    }

    const ThreadStarter m_startThread;
    Mutex m_mutex;
    std::optional<Request> m_pending GUARDED_BY(m_mutex);
    // The transfer in flight, on the fetch thread's stack.
    HttpCancel* m_current GUARDED_BY(m_mutex) = nullptr;
    bool m_threadAlive GUARDED_BY(m_mutex) = false;
    bool m_closed GUARDED_BY(m_mutex) = false;
};

RemoteConfigClient::RemoteConfigClient(ThreadStarter startThread)
    : m_impl(std::make_shared<Impl>(std::move(startThread))) {
    InitHttpTransport();  // on the host's thread, before any fetch thread
}

RemoteConfigClient::~RemoteConfigClient() {
    m_impl->Close();
}

void RemoteConfigClient::FetchAsync(const std::string& url, bool verifyCertificate,
                                    ConfigCallback callback) {
    m_impl->Start(m_impl, Request{url, verifyCertificate, std::move(callback)});
}

}  // namespace tarsel
