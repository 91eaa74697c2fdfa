"""tarsel: scene monitoring of a game window, from Python.

A Service is bound to the game's window. While the window is in front it
captures the client area every few seconds, classifies each picture with an
ONNX model and keeps the frames; it calls back with the frames around a
switch into the boss scene (class 1) and keeps those around the user's speech
for pending_frames(). Callbacks run on the library's threads with the GIL
taken; an exception they raise is reported to the log handler and to
sys.unraisablehook, never to the library.
"""
import atexit
import base64
import contextlib
import ctypes
import datetime
import itertools
import json
import operator
import os
import sys
import threading
import weakref
from typing import Callable, Dict, Iterator, List, Optional, Union

from . import _library

__all__ = ["Service", "Frame", "TarselError", "BossState", "LogLevel", "library_path", "on_log"]

__version__ = "1.0.0"


class TarselError(Exception):
    """A failed operation: code is the library's (negative), message says why."""

    def __init__(self, code: int, message: str) -> None:
        super().__init__("%s (code %d)" % (message, code))
        self.code = code
        self.message = message


class BossState:
    IDLE = 0
    SENDING = 1
    WAITING_RESPONSE = 2


class LogLevel:
    #: Only with TARSEL_LOG_LEVEL=debug in the environment when the library
    #: writes its first line: each capture's steps, each pass's class and score.
    DEBUG = 0
    INFO = 1
    WARN = 2
    ERROR = 3


class Frame:
    """One kept frame: its class, when it was kept, and the JPEG."""

    __slots__ = ("class_id", "timestamp", "base64", "_jpeg")

    def __init__(self, class_id: int, timestamp: int, base64_text: str) -> None:
        self.class_id = class_id
        #: Milliseconds since 1970-01-01 UTC.
        self.timestamp = timestamp
        self.base64 = base64_text
        self._jpeg: Optional[bytes] = None

    @property
    def jpeg(self) -> bytes:
        """The JPEG's bytes, decoded once."""
        if self._jpeg is None:
            self._jpeg = base64.b64decode(self.base64)
        return self._jpeg

    @property
    def datetime(self) -> datetime.datetime:
        return datetime.datetime.fromtimestamp(self.timestamp / 1000.0, tz=datetime.timezone.utc)

    def __repr__(self) -> str:
        return "Frame(class_id=%d, timestamp=%d, %d base64 characters)" % (
            self.class_id, self.timestamp, len(self.base64))


FramesHandler = Callable[[int, List[Frame]], None]
LogHandler = Callable[[int, str], None]


def library_path() -> str:
    """The file of the library this package uses."""
    return _library.library().path


# ---- Callbacks. The library holds one C function of each kind, made once
# and never freed, so it can never call one that is gone; the user data it
# passes back is a number naming the Python side, looked up at each call.

_registry_lock = threading.Lock()
_frame_handlers: Dict[int, FramesHandler] = {}
_log_handler: Optional[LogHandler] = None
_ids = itertools.count(1)
_errors = threading.local()
# Services not yet closed. At exit they are closed while the interpreter still
# runs threads: a worker waiting for the GIL in a handler could not finish
# once finalisation has begun, and the destruction waits for it.
_live: "weakref.WeakSet[Service]" = weakref.WeakSet()


# How long the exit waits for destructions still finishing on the library's
# threads (one asked for inside a handler, say) before the interpreter goes.
_EXIT_WAIT_MS = 10000


@atexit.register
def _close_all() -> None:
    for service in list(_live):
        try:
            service.close()
        except Exception:
            pass
    if _loaded_library() is None:
        return
    library = _library.library()
    # The GIL is released during both calls, so the lines those destructions
    # write still reach the handlers; once the callback is cleared (which
    # waits for calls in progress), no thread of the library enters the
    # interpreter while it finalizes.
    library.tarsel_service_wait_destroyed(_EXIT_WAIT_MS)
    library.tarsel_service_set_log_callback(None, _library.LOG_CALLBACK(), None)


def _loaded_library():
    return _library._loaded

_log_installed = False


