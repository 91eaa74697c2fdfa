"""A screenshot of a real window through the tarsel package as installed (the
wheel, in a virtual environment): Xvfb started here, a 320x240 window drawn
through XCB (ctypes, no other package), one screenshot by the library; the
JPEG must have the window's size. Run by scripts/check-release in a fresh
Debian root with Xvfb and the wheel's runtime libraries, never libtarsel1.

usage: python wheel_screenshot.py XVFB OUT.jpg"""
import ctypes
import os
import subprocess
import sys

import tarsel

WIDTH, HEIGHT = 320, 240


class Cookie(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint)]


class ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("rem", ctypes.c_int), ("index", ctypes.c_int)]


def xcb():
    lib = ctypes.CDLL("libxcb.so.1")
    for name, restype, argtypes in [
            ("xcb_connect", ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_void_p]),
            ("xcb_connection_has_error", ctypes.c_int, [ctypes.c_void_p]),
            ("xcb_get_setup", ctypes.c_void_p, [ctypes.c_void_p]),
            ("xcb_setup_roots_iterator", ScreenIterator, [ctypes.c_void_p]),
            ("xcb_generate_id", ctypes.c_uint32, [ctypes.c_void_p]),
            ("xcb_create_window", Cookie, [
                ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32,
                ctypes.c_int16, ctypes.c_int16, ctypes.c_uint16, ctypes.c_uint16,
                ctypes.c_uint16, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_uint32,
                ctypes.c_void_p]),
            ("xcb_map_window", Cookie, [ctypes.c_void_p, ctypes.c_uint32]),
            ("xcb_set_input_focus", Cookie, [
                ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32]),
            ("xcb_get_input_focus", Cookie, [ctypes.c_void_p]),
            ("xcb_get_input_focus_reply", ctypes.c_void_p, [
                ctypes.c_void_p, Cookie, ctypes.c_void_p])]:
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def window():
    """A mapped override-redirect window with the input focus, its id."""
    x = xcb()
    connection = x.xcb_connect(None, None)
    if x.xcb_connection_has_error(connection):
        raise SystemExit("wheel-screenshot: no connection to %s" % os.environ["DISPLAY"])
    screen = x.xcb_setup_roots_iterator(x.xcb_get_setup(connection)).data
    # xcb_screen_t: root at 0, root_visual at 32.
    root = ctypes.c_uint32.from_address(screen).value
    visual = ctypes.c_uint32.from_address(screen + 32).value
    wid = x.xcb_generate_id(connection)
    values = (ctypes.c_uint32 * 2)(0xD02020, 1)  # back pixel, override redirect
    x.xcb_create_window(connection, 0, wid, root, 40, 30, WIDTH, HEIGHT, 0, 1, visual,
                        2 | 512, values)
    x.xcb_map_window(connection, wid)
    x.xcb_set_input_focus(connection, 2, wid, 0)
    # A round trip: the server has done all of the above when it answers.
    ctypes.CDLL(None).free(ctypes.c_void_p(x.xcb_get_input_focus_reply(
        connection, x.xcb_get_input_focus(connection), None)))
    return wid, connection


def jpeg_size(data):
    """(width, height) from the JPEG's start-of-frame marker."""
    at = 2
    while at + 9 < len(data):
        if data[at] != 0xFF:
            break
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return (int.from_bytes(data[at + 7:at + 9], "big"),
                    int.from_bytes(data[at + 5:at + 7], "big"))
        at += 2 + length
    return None


def main():
    xvfb, out = sys.argv[1:]
    read, write = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write), "-screen", "0", "640x480x24",
                               "-nolisten", "tcp"], pass_fds=[write],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    try:
        with os.fdopen(read) as display:
            number = display.readline().strip()
        if not number:
            raise SystemExit("wheel-screenshot: Xvfb did not start")
        os.environ["DISPLAY"] = ":" + number
        wid, _connection = window()
        with tarsel.Service(wid) as service:
            jpeg = service.screenshot()
    finally:
        server.terminate()
        server.wait()
    with open(out, "wb") as file:
        file.write(jpeg)
    size = jpeg_size(jpeg)
    if not jpeg.startswith(b"\xff\xd8\xff") or size != (WIDTH, HEIGHT):
        raise SystemExit("wheel-screenshot: a picture of %s, not %dx%d" % (size, WIDTH, HEIGHT))
    print("wheel-screenshot: ok %dx%d JPEG of window 0x%x, %d bytes, library %s"
          % (WIDTH, HEIGHT, wid, len(jpeg), tarsel.library_path()))


if __name__ == "__main__":
    main()
