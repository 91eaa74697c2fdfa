"""What no legal use of the package may do to the host: a close racing calls
on other threads, a close inside a handler followed by the program's end,
and arguments the C types cannot hold."""
import os
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import tarsel
from conftest import PACKAGE_ROOT, RED, wait_until


def run_script(script, *args, timeout=60):
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    return subprocess.run([sys.executable, "-c", script] + [str(a) for a in args], env=env,
                          capture_output=True, text=True, timeout=timeout)


# The program ends right after the handler has closed the service, while the
# library still finishes that destruction on its worker (whose last lines
# enter the log handler, when there is one).
CLOSE_IN_HANDLER_THEN_END = """
import sys, threading, tarsel
closed = threading.Event()
service = tarsel.Service(int(sys.argv[1]))
if sys.argv[3] == "log":
    service.on_log(lambda level, line: None)
def handler(class_id, frames):
    service.close()
    closed.set()
service.on_frames(handler)
service.start(sys.argv[2], interval=0, history=4, forward=2, backward=2)
closed.wait(30)
"""


@pytest.mark.parametrize("log", ["log", "no-log"])
def test_close_inside_a_handler_then_the_program_ends(window, model, log):
    window.paint(RED)
    for run in range(4):
        result = run_script(CLOSE_IN_HANDLER_THEN_END, window.id, model, log)
        assert result.returncode == 0, "run %d: exit %d\n%s" % (
            run, result.returncode, result.stderr[-2000:])




def test_close_racing_calls_on_other_threads(window, model):
    script = (Path(__file__).parent / "close_race.py").read_text()
    result = run_script(script, window.id, model, 40, timeout=300)
    assert result.returncode == 0 and "ok" in result.stdout, "exit %d\n%s" % (
        result.returncode, result.stderr[-3000:])


def test_a_call_after_close_raises_and_close_waits_for_calls_in_progress(window, model):
    service = tarsel.Service(window.id)
    service.close()
    with pytest.raises(tarsel.TarselError, match="closed"):
        service.frame_count
    # A close from a handler while this thread is inside a call: the call
    # finishes on a live service, and the service is gone once it returns.
    service = tarsel.Service(window.id)
    seen = []

    def close_inside(level, line):
        if "用户开始说话" in line and not service.closed:
            service.close()
            seen.append(service.closed)

    tarsel.on_log(close_inside)
    try:
        service.speech_started()
    finally:
        tarsel.on_log(None)
    assert seen == [True]
    with pytest.raises(tarsel.TarselError, match="closed"):
        service.speech_started()


@pytest.fixture
def odd_model(model, tmp_path):
    """The model under a legal file name that is not UTF-8."""
    folder = os.fsencode(str(tmp_path))
    path = os.path.join(folder, b"sc\xe8ne-\xff.onnx")
    shutil.copyfile(model, path)
    return path


def test_paths_as_the_system_names_them(window, model, odd_model, tmp_path):
    for path in [odd_model, Path(os.fsdecode(odd_model)), os.fsdecode(odd_model),
                 os.fsencode(model)]:
        with tarsel.Service(window.id) as service:
            service.start(path, interval=5, history=2)
            assert service.running, path
    # The NUL would end the C string early and load another file.
    truncated = model + "\0.bak"
    with tarsel.Service(window.id) as service:
        with pytest.raises(ValueError):
            service.start(truncated)
        assert not service.running
        with pytest.raises(ValueError):
            service.speech_stopped("a\0b")


@pytest.mark.parametrize("name, call", [
    ("history", lambda s, m: s.start(m, history=2 ** 32 + 15)),
    ("interval", lambda s, m: s.start(m, interval=-2 ** 31 - 1)),
    ("forward", lambda s, m: s.start(m, forward=2 ** 31)),
    ("max_size", lambda s, m: s.screenshot(max_size=2 ** 32 + 64)),
    ("capture_interval", lambda s, m: setattr(s, "capture_interval", 2 ** 31)),
    ("backward_windows", lambda s, m: setattr(s, "backward_windows", -2 ** 63)),
])
def test_integers_outside_the_c_type_are_refused_before_the_library(window, model, name, call):
    lines = []
    tarsel.on_log(lambda level, line: lines.append(line))
    try:
        with tarsel.Service(window.id) as service:
            with pytest.raises(OverflowError, match=name):
                call(service, model)
            assert not service.running
            assert service.capture_interval is None and service.backward_windows is None
    finally:
        tarsel.on_log(None)
    assert not any("场景监测已启动" in line or "截图" in line for line in lines), lines


def test_windows_outside_the_c_type_are_refused(display):
    for window in (-1, 2 ** 64):
        with pytest.raises(OverflowError):
            tarsel.Service(window)
