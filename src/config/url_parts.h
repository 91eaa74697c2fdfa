// Splits an http or https URL into what the transport needs.
#ifndef TARSEL_CONFIG_URL_PARTS_H
#define TARSEL_CONFIG_URL_PARTS_H

#include <cstdint>
#include <string>

namespace tarsel {

// The pieces as they stand in the URL (UTF-8); a transport that needs them
// in another form makes it itself.
struct UrlParts {
    bool secure = false;
    std::string host;
    uint16_t port = 80;
    std::string path;  // from the first "/" after the host, query and fragment included
};

// True when the URL splits and has a host. A port is read as a decimal integer
// (leading blanks and a sign allowed, anything after the digits ignored) and
// kept modulo 65536; a port with no digits, or beyond a 32-bit integer, is a
// failure like any other. Never throws.
bool ParseUrl(const std::string& url, UrlParts& parts);

}  // namespace tarsel

#endif  // TARSEL_CONFIG_URL_PARTS_H
