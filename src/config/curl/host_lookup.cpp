#include "config/curl/host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <thread>

#include "util/mutex.h"
#include "util/no_destructor.h"

namespace tarsel {

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// getaddrinfo as libcurl asks it: any family, stream sockets.
bool ResolveNow(const std::string& host, std::vector<std::string>& addresses) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &raw) != 0) return false;
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ai_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr)
                addresses.emplace_back(text);
        } else if (entry->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) != nullptr)
                addresses.push_back(std::string("[") + text + "]");
        }
    }
    return !addresses.empty();
}

struct Lookup {
    explicit Lookup(std::string name) : host(std::move(name)) {}
    const std::string host;
    // Written by the lookup thread under the table's lock.
    bool done = false;
    bool resolved = false;
    std::vector<std::string> addresses;
};

// The process's lookups: at most one thread, alive while a lookup is queued
// or running, and one lookup per name at a time.
class LookupTable {
public:
    LookupOutcome LookUp(const std::string& host, std::chrono::steady_clock::time_point deadline,
                         HttpCancel* cancel, std::vector<std::string>& addresses) {
        // Registered before the table's lock is taken: a cancel takes the
        // cancel's lock, then ours.
        ScopedCancelWake wake(cancel, [this] {
            MutexLock lock(m_mutex);
            m_changed.notify_all();
        });
        MutexLock lock(m_mutex);
        std::shared_ptr<Lookup> lookup = Join(host);
        if (lookup == nullptr) return LookupOutcome::kFailed;
        const bool finished = lock.WaitUntil(m_changed, deadline, [&]() NO_THREAD_SAFETY_ANALYSIS {
            return lookup->done || (cancel != nullptr && cancel->IsCancelled());
        });
        if (lookup->done) {
            if (!lookup->resolved) return LookupOutcome::kFailed;
            addresses = lookup->addresses;
            return LookupOutcome::kResolved;
        }
        return finished ? LookupOutcome::kCancelled : LookupOutcome::kTimedOut;
    }

private:
    // The lookup of host in progress, or a new one queued; null when no
    // thread could be started for it.
    std::shared_ptr<Lookup> Join(const std::string& host) REQUIRES(m_mutex) {
        const auto running = m_byHost.find(host);
        if (running != m_byHost.end()) return running->second;
        auto lookup = std::make_shared<Lookup>(host);
        if (!m_threadAlive) {
            try {
                std::thread(&LookupTable::Run, this).detach();
            } catch (...) {
                return nullptr;  // out of threads: this fetch fails like an unknown name
            }
            m_threadAlive = true;
        }
        m_queue.push_back(lookup);
        m_byHost.emplace(host, lookup);
        return lookup;
    }

    void Run() {
        for (;;) {
            std::shared_ptr<Lookup> lookup;
            {
                MutexLock lock(m_mutex);
                if (m_queue.empty()) {
                    m_threadAlive = false;
                    return;
                }
                lookup = m_queue.front();
                m_queue.pop_front();
            }
            std::vector<std::string> addresses;
            bool resolved = false;
            try {
                resolved = ResolveNow(lookup->host, addresses);
            } catch (...) {
                // Memory: no address.
            }
            MutexLock lock(m_mutex);
            lookup->done = true;
            lookup->resolved = resolved;
            lookup->addresses = std::move(addresses);
            m_byHost.erase(lookup->host);
            m_changed.notify_all();
        }
    }

    Mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::shared_ptr<Lookup>> m_queue GUARDED_BY(m_mutex);
    std::map<std::string, std::shared_ptr<Lookup>> m_byHost GUARDED_BY(m_mutex);
    bool m_threadAlive GUARDED_BY(m_mutex) = false;
};

}  // namespace

LookupOutcome LookUpHost(const std::string& host, std::chrono::steady_clock::time_point deadline,
                         HttpCancel* cancel, std::vector<std::string>& addresses) {
    // Never destroyed: the lookup thread may outlive every service, and exit.
    static NoDestructor<LookupTable> table;
    return table->LookUp(host, deadline, cancel, addresses);
}

}  // namespace tarsel
