/*
 * Builds the default service options: a configuration-server tuning source, a fresh shared monitor
 * state and the given thread starter.
 */
#include "service/service_options.h"

#include "service/config_server_tuning.h"

namespace tarsel {

ServiceOptions DefaultServiceOptions(ThreadStarter startThread) {
    ServiceOptions options;
    options.tuningSource = std::make_unique<ConfigServerTuning>(startThread);
    options.state = std::make_shared<MonitorState>();
    // Moved last, after the tuning source above has been built from the same starter.
    options.startThread = std::move(startThread);
    return options;
}

}  // namespace tarsel
