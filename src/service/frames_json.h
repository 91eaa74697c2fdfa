// Frame-batch JSON: a compact array of {"base64","classId","timestamp"}
// objects followed by one line feed, exactly as JsonCpp's FastWriter writes it.
#ifndef TARSEL_SERVICE_FRAMES_JSON_H
#define TARSEL_SERVICE_FRAMES_JSON_H

#include <cstddef>
#include <string>
#include <vector>

#include "service/pic_data.h"

namespace tarsel {

// Appends one record's object, without the separating comma. False (and
// nothing appended) when its text would need escaping, which base64 never does.
bool AppendFrameJson(const stPicData& frame, std::string& out);
// The bytes AppendFrameJson would append.
size_t FrameJsonSize(const stPicData& frame);

// The batch of records[indices[0]], records[indices[1]], ... written straight
// from the records in one pass; JsonCpp's writer is the fallback for text
// that needs escaping.
template <typename Records>
std::string FramesToJson(const Records& records, const std::vector<size_t>& indices);

std::string FramesToJson(const std::vector<stPicData>& frames);

// JsonCpp's own writing of the batch: the reference the fast path matches.
std::string FramesToJsonWithJsonCpp(const std::vector<stPicData>& frames);

template <typename Records>
std::string FramesToJson(const Records& records, const std::vector<size_t>& indices) {
    size_t size = 3;  // "[", "]" and the line feed
    for (size_t i : indices) size += FrameJsonSize(records[i]) + 1;
    std::string out;
    out.reserve(size);
    out += '[';
    for (size_t n = 0; n < indices.size(); ++n) {
        if (n > 0) out += ',';
        if (!AppendFrameJson(records[indices[n]], out)) {
            std::vector<stPicData> copies;
            for (size_t i : indices) copies.push_back(records[i]);
            return FramesToJsonWithJsonCpp(copies);
        }
    }
    out += "]\n";
    return out;
}

}  // namespace tarsel

#endif  // TARSEL_SERVICE_FRAMES_JSON_H
