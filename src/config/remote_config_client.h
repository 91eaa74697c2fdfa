// Fetches the remote configuration on threads of its own. The service keeps
// one client for its whole life; destroying it cancels the fetches still in
// flight and waits for them, about a second at the most.
#ifndef TARSEL_CONFIG_REMOTE_CONFIG_CLIENT_H
#define TARSEL_CONFIG_REMOTE_CONFIG_CLIENT_H

#include <memory>
#include <string>

#include "config/remote_config.h"
#include "util/thread_start.h"

namespace tarsel {

class RemoteConfigClient {
public:
    explicit RemoteConfigClient(ThreadStarter startThread = SystemThreads());
    ~RemoteConfigClient();

    RemoteConfigClient(const RemoteConfigClient&) = delete;
    RemoteConfigClient& operator=(const RemoteConfigClient&) = delete;

    // The whole of one fetch, whatever the server does.
    static constexpr long kFetchDeadlineSeconds = 60;

    // One GET of url on a new thread, then callback once on that thread with
    // the parsed answer or the invalid record; verifyCertificate as
    // HttpOptions has it. Returns at once. A fetch still in flight is
    // cancelled first: at most one runs, and a cancelled one calls nothing.
    // An empty callback is not called.
    void FetchAsync(const std::string& url, bool verifyCertificate, ConfigCallback callback);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tarsel

#endif  // TARSEL_CONFIG_REMOTE_CONFIG_CLIENT_H
