// Name resolution that a fetch can walk away from. libcurl resolves each
// transfer's host on a thread of its own and, on cleanup, waits for it (or,
// told to quit quickly, leaves it running): under a name server that never
// answers, every cancelled fetch would leave one more thread stuck in
// getaddrinfo. Here the process resolves on one thread of its own, a name
// asked for again while its lookup runs joins that lookup, and a waiting fetch
// leaves at once when cancelled.
#ifndef TARSEL_CONFIG_CURL_HOST_LOOKUP_H
#define TARSEL_CONFIG_CURL_HOST_LOOKUP_H

#include <chrono>
#include <string>
#include <vector>

#include "config/http_client.h"

namespace tarsel {

enum class LookupOutcome {
    kResolved,
    kFailed,     // no address, or no thread to ask on
    kCancelled,  // cancel was called while waiting
    kTimedOut,   // the deadline came first; the lookup goes on for the next asker
};

// The addresses of host as text ("192.0.2.1", "[2001:db8::1]"), the order the
// system gives them. Blocks until one of the outcomes.
LookupOutcome LookUpHost(const std::string& host, std::chrono::steady_clock::time_point deadline,
                         HttpCancel* cancel, std::vector<std::string>& addresses);

}  // namespace tarsel

#endif  // TARSEL_CONFIG_CURL_HOST_LOOKUP_H
