// ParseUrl: success means a host and a path that starts with "/", both pieces
// of the URL as it stands; it never throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/url_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    tarsel::UrlParts parts;
    if (tarsel::ParseUrl(url, parts)) {
        if (parts.host.empty() || parts.path.empty() || parts.path[0] != '/') std::abort();
        if (url.find(parts.host) == std::string::npos) std::abort();
        if (url.compare(url.size() - parts.path.size(), parts.path.size(), parts.path) != 0 &&
            parts.path != "/") {
            std::abort();
        }
    }
    return 0;
}
