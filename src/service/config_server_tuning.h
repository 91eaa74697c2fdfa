// The tuning values from the configuration server of the mode the machine
// names, fetched on a thread of the client's.
#ifndef TARSEL_SERVICE_CONFIG_SERVER_TUNING_H
#define TARSEL_SERVICE_CONFIG_SERVER_TUNING_H

#include "config/remote_config_client.h"
#include "service/tuning_source.h"
#include "util/thread_start.h"

namespace tarsel {

class ConfigServerTuning final : public TuningSource {
public:
    explicit ConfigServerTuning(ThreadStarter startThread = SystemThreads())
        : m_client(std::move(startThread)) {}
    // Logs the server and sends the request.
    void Fetch(Apply apply) override;

private:
    // Destroyed with the source, it cancels the fetch in flight without waiting.
    RemoteConfigClient m_client;
};

}  // namespace tarsel

#endif  // TARSEL_SERVICE_CONFIG_SERVER_TUNING_H
