// The frames collected around the user's speech. Bounded: a speech whose end
// never comes, or a huge count of frames to collect after it, keeps only the
// newest frames instead of taking the host's memory.
#ifndef TARSEL_SERVICE_VOICE_BUFFER_H
#define TARSEL_SERVICE_VOICE_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "service/pic_data.h"

namespace tarsel {

class VoiceBuffer {
public:
    // Records kept beyond the history size: a full snapshot of the ring plus
    // this many frames kept after it.
    static constexpr size_t kRecordsBeyondHistory = 32;
    // Frame text kept at most, whatever the count.
    static constexpr size_t kDefaultTextLimit = size_t{64} << 20;

    explicit VoiceBuffer(size_t textLimit = kDefaultTextLimit) : m_textLimit(textLimit) {}

    // The most records the buffer keeps for a ring of historySize slots.
    static size_t RecordLimit(int32_t historySize);

    void Clear();
    // Adds a copy of the record; the oldest records go first while more than
    // maxRecords or more text than the limit would be kept. The newest record
    // always stays.
    void Append(const stPicData& frame, size_t maxRecords);

    size_t size() const { return m_records.size(); }
    const stPicData& operator[](size_t i) const { return m_records[i]; }
    size_t TextBytes() const { return m_textBytes; }
    std::vector<stPicData> Copy() const { return {m_records.begin(), m_records.end()}; }

private:
    void DropOldest();

    std::deque<stPicData> m_records;
    size_t m_textBytes = 0;
    size_t m_textLimit;
};

}  // namespace tarsel

#endif  // TARSEL_SERVICE_VOICE_BUFFER_H
