#include "service/service_options.h"

#include "service/config_server_tuning.h"

namespace tarsel {

ServiceOptions DefaultServiceOptions() {
    ServiceOptions options;
    options.tuningSource = std::make_unique<ConfigServerTuning>();
    options.state = std::make_shared<MonitorState>();
    return options;
}

}  // namespace tarsel
