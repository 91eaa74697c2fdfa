/*
 * Reads and writes whole files as raw bytes, opening each UTF-8 path through PathOf.
 */
#include "file_bytes.h"

#include <fstream>
#include <iterator>

#include "utf8_path.h"

namespace tarsel_host {

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(tarsel_tools::PathOf(path), std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching end of file sets failbit, so only badbit marks a read error; an empty file gives
    // true and no bytes.
    return !in.bad();
}

bool WriteBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream out(tarsel_tools::PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A file that cannot be opened, or a short write, leaves the stream failed and gives false.
    return static_cast<bool>(out);
}

}  // namespace tarsel_host
