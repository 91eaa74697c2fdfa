// UTF-8 and the UTF-16 of Windows' wide calls, for tarsel-host's Windows parts.
#ifndef TARSEL_HOST_WIN32_TEXT_H
#define TARSEL_HOST_WIN32_TEXT_H

#include <string>

namespace tarsel_host {

std::string Utf8(const std::wstring& text);
std::wstring Wide(const std::string& text);

}  // namespace tarsel_host

#endif  // TARSEL_HOST_WIN32_TEXT_H
