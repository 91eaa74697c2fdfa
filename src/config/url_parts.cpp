#include "config/url_parts.h"

#include <cctype>
#include <climits>

namespace tarsel {

namespace {

// The leading decimal integer of text, as the standard integer conversion
// reads it; false when there are no digits or it does not fit an int.
bool ReadPort(const std::string& text, int& value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t digits = i;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (i == digits) return false;
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX || signedValue < INT_MIN) return false;
    value = static_cast<int>(signedValue);
    return true;
}

}  // namespace

bool ParseUrl(const std::string& url, UrlParts& parts) {
    if (url.size() < 8) return false;
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return false;
    const std::string scheme = url.substr(0, schemeEnd);
    if (scheme == "https") {
        parts.secure = true;
        parts.port = 443;
    } else if (scheme == "http") {
        parts.secure = false;
        parts.port = 80;
    } else {
        return false;
    }
    const size_t hostStart = schemeEnd + 3;
    size_t slash = std::string::npos;
    if (hostStart < url.size()) slash = url.find('/', hostStart);
    const size_t hostEnd = slash == std::string::npos ? url.size() : slash;
    const std::string hostPart = url.substr(hostStart, hostEnd - hostStart);
    const size_t colon = hostPart.find(':');
    std::string host = hostPart;
    if (colon != std::string::npos) {
        host = hostPart.substr(0, colon);
        int port = 0;
        if (!ReadPort(hostPart.substr(colon + 1), port)) return false;
        parts.port = static_cast<uint16_t>(static_cast<unsigned int>(port) & 0xFFFFu);
    }
    parts.path = slash == std::string::npos ? "/" : url.substr(slash);
    parts.host = host;
    return !parts.host.empty();
}

}  // namespace tarsel
