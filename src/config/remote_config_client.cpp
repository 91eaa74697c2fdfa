#include "config/remote_config_client.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "config/http_client.h"
#include "config/http_transport.h"
#include "util/mutex.h"
#include "util/thread_start.h"

namespace tarsel {

namespace {

// How long destruction waits for cancelled fetches before leaving them to
// finish on their own (they then touch nothing but their own state).
constexpr std::chrono::milliseconds kCancelWait{1000};

// One fetch, shared by its thread and the client.
struct Fetch {
    HttpCancel cancel;
    Mutex mutex;
    std::condition_variable finishedCv;
    bool finished GUARDED_BY(mutex) = false;
    std::thread thread;
};

RemoteConfig FetchAndParse(const std::string& url, bool verifyCertificate, HttpCancel& cancel) {
    try {
        std::string body;
        uint32_t status = 0;
        HttpOptions options;
        options.cancel = &cancel;
        options.verifyCertificate = verifyCertificate;
        options.totalTimeoutSeconds = RemoteConfigClient::kFetchDeadlineSeconds;
        if (HttpGet(url, body, status, options) && status == 200 && !body.empty()) {
            return ParseRemoteConfig(body);
        }
    } catch (...) {
        // A port the integer conversion refuses, or memory: the invalid record.
    }
    return RemoteConfig();
}

void RunFetch(const std::shared_ptr<Fetch>& fetch, const std::string& url, bool verifyCertificate,
              const ConfigCallback& callback) {
    const RemoteConfig config = FetchAndParse(url, verifyCertificate, fetch->cancel);
    // Cancelled: superseded by a newer start, or the service is going.
    if (callback && !fetch->cancel.IsCancelled()) {
        try {
            callback(config);
        } catch (...) {
            // A thread of ours must never end the host's process.
        }
    }
    MutexLock lock(fetch->mutex);
    fetch->finished = true;
    fetch->finishedCv.notify_all();
}

}  // namespace

class RemoteConfigClient::Impl {
public:
    explicit Impl(ThreadStarter startThread) : m_startThread(std::move(startThread)) {}
    ~Impl() {
        MutexLock lock(m_mutex);
        for (const auto& fetch : m_fetches) fetch->cancel.Cancel();
        const auto deadline = std::chrono::steady_clock::now() + kCancelWait;
        for (const auto& fetch : m_fetches) {
            if (fetch->thread.get_id() == std::this_thread::get_id()) {
                // Destroyed from inside this fetch's own callback.
                fetch->thread.detach();
                continue;
            }
            bool done;
            {
                MutexLock wait(fetch->mutex);
                // The predicate runs with the fetch's mutex held.
                done = wait.WaitUntil(fetch->finishedCv, deadline,
                                      [&]() NO_THREAD_SAFETY_ANALYSIS { return fetch->finished; });
            }
            if (done) {
                fetch->thread.join();
            } else {
                fetch->thread.detach();  // it owns its state through the shared pointer
            }
        }
    }

    void Start(const std::string& url, bool verifyCertificate, ConfigCallback callback) {
        MutexLock lock(m_mutex);
        // The newest start's answer is the one that counts: the others end now.
        for (const auto& fetch : m_fetches) fetch->cancel.Cancel();
        CollectFinished();
        auto fetch = std::make_shared<Fetch>();
        fetch->thread =
            m_startThread([fetch, url, verifyCertificate, callback = std::move(callback)] {
                RunFetch(fetch, url, verifyCertificate, callback);
            });
        m_fetches.push_back(std::move(fetch));
    }

private:
    void CollectFinished() REQUIRES(m_mutex) {
        for (auto it = m_fetches.begin(); it != m_fetches.end();) {
            bool finished;
            {
                MutexLock lock((*it)->mutex);
                finished = (*it)->finished;
            }
            if (finished) {
                (*it)->thread.join();
                it = m_fetches.erase(it);
            } else {
                ++it;
            }
        }
    }

    const ThreadStarter m_startThread;
    Mutex m_mutex;
    std::list<std::shared_ptr<Fetch>> m_fetches GUARDED_BY(m_mutex);
};

RemoteConfigClient::RemoteConfigClient(ThreadStarter startThread)
    : m_impl(std::make_unique<Impl>(std::move(startThread))) {
    InitHttpTransport();  // on the host's thread, before any fetch thread
}

RemoteConfigClient::~RemoteConfigClient() = default;

void RemoteConfigClient::FetchAsync(const std::string& url, bool verifyCertificate,
                                    ConfigCallback callback) {
    m_impl->Start(url, verifyCertificate, std::move(callback));
}

}  // namespace tarsel
