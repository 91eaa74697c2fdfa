// Fetches the remote configuration on a thread of its own. The service keeps
// one client for its whole life. The client never waits on the network: a
// newer request and the destruction cancel the transfer in flight and return
// at once, and the thread ends by itself once the transfer unwinds.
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

    // One GET of url on the client's fetch thread, then callback once on
    // that thread with the parsed answer or the invalid record;
    // verifyCertificate as HttpOptions has it. Returns at once. A fetch still
    // in flight is cancelled and the thread goes on with this one: the client
    // has at most one thread, and a cancelled fetch calls nothing. An empty
    // callback is not called. After the client is destroyed no callback
    // starts; one already running may finish.
    void FetchAsync(const std::string& url, bool verifyCertificate, ConfigCallback callback);

private:
    class Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace tarsel

#endif  // TARSEL_CONFIG_REMOTE_CONFIG_CLIENT_H
