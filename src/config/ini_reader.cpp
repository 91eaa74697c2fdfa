/*
 * Reads one integer from INI-style text. ReadIniInt loads a file whole and hands its text to
 * ParseIniInt. ParseIniInt scans line by line for the first section whose name matches without
 * regard to ASCII case, then for the first matching key in it, and parses the value's leading
 * integer. Blank lines and lines starting with ';' are skipped. A missing file, section or key
 * gives the default.
 */
#include "config/ini_reader.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace tarsel {

namespace {

std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The leading decimal integer with an optional sign; wraps like an unsigned
// 32-bit accumulation, as the profile functions do.
bool LeadingInt(const std::string& value, int& out) {
    size_t i = 0;
    bool negative = false;
    // A lone sign with no digits after it still fails below.
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
    uint32_t number = 0;
    bool digits = false;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        // Wraps modulo 2^32, so "4294967297" accumulates to 1.
        number = number * 10u + static_cast<uint32_t>(value[i] - '0');
        digits = true;
    }
    if (!digits) return false;
    out = static_cast<int>(negative ? 0u - number : number);
    return true;
}

}  // namespace

int ParseIniInt(const std::string& text, const std::string& section, const std::string& key,
                int defaultValue) {
    std::istringstream lines(text);
    bool inSection = false;
    for (std::string raw; std::getline(lines, raw);) {
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header without ']' takes the rest of the line as its name.
            const std::string name =
                Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            // The first section of that name is the one read.
            if (inSection) return defaultValue;
            inSection = SameName(name, section);
            continue;
        }
        if (!inSection) continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos || !SameName(Trim(line.substr(0, equals)), key)) continue;
        int value = defaultValue;
        // A matching key whose value has no leading digits, such as "abc", yields 0, not the
        // default.
        return LeadingInt(Trim(line.substr(equals + 1)), value) ? value : 0;
    }
    return defaultValue;
}

int ReadIniInt(const std::string& path, const std::string& section, const std::string& key,
               int defaultValue) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields the default.
    if (!in) return defaultValue;
    std::ostringstream text;
    text << in.rdbuf();
    return ParseIniInt(text.str(), section, key, defaultValue);
}

}  // namespace tarsel
