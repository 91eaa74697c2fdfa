"""The Python package against the real library, a real window and the
configuration server: what a Python host does with it."""
import gc
import os
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

import tarsel
from conftest import BLUE, PACKAGE_ROOT, RED, GameWindow, wait_until

JPEG_START = b"\xff\xd8\xff"


class Recorder:
    """Frame batches and log lines as the handlers receive them."""

    def __init__(self):
        self.batches = []
        self.lines = []
        self.threads = set()

    def frames(self, class_id, frames):
        self.threads.add(threading.get_ident())
        self.batches.append((class_id, frames))

    def log(self, level, line):
        self.lines.append((level, line))

    def saw(self, text):
        return any(text in line for _, line in list(self.lines))


def start_in_ordinary_scene(service, window, model, recorder, **start):
    window.paint(BLUE)
    service.on_log(recorder.log)
    service.start(model, **dict(dict(interval=1, history=8, forward=4, backward=3), **start))
    assert wait_until(lambda: recorder.saw("远程配置获取成功"))
    assert wait_until(lambda: service.current_class_id == 0)


def test_boss_sequence_speech_window_and_screenshots(window, model, config_server):
    recorder = Recorder()
    with tarsel.Service(window.id) as service:
        service.on_frames(recorder.frames)
        start_in_ordinary_scene(service, window, model, recorder)
        assert service.running and service.frame_count == 8
        assert service.window_valid and service.window_foreground
        time.sleep(config_server["forward_windows"] + 0.5)
        assert recorder.batches == []

        window.paint(RED)
        backward = config_server["backward_windows"]
        assert wait_until(lambda: len(recorder.batches) == 1 + backward)
        time.sleep(2.5)
        assert len(recorder.batches) == 1 + backward
        class_id, forward = recorder.batches[0]
        # The server's counts, not the start's.
        assert class_id == 1 and len(forward) == config_server["forward_windows"]
        assert [f.class_id for f in forward] == [0] * (len(forward) - 1) + [1]
        frames = [f for _, batch in recorder.batches for f in batch]
        assert [f.timestamp for f in frames] == sorted(f.timestamp for f in frames)
        assert all(len(batch) == 1 and c == 1 for c, batch in recorder.batches[1:])
        assert all(f.jpeg.startswith(JPEG_START) for f in frames)
        assert abs(time.time() - frames[-1].datetime.timestamp()) < 60
        assert recorder.threads and threading.get_ident() not in recorder.threads
        assert service.boss_state == tarsel.BossState.WAITING_RESPONSE
        service.reset_boss_state()
        assert service.boss_state == tarsel.BossState.IDLE

        service.speech_started()
        time.sleep(2.2)
        service.speech_stopped("你好")
        time.sleep(backward + 1.5)
        pending = service.pending_frames()
        assert len(pending) >= 2 and all(f.class_id == 1 for f in pending)
        assert [f.timestamp for f in pending] == sorted(f.timestamp for f in pending)
        assert pending[0].jpeg.startswith(JPEG_START)

        shot = service.screenshot()
        assert shot.startswith(JPEG_START) and len(shot) > 100
        assert len(service.screenshot(max_size=64)) < len(shot)
        service.stop()
        assert not service.running and service.frame_count == 0
        assert not any(level == tarsel.LogLevel.ERROR for level, _ in recorder.lines)
    assert service.closed
    with pytest.raises(tarsel.TarselError):
        service.boss_state


def test_failures_raise_with_the_library_code(window, model):
    with tarsel.Service() as service:
        with pytest.raises(tarsel.TarselError) as raised:
            service.screenshot()
        assert raised.value.code == -1 and raised.value.message == "Service not initialized"
        with pytest.raises(tarsel.TarselError):
            service.start(model)  # not bound
        service.bind(window.id)
        with pytest.raises(tarsel.TarselError) as raised:
            service.start(model, history=1025)  # above the bound
        # The library's own reason.
        assert raised.value.message == "[TarselService] 历史帧数量无效: 1025"
        with pytest.raises(tarsel.TarselError):
            service.start(str(Path(model).with_name("no-such.onnx")))
    with tarsel.Service(window.id) as service:
        # Another window takes the focus: the library's own code.
        cover = GameWindow()
        try:
            with pytest.raises(tarsel.TarselError) as raised:
                service.screenshot()
            assert raised.value.code == -4
        finally:
            cover.close()
            window.focus()


def test_handler_exception_is_reported_and_monitoring_goes_on(window, model, monkeypatch):
    recorder = Recorder()
    hooked = []
    monkeypatch.setattr(sys, "unraisablehook", lambda args: hooked.append(args.exc_value))
    calls = []

    def failing(class_id, frames):
        calls.append(len(frames))
        raise ValueError("host bug")

    with tarsel.Service(window.id) as service:
        service.on_frames(failing)
        start_in_ordinary_scene(service, window, model, recorder)
        window.paint(RED)
        # The forward batch raised; the backward frames still come.
        assert wait_until(lambda: len(calls) >= 2)
        assert service.running
        assert any(isinstance(error, ValueError) for error in hooked)
        assert recorder.saw("[tarsel] the frame handler raised ValueError: host bug")


