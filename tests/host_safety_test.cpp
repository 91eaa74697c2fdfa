// Bounds on what the network and a long session can do to the host: the
// speech buffer's limits, the pending JSON written straight from the records,
// and remote text made safe for log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/safe_text.h"
#include "service/frames_json.h"
#include "service/voice_buffer.h"

namespace {

using tarsel::stPicData;
using tarsel::VoiceBuffer;

stPicData Frame(int n, size_t textBytes) {
    stPicData frame;
    frame.base64 = std::string(textBytes, static_cast<char>('A' + n % 26));
    frame.classId = static_cast<uint32_t>(n);
    frame.timestamp = 1000 + static_cast<uint64_t>(n);
    return frame;
}

std::vector<uint32_t> Ids(const VoiceBuffer& buffer) {
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < buffer.size(); ++i) ids.push_back(buffer[i].classId);
    return ids;
}

TEST(VoiceBufferBound, OldestRecordsGoFirstAndTheNewestAlwaysStays) {
    struct Case {
        const char* name;
        size_t textLimit;
        size_t maxRecords;
        std::vector<size_t> sizes;  // text bytes of frames 0, 1, 2, ...
        std::vector<uint32_t> kept;
        // clang-format off
    } cases[] = {
        {"within both bounds", 100, 10, {10, 10, 10}, {0, 1, 2}},
        {"record bound", 1000, 3, {1, 1, 1, 1, 1}, {2, 3, 4}},
        {"text bound", 25, 100, {10, 10, 10, 10}, {2, 3}},
        {"a frame larger than the text bound alone", 25, 100, {10, 10, 40}, {2}},
        {"the frame after it", 25, 100, {40, 10}, {1}},
        {"one record", 1000, 1, {5, 6, 7}, {2}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceBuffer buffer(c.textLimit);
        for (size_t n = 0; n < c.sizes.size(); ++n)
            buffer.Append(Frame(static_cast<int>(n), c.sizes[n]), c.maxRecords);
        EXPECT_EQ(Ids(buffer), c.kept);
        size_t bytes = 0;
        for (size_t i = 0; i < buffer.size(); ++i) bytes += buffer[i].base64.size();
        EXPECT_EQ(buffer.TextBytes(), bytes);
    }
    // The service's bounds at its defaults: a full ring plus 32 frames, 64 MiB.
    EXPECT_EQ(VoiceBuffer::RecordLimit(15), 47u);
    EXPECT_EQ(VoiceBuffer::kDefaultTextLimit, size_t{64} << 20);
}

TEST(PendingJson, WrittenFromTheRecordsExactlyAsJsonCppWritesIt) {
    std::vector<std::vector<stPicData>> batches = {{}, {Frame(1, 8)}};
    std::vector<stPicData> many;
    for (int n = 0; n < 7; ++n)
        many.push_back(Frame(n, static_cast<size_t>(n)));  // an empty text too
    many[3].classId = 4294967295u;
    many[4].timestamp = 18446744073709551615ull;
    many[5].base64 = "iVBORw0KGgo+/=";
    batches.push_back(many);
    // Text that needs escaping takes JsonCpp's path, with the same result.
    stPicData odd = Frame(2, 3);
    odd.base64 = "a\"b\\c\n\x01\xc3\xa9";
    batches.push_back({Frame(1, 4), odd});
    for (const auto& batch : batches) {
        EXPECT_EQ(tarsel::FramesToJson(batch), tarsel::FramesToJsonWithJsonCpp(batch));
    }
    // A chosen subset of a buffer, in the order given.
    VoiceBuffer buffer;
    for (const stPicData& frame : many) buffer.Append(frame, 100);
    EXPECT_EQ(tarsel::FramesToJson(buffer, {1, 4, 6}),
              tarsel::FramesToJsonWithJsonCpp({many[1], many[4], many[6]}));
}

TEST(LogText, ControlBytesAndInvalidUtf8AreEscaped) {
    struct Case {
        std::string in;
        std::string out;
        // clang-format off
    } cases[] = {
        {"720p", "720p"},
        {"1080p 分辨率", "1080p 分辨率"},
        {"a\nb", "a\\x0Ab"},
        {"x\r\n[12:00:00.000][ERROR] forged", "x\\x0D\\x0A[12:00:00.000][ERROR] forged"},
        {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\xff\xfe" "720p", "\\xFF\\xFE720p"},
        {"\xc3", "\\xC3"},                  // cut short
        {"\xc0\xaf", "\\xC0\\xAF"},         // overlong
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
        {"\xf0\x9f\x8e\xae", "\xf0\x9f\x8e\xae"},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(tarsel::EscapeForLog(c.in), c.out) << c.out;
}

}  // namespace
