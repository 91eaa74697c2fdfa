#include "service/config_server_tuning.h"

#include <string>

#include "config/config_servers.h"
#include "config/server_mode.h"
#include "log/logger.h"
#include "log/texts.h"

namespace tarsel {

void ConfigServerTuning::Fetch(Apply apply) {
    const int mode = ReadServerMode();
    const std::string url = ConfigUrlForMode(mode);
    Log(INFO, texts::ConfigServer(mode, url));
    m_client.FetchAsync(url, VerifiesCertificate(mode), std::move(apply));
}

}  // namespace tarsel
