#include "service/frames_json.h"

#include <json/json.h>

#include <numeric>

namespace tarsel {

namespace {

// Text JsonCpp writes between the quotes unchanged: printable ASCII but the
// quote and the backslash.
bool IsPlain(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') return false;
    }
    return true;
}

size_t DecimalDigits(uint64_t value) {
    size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

void AppendDecimal(uint64_t value, std::string& out) {
    char digits[20];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out += digits[--n];
}

constexpr char kBase64Key[] = "{\"base64\":\"";
constexpr char kClassKey[] = "\",\"classId\":";
constexpr char kTimeKey[] = ",\"timestamp\":";

}  // namespace

size_t FrameJsonSize(const stPicData& frame) {
    return sizeof kBase64Key - 1 + frame.base64.size() + sizeof kClassKey - 1 +
           DecimalDigits(frame.classId) + sizeof kTimeKey - 1 + DecimalDigits(frame.timestamp) + 1;
}

bool AppendFrameJson(const stPicData& frame, std::string& out) {
    if (!IsPlain(frame.base64)) return false;
    out += kBase64Key;
    out += frame.base64;
    out += kClassKey;
    AppendDecimal(frame.classId, out);
    out += kTimeKey;
    AppendDecimal(frame.timestamp, out);
    out += '}';
    return true;
}

std::string FramesToJson(const std::vector<stPicData>& frames) {
    std::vector<size_t> indices(frames.size());
    std::iota(indices.begin(), indices.end(), size_t{0});
    return FramesToJson(frames, indices);
}

std::string FramesToJsonWithJsonCpp(const std::vector<stPicData>& frames) {
    // A default Json::Value would write "null" for no frames.
    Json::Value array(Json::arrayValue);
    for (const stPicData& frame : frames) {
        Json::Value item(Json::objectValue);
        item["base64"] = frame.base64.str();
        item["classId"] = Json::Value(static_cast<Json::UInt>(frame.classId));
        // An integer, not a double: a double would print with a fraction.
        item["timestamp"] = Json::Value(static_cast<Json::UInt64>(frame.timestamp));
        array.append(std::move(item));
    }
    Json::FastWriter writer;
    return writer.write(array);
}

}  // namespace tarsel
