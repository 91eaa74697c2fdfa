/*
 * Keeps one XCB connection for the whole process behind a mutex and replaces it once it has an
 * error, numbering each one with a generation. LiveConnection returns the current connection,
 * opening the next generation when there is none or the old one is lost. SessionConnection returns
 * it only while that generation is still the live one, so window ids bound before a reconnect stop
 * matching. The constructor reads the root, its depth, two atoms and whether MIT-SHM, Composite
 * 0.2+ and an Xwayland server are present, so later calls only read fields.
 */
#include "capture/x11/x11_connection.h"

#include <xcb/composite.h>
#include <xcb/shm.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "capture/x11/xcb_handles.h"
#include "capture/x11/xcb_visuals.h"
#include "capture/x11/xwayland_probe.h"
#include "log/logger.h"
#include "log/texts.h"
#include "util/posix/sigpipe_guard.h"
#include "util/mutex.h"
#include "util/no_destructor.h"

namespace tarsel {
namespace x11 {

namespace {

// nextGeneration starts at 1 and grows by one on every open attempt, failed ones included, so no
// generation repeats and a session of 0 never matches a connection here.
struct ConnectionState {
    Mutex mutex;
    std::shared_ptr<X11Connection> current GUARDED_BY(mutex);
    uint64_t nextGeneration GUARDED_BY(mutex) = 1;
};

ConnectionState& State() {
    static NoDestructor<ConnectionState> state;
    return *state;
}

// only_if_exists is 0, so the server creates the atom if it has none; a missing reply, as on a
// lost connection, gives XCB_NONE.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    auto reply = WaitReply<xcb_intern_atom_reply_t>(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        xcb_intern_atom_reply);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_NONE);
}

// Counts screenNumber down while walking the setup's screens; a number past the last screen, or a
// negative one, runs out of screens and gives null. E.g. number 2 with two screens ends when rem
// reaches 0.
xcb_screen_t* ScreenOf(xcb_connection_t* connection, int screenNumber) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (; it.rem > 0; --screenNumber, xcb_screen_next(&it)) {
        if (screenNumber == 0) return it.data;
    }
    return nullptr;
}

// A Wayland session without Xwayland has no X display to capture from: said
// once per process, the first time a connection cannot be made.
void WarnIfWaylandOnly() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Warns only when DISPLAY is unset or empty while WAYLAND_DISPLAY is set and non-empty.
    if ((display != nullptr && *display != '\0') || wayland == nullptr || *wayland == '\0') return;
    static std::atomic<bool> said{false};
    // exchange lets exactly one caller through even when several threads fail to connect at once.
    if (said.exchange(true)) return;
    Log(WARN, texts::CaptureUnavailable(texts::kWaylandWithoutX));
}

}  // namespace

Mutex& ReplyWaitMutex() {
    static NoDestructor<Mutex> mutex;
    return *mutex;
}

std::shared_ptr<X11Connection> X11Connection::Open(uint64_t generation) {
    ScopedSigpipeGuard guard;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even when it fails, so that object is disconnected
    // here before null is returned.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto result = std::make_shared<X11Connection>(Key(), connection, generation, screenNumber);
    // A screen number that names no screen leaves m_root at XCB_NONE. A connection that broke
    // during the constructor's requests is dropped too, and the destructor disconnects it.
    if (result->m_root == XCB_NONE || result->IsLost()) return nullptr;
    return result;
}

X11Connection::X11Connection(Key, xcb_connection_t* connection, uint64_t generation,
                             int screenNumber)
    : m_connection(connection), m_generation(generation) {
    xcb_screen_t* screen = ScreenOf(connection, screenNumber);
    if (screen == nullptr) return;
    m_root = screen->root;
    m_rootDepth = screen->root_depth;
    m_activeWindowAtom = InternAtom(connection, "_NET_ACTIVE_WINDOW");
    m_wmStateAtom = InternAtom(connection, "WM_STATE");
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (shm != nullptr && shm->present) {
        auto version = WaitReply<xcb_shm_query_version_reply_t>(
            connection, xcb_shm_query_version(connection), xcb_shm_query_version_reply);
        m_hasShm = version != nullptr;
    }
    const xcb_query_extension_reply_t* composite =
        xcb_get_extension_data(connection, &xcb_composite_id);
    if (composite != nullptr && composite->present) {
        // The version must be asked before any other request of the extension.
        auto version = WaitReply<xcb_composite_query_version_reply_t>(
            connection, xcb_composite_query_version(connection, 0, 4),
            xcb_composite_query_version_reply);
        // Window pixmaps need Composite 0.2, so any major version above 0, or 0.2 and later,
        // passes. Asking for 0.4 lets the server answer with the version it has.
        m_hasComposite =
            version != nullptr && (version->major_version > 0 || version->minor_version >= 2);
    }
    // No other thread has this connection yet: the probe waits unserialised.
    m_isXwayland = IsXwaylandServer(connection, m_root);
}

X11Connection::~X11Connection() {
    ScopedSigpipeGuard guard;
    xcb_disconnect(m_connection);
}

bool X11Connection::PixelLayoutOf(uint8_t depth, xcb_visualid_t visual,
                                  PackedPixelLayout& layout) const {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    // Images that are not least significant byte first are refused. The grab then reports the
    // depth as unreadable.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    const int bitsPerPixel = BitsPerPixelOf(setup, depth);
    if (bitsPerPixel != 16 && bitsPerPixel != 32) return false;
    uint32_t masks[3];
    if (!TrueColorMasks(FindVisual(setup, visual), masks)) return false;
    layout.bytesPerPixel = bitsPerPixel / 8;
    layout.redMask = masks[0];
    layout.greenMask = masks[1];
    layout.blueMask = masks[2];
    return layout.IsReadable();
}

// Bits per pixel and scanline pad come from the format entry for this depth, or 32 and 32 when
// none matches, and the row is rounded up to the pad. E.g. 16 bpp at width 3 is 48 bits, padded to
// 64, giving 8 bytes.
size_t X11Connection::RowBytes(uint8_t depth, int32_t width) const {
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    size_t bits = 32;
    size_t pad = 32;
    xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup);
    for (; format.rem > 0; xcb_format_next(&format)) {
        if (format.data->depth != depth) continue;
        bits = format.data->bits_per_pixel;
        pad = format.data->scanline_pad != 0 ? format.data->scanline_pad : 32;
    }
    const size_t rowBits = bits * static_cast<size_t>(width);
    return (rowBits + pad - 1) / pad * pad / 8;
}

// A new connection is opened under the lock, so concurrent callers share it. The lost one is moved
// out and destroyed only after the lock is released, and threads still holding it keep it alive.
std::shared_ptr<X11Connection> LiveConnection() {
    ConnectionState& state = State();
    std::shared_ptr<X11Connection> lost;  // released after the lock
    std::shared_ptr<X11Connection> live;
    {
        MutexLock lock(state.mutex);
        if (state.current && !state.current->IsLost()) return state.current;
        lost = std::move(state.current);
        state.current = X11Connection::Open(state.nextGeneration++);
        live = state.current;
    }
    // The warning is issued outside the lock.
    if (!live) WarnIfWaylandOnly();
    return live;
}

// Never reconnects: after a loss or a replacement the session's window ids are stale, so the
// answer is null.
std::shared_ptr<X11Connection> SessionConnection(uint64_t generation) {
    ConnectionState& state = State();
    MutexLock lock(state.mutex);
    if (!state.current || state.current->Generation() != generation || state.current->IsLost()) {
        return nullptr;
    }
    return state.current;
}

}  // namespace x11
}  // namespace tarsel