def _report(what: str, error: BaseException) -> None:
    """A handler's exception: to the log handler, then to sys.unraisablehook."""
    handler = _log_handler
    if handler is not None:
        try:
            handler(LogLevel.ERROR, "[tarsel] %s raised %s: %s" % (what, type(error).__name__, error))
        except BaseException:  # noqa: B902 - the report itself must not escape either
            pass
    # ctypes hands an exception that leaves a callback to sys.unraisablehook
    # and returns to the library as usual: raised from a function of ours, so
    # the hook names it.
    _raise_unraisable(error)


def _raise_unraisable(error: BaseException) -> None:
    hook_args = _UnraisableArgs(type(error), error, error.__traceback__,
                                "Exception ignored in a tarsel callback", None)
    try:
        sys.unraisablehook(hook_args)
    except BaseException:  # noqa: B902
        pass


class _UnraisableArgs:
    """What sys.unraisablehook reads (the interpreter's own type cannot be made)."""

    def __init__(self, exc_type, exc_value, exc_traceback, err_msg, obj) -> None:
        self.exc_type = exc_type
        self.exc_value = exc_value
        self.exc_traceback = exc_traceback
        self.err_msg = err_msg
        self.object = obj


def _on_frames(class_id, frames, count, user):
    handler = _frame_handlers.get(user or 0)
    if handler is None:
        return
    try:
        batch = [Frame(frames[i].class_id, frames[i].timestamp,
                       ctypes.string_at(frames[i].base64, frames[i].base64_length).decode("ascii"))
                 for i in range(count)]
        handler(class_id, batch)
    except BaseException as error:  # noqa: B902 - nothing may reach the library
        _report("the frame handler", error)


def _on_log(level, message, _user):
    line = message.decode("utf-8", "replace") if message else ""
    # An operation that fails says why in an ERROR line on the calling thread:
    # the reason its TarselError carries.
    collected = getattr(_errors, "lines", None)
    if collected is not None and level == LogLevel.ERROR:
        collected.append(line)
    handler = _log_handler
    if handler is None:
        return
    try:
        handler(level, line)
    except BaseException as error:  # noqa: B902
        _raise_unraisable(error)


_FRAMES_TRAMPOLINE = _library.FRAMES_CALLBACK(_on_frames)
_LOG_TRAMPOLINE = _library.LOG_CALLBACK(_on_log)


class _Shot:
    def __init__(self) -> None:
        self.jpeg_base64: Optional[bytes] = None
        self.code = 1
        self.message = ""
        self.width = 0
        self.height = 0
        self.error: Optional[BaseException] = None


_shots: Dict[int, _Shot] = {}


def _on_shot(base64_text, width, height, code, message, user):
    shot = _shots.get(user or 0)
    if shot is None:
        return
    try:
        shot.code = code
        shot.width = width
        shot.height = height
        shot.message = message.decode("utf-8", "replace") if message else ""
        if base64_text:
            shot.jpeg_base64 = ctypes.string_at(base64_text)
    except BaseException as error:  # noqa: B902
        shot.error = error


_SHOT_TRAMPOLINE = _library.SCREENSHOT_CALLBACK(_on_shot)


def on_log(handler: Optional[LogHandler]) -> None:
    """handler(level, line) for the library's log lines (levels 1 INFO, 2 WARN,
    3 ERROR, and 0 DEBUG with TARSEL_LOG_LEVEL=debug in the environment), on
    whichever thread writes the line; None switches it off. As in the
    library, it is the process's: shared by every service."""
    global _log_handler
    _log_handler = handler
    _install_log_callback()


def _install_log_callback() -> None:
    """The package's own log callback, set once: it reads the reasons of
    failed operations and hands the lines to the handler, if any."""
    global _log_installed
    with _registry_lock:
        if not _log_installed:
            _library.library().tarsel_service_set_log_callback(None, _LOG_TRAMPOLINE, None)
            _log_installed = True


_INT32 = (-2 ** 31, 2 ** 31 - 1)
_UINT64 = (0, 2 ** 64 - 1)


def _integer(name: str, value, bounds=_INT32) -> int:
    """value as the C type takes it, refused before anything reaches the library."""
    number = operator.index(value)  # TypeError for what is not an integer
    if not bounds[0] <= number <= bounds[1]:
        raise OverflowError("%s=%d is outside %d..%d" % (name, number, bounds[0], bounds[1]))
    return number


def _path(value: "Union[str, bytes, os.PathLike]") -> bytes:
    """A file name as the system has it (any bytes, not only UTF-8)."""
    encoded = os.fsencode(value)
    if b"\0" in encoded:
        raise ValueError("a path cannot hold a NUL character: %r" % (value,))
    return encoded


