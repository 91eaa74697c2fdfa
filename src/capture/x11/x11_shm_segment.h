// A shared-memory segment attached on both sides, which the server copies a
// drawable's pixels into: no reply of the picture's size through the socket.
#ifndef TARSEL_CAPTURE_X11_X11_SHM_SEGMENT_H
#define TARSEL_CAPTURE_X11_X11_SHM_SEGMENT_H

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture/x11/x11_connection.h"

namespace tarsel {
namespace x11 {

// Marked for removal as soon as both sides have attached, so nothing outlives
// a crash of either.
class ShmSegment {
public:
    ShmSegment(std::shared_ptr<X11Connection> x, size_t size);
    ~ShmSegment();

    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    bool IsAttached() const { return m_serverAttached; }
    size_t Size() const { return m_size; }
    xcb_shm_seg_t Segment() const { return m_segment; }
    const uint8_t* Data() const { return m_address; }

private:
    std::shared_ptr<X11Connection> m_x;
    size_t m_size = 0;
    int m_id = -1;
    uint8_t* m_address = nullptr;
    xcb_shm_seg_t m_segment = 0;
    bool m_serverAttached = false;
};

}  // namespace x11
}  // namespace tarsel

#endif  // TARSEL_CAPTURE_X11_X11_SHM_SEGMENT_H
