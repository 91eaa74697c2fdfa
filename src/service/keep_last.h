// The window rule shared by the boss forward batch and the pending frames, and
// the ring read in the order its frames were kept.
#ifndef TARSEL_SERVICE_KEEP_LAST_H
#define TARSEL_SERVICE_KEEP_LAST_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "service/pic_data.h"

namespace tarsel {

// The ring's slots oldest first: the next push overwrites the oldest slot, so
// the kept order starts there and wraps round. Slot order and kept order
// agree only until the ring wraps (or after a restart of the ring at a count
// that is not a multiple of its size).
class RingInKeptOrder {
public:
    RingInKeptOrder(const std::vector<stPicData>& ring, uint32_t framesWritten)
        : m_ring(ring),
          m_first(ring.empty()
                      ? 0
                      : static_cast<size_t>(static_cast<uint64_t>(framesWritten) % ring.size())) {}
    size_t size() const { return m_ring.size(); }
    // i = 0 is the oldest slot, size() - 1 the newest.
    const stPicData& operator[](size_t i) const {
        const size_t slot = m_first + i;
        return m_ring[slot < m_ring.size() ? slot : slot - m_ring.size()];
    }

private:
    const std::vector<stPicData>& m_ring;
    size_t m_first;
};

// Indices of the last `limit` records with non-empty text, in their order.
// The count is compared as unsigned against the sign-extended limit, so a
// negative limit keeps them all.
template <typename Records>
std::vector<size_t> LastNonEmptyIndices(const Records& records, int32_t limit) {
    const uint64_t bound = static_cast<uint64_t>(static_cast<int64_t>(limit));
    std::vector<size_t> kept;
    for (size_t i = records.size(); i > 0 && kept.size() < bound; --i) {
        if (!records[i - 1].base64.empty()) kept.push_back(i - 1);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

// Copies of those records. Only the records kept are copied.
template <typename Records>
std::vector<stPicData> LastNonEmpty(const Records& records, int32_t limit) {
    std::vector<stPicData> out;
    for (size_t i : LastNonEmptyIndices(records, limit)) out.push_back(records[i]);
    return out;
}

}  // namespace tarsel

#endif  // TARSEL_SERVICE_KEEP_LAST_H
