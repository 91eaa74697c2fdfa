// Text from the network in log lines: a line feed or an escape sequence in a
// server's answer must not forge a console line or reach the host's log
// callback as a control character.
#ifndef TARSEL_LOG_SAFE_TEXT_H
#define TARSEL_LOG_SAFE_TEXT_H

#include <string>

namespace tarsel {

// The text with bytes below 0x20, 0x7F and every byte of an invalid UTF-8
// sequence written as \xNN (upper-case hexadecimal); valid UTF-8 stays.
std::string EscapeForLog(const std::string& text);

}  // namespace tarsel

#endif  // TARSEL_LOG_SAFE_TEXT_H
