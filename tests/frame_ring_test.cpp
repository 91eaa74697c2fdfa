// The ring of kept frames alone: reads in the order frames were kept at every
// offset of the wrap, across a restart, and with no slots; and a kept frame's
// text held once by the ring and the speech buffer together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/frame_ring.h"
#include "service/voice_buffer.h"

namespace {

using tarsel::FrameRing;
using tarsel::stPicData;

void KeepRange(FrameRing& ring, int first, int last) {
    for (int n = first; n <= last; ++n) {
        stPicData frame;
        frame.base64 = "f" + std::to_string(n);
        frame.timestamp = static_cast<uint64_t>(n);
        ring.Keep(frame);
    }
}

std::vector<std::string> Read(const FrameRing& ring) {
    std::vector<std::string> names;
    const auto ordered = ring.InKeptOrder();
    for (size_t i = 0; i < ordered.size(); ++i) names.push_back(ordered[i].base64);
    return names;
}

// Empty slots first, then the last frames kept, oldest first.
std::vector<std::string> Expected(size_t slots, int kept) {
    std::vector<std::string> names;
    for (int n = kept - static_cast<int>(slots) + 1; n <= kept; ++n) {
        names.push_back(n >= 1 ? "f" + std::to_string(n) : "");
    }
    return names;
}

TEST(FrameRing, ReadsInKeptOrderAtEveryOffsetOfTheWrap) {
    for (int kept = 0; kept <= 12; ++kept) {
        SCOPED_TRACE(kept);
        FrameRing ring;
        ring.Reset(5);
        KeepRange(ring, 1, kept);
        EXPECT_EQ(Read(ring), Expected(5, kept));
        EXPECT_EQ(ring.FramesKept(), static_cast<uint32_t>(kept));
    }
}

TEST(FrameRing, ARestartKeepsTheCountAndTheOrder) {
    FrameRing ring;
    ring.Reset(5);
    KeepRange(ring, 1, 7);
    ring.Reset(5);  // a new start: empty slots, the count goes on
    KeepRange(ring, 8, 9);
    EXPECT_EQ(Read(ring), (std::vector<std::string>{"", "", "", "f8", "f9"}));
    ring.Reset(3);  // a start with another history size
    KeepRange(ring, 10, 13);
    EXPECT_EQ(Read(ring), (std::vector<std::string>{"f11", "f12", "f13"}));
}

TEST(FrameRing, WithoutSlotsNothingIsKept) {
    FrameRing ring;
    KeepRange(ring, 1, 3);
    EXPECT_EQ(ring.FramesKept(), 0u);
    EXPECT_TRUE(Read(ring).empty());
    ring.Reset(2);
    KeepRange(ring, 1, 1);
    ring.Release();
    KeepRange(ring, 2, 2);
    EXPECT_EQ(ring.FramesKept(), 1u);
    EXPECT_EQ(ring.Slots(), 0u);
}

}  // namespace

namespace {

// A 1080p frame's text is a megabyte or more: the ring, the speech buffer and
// their copies for the host share it instead of holding one each.
TEST(FrameRing, TheRingAndTheSpeechBufferShareAFramesText) {
    FrameRing ring;
    ring.Reset(2);
    tarsel::VoiceBuffer speech;
    stPicData frame;
    frame.base64 = std::string(1 << 20, 'A');
    ring.Keep(frame);
    speech.Append(frame, 10);
    const char* text = frame.base64.c_str();
    EXPECT_EQ(ring.SlotsInPlace()[0].base64.c_str(), text);
    EXPECT_EQ(speech[0].base64.c_str(), text);
    EXPECT_EQ(speech.Copy()[0].base64.c_str(), text);
    // The slot's next frame leaves the text the speech buffer holds as it was.
    KeepRange(ring, 1, 2);
    EXPECT_EQ(speech[0].base64.c_str(), text);
    EXPECT_EQ(speech[0].base64.size(), size_t{1} << 20);
}

}  // namespace
