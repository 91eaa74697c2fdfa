"""The real parts the Python tests run against: their own Xvfb, a game window
drawn through XCB, the colour model, and the substitute configuration server
with the library's production URL pointed at it through its proxy.

ctest sets TARSEL_LIBRARY, TARSEL_TEST_MODEL, TARSEL_XVFB,
TARSEL_CONFIG_SERVER_TOOL and TARSEL_CONFIG_HOST_PRODUCTION."""
import ctypes
import json
import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

PACKAGE_ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(PACKAGE_ROOT))

# The colour model's classes.
BLUE = 0x2040C0  # class 0, the ordinary scene
RED = 0xD02020   # class 1, the boss scene
# What the configuration server answers at each start.
SERVED = {"interval": 1, "forward_windows": 3, "backward_windows": 2}


def required(name):
    value = os.environ.get(name)
    if not value:
        pytest.exit("%s is not set: run these tests through ctest" % name, returncode=2)
    return value


class _Cookie(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint)]


class _ScreenIterator(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("rem", ctypes.c_int), ("index", ctypes.c_int)]


class _Xcb:
    def __init__(self):
        lib = ctypes.CDLL("libxcb.so.1")
        self.libc = ctypes.CDLL(None)
        self.libc.free.argtypes = [ctypes.c_void_p]
        signatures = {
            "xcb_connect": (ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_void_p]),
            "xcb_connection_has_error": (ctypes.c_int, [ctypes.c_void_p]),
            "xcb_disconnect": (None, [ctypes.c_void_p]),
            "xcb_get_setup": (ctypes.c_void_p, [ctypes.c_void_p]),
            "xcb_setup_roots_iterator": (_ScreenIterator, [ctypes.c_void_p]),
            "xcb_generate_id": (ctypes.c_uint32, [ctypes.c_void_p]),
            "xcb_create_window": (_Cookie, [
                ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32,
                ctypes.c_int16, ctypes.c_int16, ctypes.c_uint16, ctypes.c_uint16,
                ctypes.c_uint16, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_uint32,
                ctypes.c_void_p]),
            "xcb_map_window": (_Cookie, [ctypes.c_void_p, ctypes.c_uint32]),
            "xcb_destroy_window": (_Cookie, [ctypes.c_void_p, ctypes.c_uint32]),
            "xcb_set_input_focus": (_Cookie, [
                ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_uint32]),
            "xcb_change_window_attributes": (_Cookie, [
                ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_void_p]),
            "xcb_clear_area": (_Cookie, [
                ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_int16, ctypes.c_int16,
                ctypes.c_uint16, ctypes.c_uint16]),
            "xcb_get_input_focus": (_Cookie, [ctypes.c_void_p]),
            "xcb_get_input_focus_reply": (ctypes.c_void_p, [
                ctypes.c_void_p, _Cookie, ctypes.c_void_p]),
        }
        for name, (restype, argtypes) in signatures.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name[4:], function)


class GameWindow:
    """An override-redirect window with the input focus, one colour at a time."""

    WIDTH, HEIGHT = 320, 240

    def __init__(self):
        self.x = _Xcb()
        self.connection = self.x.connect(None, None)
        assert self.x.connection_has_error(self.connection) == 0
        screen = self.x.setup_roots_iterator(self.x.get_setup(self.connection)).data
        # xcb_screen_t: root at 0, root_visual at 32.
        root = ctypes.c_uint32.from_address(screen).value
        visual = ctypes.c_uint32.from_address(screen + 32).value
        self.id = self.x.generate_id(self.connection)
        values = (ctypes.c_uint32 * 2)(BLUE, 1)  # back pixel, override redirect
        self.x.create_window(self.connection, 0, self.id, root, 40, 30, self.WIDTH, self.HEIGHT,
                             0, 1, visual, 2 | 512, values)
        self.x.map_window(self.connection, self.id)
        self.focus()

    def focus(self):
        self.x.set_input_focus(self.connection, 2, self.id, 0)
        self.sync()

    def paint(self, rgb):
        # A 24-bit TrueColor screen: the pixel value is the colour.
        value = ctypes.c_uint32(rgb)
        self.x.change_window_attributes(self.connection, self.id, 2, ctypes.byref(value))
        self.x.clear_area(self.connection, 0, self.id, 0, 0, 0, 0)
        self.sync()

    def sync(self):
        reply = self.x.get_input_focus_reply(
            self.connection, self.x.get_input_focus(self.connection), None)
        self.x.libc.free(reply)

    def close(self):
        self.x.destroy_window(self.connection, self.id)
        self.sync()
        self.x.disconnect(self.connection)


def _die_with_parent():
    # The server ends with the test run however that ends (a crash, a kill).
    ctypes.CDLL(None).prctl(1, 9)  # PR_SET_PDEATHSIG, SIGKILL


def _start_reading_line(args):
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               preexec_fn=_die_with_parent)
    line = process.stdout.readline().decode().strip()
    return process, line


@pytest.fixture(scope="session")
def display():
    process, number = _start_reading_line(
        [required("TARSEL_XVFB"), "-displayfd", "1", "-screen", "0", "640x480x24",
         "-nolisten", "tcp"])
    assert number, "Xvfb did not start"
    os.environ["DISPLAY"] = ":" + number
    yield os.environ["DISPLAY"]
    process.terminate()
    process.wait()


@pytest.fixture(scope="session")
def config_server(tmp_path_factory):
    folder = tmp_path_factory.mktemp("config")
    answer = folder / "answer.json"
    body = dict(SERVED, result={"error_code": 0})
    answer.write_text(json.dumps({"body": json.dumps(body)}))
    ca = folder / "ca.pem"
    process, line = _start_reading_line(
        ["/usr/bin/python3", required("TARSEL_CONFIG_SERVER_TOOL"), "--answer", str(answer),
         "--ca-out", str(ca), "--lifetime", "900",
         "--name", required("TARSEL_CONFIG_HOST_PRODUCTION")])
    assert line.startswith("READY"), line
    proxy = dict(part.split("=") for part in line.split()[1:])["proxy"]
    os.environ.pop("no_proxy", None)
    os.environ.pop("NO_PROXY", None)
    os.environ["https_proxy"] = "http://127.0.0.1:" + proxy
    os.environ["TARSEL_CA_FILE"] = str(ca)
    yield SERVED
    process.terminate()
    process.wait()


@pytest.fixture
def window(display, config_server):
    game = GameWindow()
    yield game
    game.close()


@pytest.fixture(scope="session")
def model():
    return required("TARSEL_TEST_MODEL")


def wait_until(condition, timeout=20.0):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True