def _text(name: str, value: str) -> bytes:
    encoded = str(value).encode("utf-8")
    if b"\0" in encoded:
        raise ValueError("%s cannot hold a NUL character" % name)
    return encoded


class Service:
    """One monitoring service, bound to a window (an X window id or an HWND).

    Use it as a context manager, or call close(). The lifecycle methods
    (start, stop, close, screenshot) are called from one thread at a time;
    the others from any thread, handlers included. close() may come from any
    thread at any time, a handler included: a call in progress on another
    thread finishes first (the last one frees the service), and a call made
    after it raises TarselError.
    """

    def __init__(self, window: Optional[int] = None) -> None:
        self._lib = _library.library()
        _install_log_callback()
        self._id = next(_ids)
        # The handle is held for the length of every call, as an OS handle
        # wrapper would be: close() frees it only once no call uses it.
        self._use_lock = threading.Lock()
        self._uses = 0
        self._closing = False
        self._handle: Optional[int] = None
        handle = self._lib.tarsel_service_create()
        if not handle:
            raise TarselError(-1, "the service could not be made")
        self._handle = handle
        _live.add(self)
        self._settings: Dict[str, int] = {}
        if window is not None:
            self.bind(window)

    # ---- lifecycle

    def bind(self, window: int) -> None:
        """Binds the game window; the first one bound stays."""
        if not self._call_saying_why("tarsel_service_init",
                                     ctypes.c_uint64(_integer("window", window, _UINT64))):
            raise self._failure("window %r cannot be bound" % (window,))

    def start(self, model: "Union[str, bytes, os.PathLike]", interval: int = 5,
              history: int = 15, forward: int = 5, backward: int = 5) -> None:
        """Loads the model and starts monitoring; raises TarselError when refused
        (not bound, already running, a history outside 1..1024, a model that
        cannot be loaded: the log says which). The model is a path as str,
        bytes or os.PathLike; numbers outside the C int raise OverflowError
        and a NUL in the path ValueError, before anything starts."""
        path = _path(model)
        numbers = [_integer(name, value) for name, value in
                   (("interval", interval), ("history", history), ("forward", forward),
                    ("backward", backward))]
        if not self._call_saying_why("tarsel_service_start_scene_monitor", path, *numbers):
            raise self._failure("the scene monitor did not start")
        self._settings.update(capture_interval=interval, forward_windows=forward,
                              backward_windows=backward)

    def stop(self) -> None:
        """Stops monitoring and waits for the worker."""
        self._call("tarsel_service_stop_scene_monitor")

    def shutdown(self) -> None:
        """Stops monitoring and releases the window."""
        self._call("tarsel_service_shutdown")

    def close(self) -> None:
        """Destroys the service. Safe to call twice, from any thread, and from
        inside a handler."""
        with self._use_lock:
            if self._closing:
                return
            self._closing = True
            # Calls in progress: the last one to end destroys it.
            handle = self._take_handle_if_unused()
        self._destroy(handle)

    def _take_handle_if_unused(self) -> Optional[int]:
        if self._uses > 0 or self._handle is None:
            return None
        handle, self._handle = self._handle, None
        return handle

    def _destroy(self, handle: Optional[int]) -> None:
        if handle is None:
            return
        self._lib.tarsel_service_destroy(handle)
        # No frame call starts once the destruction was asked for.
        with _registry_lock:
            _frame_handlers.pop(self._id, None)

    @contextlib.contextmanager
    def _held(self) -> Iterator[int]:
        """The handle, kept from close() for the length of a call."""
        with self._use_lock:
            if self._closing or self._handle is None:
                raise TarselError(-1, "the service is closed")
            self._uses += 1
            handle = self._handle
        try:
            yield handle
        finally:
            with self._use_lock:
                self._uses -= 1
                last = self._take_handle_if_unused() if self._closing else None
            self._destroy(last)

    def __enter__(self) -> "Service":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    @property
    def closed(self) -> bool:
        return self._closing

    @property
    def running(self) -> bool:
        return bool(self._call("tarsel_service_is_scene_monitor_running"))

    # ---- screenshots, speech, the boss scene

    def screenshot(self, max_size: int = 0) -> bytes:
        """One JPEG of the window now, bounded to max_size on its longer side
        (0: full size). Raises TarselError with the library's code."""
        max_size = _integer("max_size", max_size)
        shot = _Shot()
        key = next(_ids)
        _shots[key] = shot
        try:
            self._call("tarsel_service_capture_screen", max_size, _SHOT_TRAMPOLINE, key)
        finally:
            _shots.pop(key, None)
        if shot.error is not None:
            raise shot.error
        if shot.code != 0 or shot.jpeg_base64 is None:
            raise TarselError(shot.code, shot.message or "no screenshot")
        return base64.b64decode(shot.jpeg_base64)

    def speech_started(self) -> None:
        self._call("tarsel_service_user_start_speaking")

    def speech_stopped(self, text: str = "") -> None:
        self._call("tarsel_service_user_stop_speaking", _text("text", text))

    def pending_frames(self) -> List[Frame]:
        """The frames collected around the last speech, oldest first."""
        length = ctypes.c_size_t(0)
        text = self._call("tarsel_service_get_pending_frames", ctypes.byref(length))
        if not text:
            raise MemoryError("no memory for the pending frames")
        try:
            records = json.loads(ctypes.string_at(text, length.value))
        finally:
            # The text is the caller's: it outlives the service.
            self._lib.tarsel_free_text(text)
        return [Frame(r["classId"], r["timestamp"], r["base64"]) for r in records]

    @property
    def boss_state(self) -> int:
        """BossState.IDLE, SENDING or WAITING_RESPONSE."""
        return self._call("tarsel_service_get_boss_state")

    def reset_boss_state(self) -> None:
        self._call("tarsel_service_reset_boss_state")

    # ---- handlers

    def on_frames(self, handler: Optional[FramesHandler]) -> None:
        """handler(class_id, frames) for every batch, on the library's worker;
        None switches delivery off. Kept alive by the service."""
        with _registry_lock:
            if handler is None:
                _frame_handlers.pop(self._id, None)
            else:
                _frame_handlers[self._id] = handler
        self._call("tarsel_service_set_frame_callback",
                   _FRAMES_TRAMPOLINE if handler is not None else _library.FRAMES_CALLBACK(),
                   self._id)

    def on_log(self, handler: Optional[LogHandler]) -> None:
        """The module's on_log: the log is the process's, shared by every
        service; a closed service may set it too."""
        on_log(handler)

    # ---- settings and state

    def _setting(name: str, function: str, doc: str):  # noqa: N805 - a property maker
        def get(self) -> Optional[int]:
            return self._settings.get(name)

        def set_(self, value: int) -> None:
            value = _integer(name, value)
            self._call(function, value)
            self._settings[name] = value

        return property(get, set_, doc=doc)

    capture_interval = _setting("capture_interval", "tarsel_service_set_capture_interval",
                                "Seconds between captures (the last value set here).")
    forward_windows = _setting("forward_windows", "tarsel_service_set_forward_windows",
                               "Frames sent before a switch (the last value set here).")
    backward_windows = _setting("backward_windows", "tarsel_service_set_backward_windows",
                                "Frames sent after a switch (the last value set here).")
    del _setting

    @property
    def current_class_id(self) -> int:
        """The class of the latest kept frame; -1 before the first."""
        return self._call("tarsel_service_get_current_class_id")

    @property
    def frame_count(self) -> int:
        """History slots: the history size while monitoring runs, else 0."""
        return self._call("tarsel_service_get_frame_count")

    @property
    def window_valid(self) -> bool:
        return bool(self._call("tarsel_service_is_window_valid"))

    @property
    def window_foreground(self) -> bool:
        return bool(self._call("tarsel_service_is_window_foreground"))

    def _call_saying_why(self, name: str, *args):
        """A call whose ERROR lines on this thread are kept for _failure."""
        outer = getattr(_errors, "lines", None)
        _errors.lines = []
        try:
            return self._call(name, *args)
        finally:
            self._reasons, _errors.lines = _errors.lines, outer

    def _failure(self, fallback: str) -> TarselError:
        reasons = getattr(self, "_reasons", None)
        return TarselError(-1, reasons[-1] if reasons else fallback)

    def _call(self, name: str, *args):
        with self._held() as handle:
            return getattr(self._lib, name)(handle, *args)
