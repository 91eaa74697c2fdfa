"""Finding and loading the tarsel library, and the C API's signatures."""
import ctypes
import os
import sys
import threading
from pathlib import Path
from typing import List, Optional

# The C API version this package is written against.
API_VERSION = 1

_WINDOWS = sys.platform == "win32"
_NAMES = ["tarsel.dll"] if _WINDOWS else ["libtarsel.so.1", "libtarsel.so"]
# LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS: a DLL
# loaded by full path has its imports looked for in its own folder and the
# system's, nowhere else (Python 3.8+'s default for a path, said outright).
_WINDOWS_MODE = 0x00000100 | 0x00001000


class CFrame(ctypes.Structure):
    _fields_ = [
        ("class_id", ctypes.c_int32),
        ("timestamp", ctypes.c_int64),
        ("base64", ctypes.c_void_p),
        ("base64_length", ctypes.c_size_t),
    ]


LOG_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_int32, ctypes.c_char_p, ctypes.c_void_p)
FRAMES_CALLBACK = ctypes.CFUNCTYPE(
    None, ctypes.c_int32, ctypes.POINTER(CFrame), ctypes.c_size_t, ctypes.c_void_p)
SCREENSHOT_CALLBACK = ctypes.CFUNCTYPE(
    None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p,
    ctypes.c_void_p)

_service = ctypes.c_void_p
_SIGNATURES = {
    "tarsel_api_version": (ctypes.c_uint32, []),
    "tarsel_free_text": (None, [ctypes.c_void_p]),
    "tarsel_service_create": (_service, []),
    "tarsel_service_destroy": (None, [_service]),
    "tarsel_service_wait_destroyed": (ctypes.c_int32, [ctypes.c_int32]),
    "tarsel_service_init": (ctypes.c_int32, [_service, ctypes.c_uint64]),
    "tarsel_service_shutdown": (None, [_service]),
    "tarsel_service_capture_screen": (
        None, [_service, ctypes.c_int32, SCREENSHOT_CALLBACK, ctypes.c_void_p]),
    "tarsel_service_start_scene_monitor": (
        ctypes.c_int32, [_service, ctypes.c_char_p] + [ctypes.c_int32] * 4),
    "tarsel_service_stop_scene_monitor": (None, [_service]),
    "tarsel_service_is_scene_monitor_running": (ctypes.c_int32, [_service]),
    "tarsel_service_user_start_speaking": (None, [_service]),
    "tarsel_service_user_stop_speaking": (None, [_service, ctypes.c_char_p]),
    "tarsel_service_get_pending_frames": (
        ctypes.c_void_p, [_service, ctypes.POINTER(ctypes.c_size_t)]),
    "tarsel_service_set_frame_callback": (
        None, [_service, FRAMES_CALLBACK, ctypes.c_void_p]),
    "tarsel_service_reset_boss_state": (None, [_service]),
    "tarsel_service_get_boss_state": (ctypes.c_int32, [_service]),
    "tarsel_service_set_capture_interval": (None, [_service, ctypes.c_int32]),
    "tarsel_service_set_forward_windows": (None, [_service, ctypes.c_int32]),
    "tarsel_service_set_backward_windows": (None, [_service, ctypes.c_int32]),
    "tarsel_service_get_current_class_id": (ctypes.c_int32, [_service]),
    "tarsel_service_get_frame_count": (ctypes.c_uint64, [_service]),
    "tarsel_service_is_window_valid": (ctypes.c_int32, [_service]),
    "tarsel_service_is_window_foreground": (ctypes.c_int32, [_service]),
    "tarsel_service_set_log_callback": (None, [_service, LOG_CALLBACK, ctypes.c_void_p]),
}


def candidates() -> List[str]:
    """Where the library is looked for, in order."""
    named = os.environ.get("TARSEL_LIBRARY")
    if named:
        return [named]
    here = Path(__file__).resolve().parent
    # First beside the package: the wheels put the library there.
    places = [here]
    if _WINDOWS:
        # The Windows kit: python/tarsel beside bin/.
        places.append(here.parents[1] / "bin")
    else:
        # <prefix>/lib/python3/dist-packages/tarsel: the library in <prefix>/lib
        # or its multiarch folder.
        lib = here.parents[2]
        places += [lib, lib / "x86_64-linux-gnu"]
    found = [str(place / name) for place in places for name in _NAMES]
    # Last, the system's loader by name (the Debian package's soname).
    return found + _NAMES


def _open(candidate: str) -> ctypes.CDLL:
    if _WINDOWS and ("\\" in candidate or "/" in candidate):
        # tarsel.dll's imports from its own folder and the system's; it loads
        # onnxruntime.dll from its own folder itself, by full path.
        return ctypes.CDLL(candidate, winmode=_WINDOWS_MODE)
    # On Linux the library finds its ONNX Runtime through its run path,
    # $ORIGIN/tarsel: the Debian package and the wheel both put it there.
    return ctypes.CDLL(candidate)


def load() -> ctypes.CDLL:
    """The library, with its signatures set; refuses one of another API."""
    from . import TarselError

    errors = []
    for candidate in candidates():
        if os.sep in candidate and not os.path.exists(candidate):
            continue
        try:
            library = _open(candidate)
        except OSError as error:
            errors.append("%s: %s" % (candidate, error))
            continue
        break
    else:
        raise TarselError(-1, "the tarsel library was not found (set TARSEL_LIBRARY): "
                          + "; ".join(errors or candidates()))
    try:
        version = library.tarsel_api_version
    except AttributeError:
        raise TarselError(-1, "%s has no C API" % candidate) from None
    version.restype = ctypes.c_uint32
    if version() != API_VERSION:
        raise TarselError(-1, "%s has C API version %d; this package knows version %d"
                          % (candidate, version(), API_VERSION))
    for name, (restype, argtypes) in _SIGNATURES.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    library.path = candidate
    return library


_loaded: Optional[ctypes.CDLL] = None
_load_lock = threading.Lock()


def library() -> ctypes.CDLL:
    global _loaded
    with _load_lock:
        if _loaded is None:
            _loaded = load()
        return _loaded
