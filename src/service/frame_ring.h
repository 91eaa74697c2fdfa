// The ring of kept frames: one slot per frame of history, written in turn.
// The count of frames kept goes on across restarts of the ring, so reads go
// by the order frames were kept, not by slot. Single-threaded: the service
// holds its history lock around every use.
#ifndef TARSEL_SERVICE_FRAME_RING_H
#define TARSEL_SERVICE_FRAME_RING_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "service/keep_last.h"
#include "service/pic_data.h"

namespace tarsel {

class FrameRing {
public:
    // Empty slots, as many as given; the count of frames kept stays.
    void Reset(size_t slots) { m_slots.assign(slots, stPicData()); }
    // No slots: frames kept meanwhile are dropped.
    void Release() { m_slots.clear(); }

    // Overwrites the oldest slot; the text is shared, not copied.
    void Keep(const stPicData& frame) {
        if (m_slots.empty()) return;
        m_slots[static_cast<uint64_t>(m_kept) % m_slots.size()] = frame;
        ++m_kept;
    }

    size_t Slots() const { return m_slots.size(); }
    uint32_t FramesKept() const { return m_kept; }
    RingInKeptOrder InKeptOrder() const { return RingInKeptOrder(m_slots, m_kept); }
    // The slots as they lie.
    const std::vector<stPicData>& SlotsInPlace() const { return m_slots; }

private:
    std::vector<stPicData> m_slots;
    uint32_t m_kept = 0;
};

}  // namespace tarsel

#endif  // TARSEL_SERVICE_FRAME_RING_H
