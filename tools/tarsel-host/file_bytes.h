// Whole files as bytes, for every command of tarsel-host.
#ifndef TARSEL_HOST_FILE_BYTES_H
#define TARSEL_HOST_FILE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarsel_host {

// False when the file cannot be written whole.
bool WriteBytes(const std::string& path, const void* data, size_t size);
bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace tarsel_host

#endif  // TARSEL_HOST_FILE_BYTES_H