def test_close_from_inside_each_handler(window, model):
    # The frame handler: the boss scene from the first frame.
    window.paint(RED)
    calls = []
    service = tarsel.Service(window.id)

    def close_on_first(class_id, frames):
        calls.append(class_id)
        service.close()

    service.on_frames(close_on_first)
    service.start(model, interval=1, history=4, forward=2, backward=2)
    assert wait_until(lambda: calls)
    time.sleep(2.5)
    assert calls == [1] and service.closed

    # The log handler, on the line an operation writes on this thread.
    service = tarsel.Service(window.id)
    closed_on = []

    def close_on_speech(level, line):
        if "用户开始说话" in line and not service.closed:
            service.close()
            closed_on.append(threading.get_ident())

    service.on_log(close_on_speech)
    try:
        service.speech_started()
    finally:
        service.on_log(None)
    assert closed_on == [threading.get_ident()] and service.closed


def test_used_from_several_threads(window, model):
    recorder = Recorder()
    errors = []
    with tarsel.Service(window.id) as service:
        service.on_frames(recorder.frames)
        start_in_ordinary_scene(service, window, model, recorder)
        window.paint(RED)
        stop = time.monotonic() + 3

        def use():
            try:
                while time.monotonic() < stop:
                    service.pending_frames()
                    service.reset_boss_state()
                    assert service.boss_state in (0, 1, 2)
                    assert service.current_class_id in (0, 1)
                    service.speech_started()
                    service.speech_stopped("")
                    service.capture_interval = 1
            except BaseException as error:  # noqa: B902
                errors.append(error)

        threads = [threading.Thread(target=use) for _ in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(30)
        assert errors == [] and not any(t.is_alive() for t in threads)
        assert recorder.batches and service.running
        assert service.capture_interval == 1


def test_handler_kept_alive_after_the_host_dropped_it(window, model):
    received = []
    with tarsel.Service(window.id) as service:
        def handler(class_id, frames):
            received.append(class_id)

        service.on_frames(handler)
        del handler
        gc.collect()
        window.paint(RED)
        service.start(model, interval=1, history=4, forward=2, backward=1)
        assert wait_until(lambda: len(received) >= 2)
        assert received[:2] == [1, 1]


def test_a_service_left_running_ends_with_the_interpreter(window, model):
    # Handlers are called until the exit; the service was never closed.
    window.paint(RED)
    script = (
        "import sys, time, tarsel\n"
        "service = tarsel.Service(int(sys.argv[1]))\n"
        "service.on_frames(lambda c, f: time.sleep(0.2))\n"
        "service.on_log(lambda level, line: None)\n"
        "service.start(sys.argv[2], interval=0, history=4, forward=2, backward=1000)\n"
        "time.sleep(2)\n")
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    result = subprocess.run([sys.executable, "-c", script, str(window.id), model], env=env,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr[-2000:]
    assert "场景监测已停止" in result.stdout


def test_python_m_tarsel_screenshot(window, tmp_path):
    window.focus()
    out = tmp_path / "shot.jpg"
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    result = subprocess.run(
        [sys.executable, "-m", "tarsel", "screenshot", "--window", hex(window.id), "-o", str(out)],
        env=env, capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert out.read_bytes().startswith(JPEG_START)

    bad = subprocess.run(
        [sys.executable, "-m", "tarsel", "screenshot", "--window", "0", "-o", str(out)],
        env=env, capture_output=True, text=True, timeout=60)
    assert bad.returncode == 1 and "传入的窗口句柄为空" in bad.stderr


def test_pip_installs_it_into_a_virtual_environment(tmp_path):
    venv = tmp_path / "venv"
    # pip builds a local folder in place: a copy keeps the checkout clean.
    source = tmp_path / "source"
    shutil.copytree(PACKAGE_ROOT, source, ignore=shutil.ignore_patterns("tests", "__pycache__"))
    # The machine's own setuptools and wheel: no package index is reached.
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    python = venv / "bin" / "python"
    subprocess.run([str(python), "-m", "pip", "install", "--quiet", "--no-index",
                    "--no-build-isolation", str(source)], check=True, timeout=300)
    result = subprocess.run(
        [str(python), "-c", "import tarsel; print(tarsel.__file__); print(tarsel.library_path())"],
        cwd=str(tmp_path), capture_output=True, text=True, check=True)
    module, library = result.stdout.split()
    assert module.startswith(str(venv)) and library == os.environ["TARSEL_LIBRARY"]
