// Paths as the tools hold them: UTF-8 text on every system. A narrow path
// given to the C or C++ library on Windows is read in the ANSI code page, so
// every file is opened through a std::filesystem::path made from the UTF-8
// text (wide on Windows), and paths read back are turned into UTF-8 again.
#ifndef TARSEL_TOOLS_UTF8_PATH_H
#define TARSEL_TOOLS_UTF8_PATH_H

#include <filesystem>
#include <string>

namespace tarsel_tools {

inline std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::u8path(utf8);
}

inline std::string Utf8Of(const std::filesystem::path& path) {
    return path.u8string();
}

}  // namespace tarsel_tools

#endif  // TARSEL_TOOLS_UTF8_PATH_H
