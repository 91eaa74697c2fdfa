#include "capture/x11/x11_shm_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "capture/x11/xcb_handles.h"
#include "util/posix/sigpipe_guard.h"

namespace tarsel {
namespace x11 {

ShmSegment::ShmSegment(std::shared_ptr<X11Connection> x, size_t size) : m_x(std::move(x)) {
    ScopedSigpipeGuard guard;
    m_size = size;
    m_id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (m_id < 0) return;
    void* address = shmat(m_id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(m_id, IPC_RMID, nullptr);
        return;
    }
    m_address = static_cast<uint8_t*>(address);
    xcb_connection_t* c = m_x->Get();
    m_segment = xcb_generate_id(c);
    XcbError error = CheckRequest(c, xcb_shm_attach_checked(c, m_segment, m_id, 0));
    m_serverAttached = error == nullptr && !m_x->IsLost();
    shmctl(m_id, IPC_RMID, nullptr);
}

ShmSegment::~ShmSegment() {
    ScopedSigpipeGuard guard;
    if (m_serverAttached) {
        xcb_shm_detach(m_x->Get(), m_segment);
        xcb_flush(m_x->Get());
    }
    if (m_address != nullptr) shmdt(m_address);
}

}  // namespace x11
}  // namespace tarsel
