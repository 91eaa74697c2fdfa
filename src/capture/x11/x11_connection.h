// The process's XCB connection. XCB is thread-safe, so one connection serves
// every thread; it is shared by pointer so that replacing a lost connection
// never frees one another thread is still using.
#ifndef TARSEL_CAPTURE_X11_X11_CONNECTION_H
#define TARSEL_CAPTURE_X11_X11_CONNECTION_H

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "image/pixel_rows.h"

namespace tarsel {
namespace x11 {

class X11Connection {
public:
    // Connects to $DISPLAY; null when there is no display or it refuses us.
    static std::shared_ptr<X11Connection> Open(uint64_t generation);
    ~X11Connection();

    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* Get() const { return m_connection; }
    bool IsLost() const { return xcb_connection_has_error(m_connection) != 0; }
    int ErrorCode() const { return xcb_connection_has_error(m_connection); }
    uint64_t Generation() const { return m_generation; }

    xcb_window_t Root() const { return m_root; }
    uint8_t RootDepth() const { return m_rootDepth; }
    xcb_atom_t ActiveWindowAtom() const { return m_activeWindowAtom; }
    xcb_atom_t WmStateAtom() const { return m_wmStateAtom; }
    bool HasShm() const { return m_hasShm; }
    // The Composite extension, version 0.2 or newer: window pixmaps can be named.
    bool HasComposite() const { return m_hasComposite; }
    // An Xwayland server: its root window has no pixels of the windows on it.
    bool IsXwayland() const { return m_isXwayland; }
    // How a Z-pixmap image of this depth and visual is laid out, when this
    // code can read it: a TrueColor visual of 16 or 32 bits per pixel, least
    // significant byte first. rowBytes is the stride of a row of width pixels.
    bool PixelLayoutOf(uint8_t depth, xcb_visualid_t visual, PackedPixelLayout& layout) const;
    size_t RowBytes(uint8_t depth, int32_t width) const;

    // True the first time it is called with a given method on this
    // connection: each capture method is logged once per connection.
    enum class Notice { kRootCopy, kWindowPixmap, kCount };
    bool FirstNotice(Notice notice) { return !m_notices[static_cast<int>(notice)].exchange(true); }

    // Only Open() makes connections; the key keeps the constructor usable by
    // std::make_shared alone.
    class Key {
        friend class X11Connection;
        Key() = default;
    };
    X11Connection(Key, xcb_connection_t* connection, uint64_t generation, int screenNumber);

private:
    xcb_connection_t* m_connection;
    uint64_t m_generation;
    xcb_window_t m_root = XCB_NONE;
    xcb_atom_t m_activeWindowAtom = XCB_NONE;
    xcb_atom_t m_wmStateAtom = XCB_NONE;
    bool m_hasShm = false;
    bool m_hasComposite = false;
    bool m_isXwayland = false;
    uint8_t m_rootDepth = 0;
    std::atomic<bool> m_notices[static_cast<int>(Notice::kCount)] = {};
};

// The live connection, reconnecting when the current one is lost or missing.
std::shared_ptr<X11Connection> LiveConnection();

// The connection of a session if it is still the live one, else null: ids
// found on a lost connection may name another program's windows on a new one.
std::shared_ptr<X11Connection> SessionConnection(uint64_t generation);

}  // namespace x11
}  // namespace tarsel

#endif  // TARSEL_CAPTURE_X11_X11_CONNECTION_H
