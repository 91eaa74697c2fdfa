#include "service/voice_buffer.h"

#include <algorithm>

namespace tarsel {

size_t VoiceBuffer::RecordLimit(int32_t historySize) {
    return static_cast<size_t>(std::max<int32_t>(historySize, 0)) + kRecordsBeyondHistory;
}

void VoiceBuffer::Clear() {
    m_records.clear();
    m_textBytes = 0;
}

void VoiceBuffer::Append(const stPicData& frame, size_t maxRecords) {
    // Room first, so the buffer never holds more than its bound, even briefly.
    while (!m_records.empty() &&
           (m_records.size() + 1 > maxRecords || m_textBytes + frame.base64.size() > m_textLimit)) {
        DropOldest();
    }
    m_records.push_back(frame);
    m_textBytes += frame.base64.size();
}

void VoiceBuffer::DropOldest() {
    m_textBytes -= m_records.front().base64.size();
    m_records.pop_front();
}

}  // namespace tarsel
