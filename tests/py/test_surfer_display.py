"""surfer's display, frame and host functions on SDL's dummy video driver."""
import math
import os
import subprocess
import sys
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

VELKO = sys.executable  # velko itself runs these tests
BG = bytes((16, 20, 24))  # the background 0x10A3 as RGB888


def run_velko(code):
    env = dict(os.environ, SDL_VIDEODRIVER="dummy")
    return subprocess.run([VELKO, "-c", code], capture_output=True, text=True, env=env, timeout=30)


@pytest.fixture(scope="module", autouse=True)
def display():
    surfer.init()
    yield
    surfer.init()


def test_before_init_nothing_is_drawn():
    r = run_velko(
        "import surfer\n"
        "print(surfer.tick())\n"
        "try:\n"
        "    surfer.fb_read(0, 0, 1, 1)\n"
        "except RuntimeError as e:\n"
        "    print(e)\n")
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["True", "no framebuffer"]


@pytest.mark.parametrize("args", [(0,), (40000,), (1024, 0), (1024, -1), (1024, 32768), (-1, 600)])
def test_init_refuses_impossible_sizes(args):
    with pytest.raises(RuntimeError, match="^display init failed$"):
        surfer.init(*args)
    # Refused before anything changed: the running display still works.
    assert surfer.tick() is True
    assert surfer.fb_read(0, 0, 1, 1) == BG


def test_first_tick_paints_the_background():
    surfer.init()
    assert surfer.tick() is True
    assert surfer.fb_read(0, 0, 1, 1) == BG
    assert surfer.fb_read(0, 0, 1024, 600) == BG * (1024 * 600)
    assert surfer.fb_read(1023, 599, 1, 1) == BG


def test_screenshot(tmp_path):
    surfer.tick()
    path = tmp_path / "shot.ppm"
    assert surfer.screenshot(str(path)) is True
    data = path.read_bytes()
    header = b"P6\n1024 600\n255\n"
    assert data[:len(header)] == header
    assert data[len(header):] == BG * (1024 * 600)
    assert surfer.screenshot(str(tmp_path / "missing" / "shot.ppm")) is False
    assert surfer.screenshot(str(tmp_path / "a\0b")) is False
    with pytest.raises(TypeError):
        surfer.screenshot(b"shot.ppm")


@pytest.mark.parametrize("fps, want", [
    (24, 20.0), (0, 60.0), (-5, 60.0), (1000, 60.0), (7, 60.0 / 9), (60, 60.0), (30.0, 30.0),
    (float("nan"), 60.0), (float("-inf"), 60.0), (float("inf"), 60.0), (True, 1.0),
])
def test_frame_rate(fps, want):
    try:
        assert surfer.frame_rate(fps) == pytest.approx(want, rel=1e-6)
    finally:
        surfer.frame_rate(0)


def test_frame_rate_below_one_a_second_paces_at_one_a_second():
    # A frame wait never passes a second, however slow the rate asked.
    try:
        for fps in (0.99, 0.5, 0.01, 1e-9, 1e-30, 1e-300, 5e-324):
            assert surfer.frame_rate(fps) == 1.0
    finally:
        surfer.frame_rate(0)
    with pytest.raises(TypeError):
        surfer.frame_rate("30")


def test_frame_rate_paces_ticks():
    surfer.frame_rate(30)
    try:
        surfer.tick()  # starts the schedule
        t0 = time.monotonic()
        for _ in range(30):
            surfer.tick()
        elapsed = time.monotonic() - t0
    finally:
        surfer.frame_rate(0)
    # 30 waits of a 30 fps schedule take at least most of a second; the upper bound only
    # catches a wait that ignores the schedule, with room for a loaded machine.
    assert 0.9 < elapsed < 3.0


@pytest.mark.parametrize("args", [
    (-1, 0, 1, 1), (0, -1, 1, 1), (0, 0, 0, 1), (0, 0, 1, 0), (1024, 0, 1, 1), (0, 600, 1, 1),
    (1, 0, 1024, 1), (0, 0, 1, 601), (0, 0, 2**40, 1), (2**62, 0, 2**62, 1),
])
def test_fb_read_bounds(args):
    with pytest.raises(ValueError, match="^region out of bounds$"):
        surfer.fb_read(*args)


def test_positional_arguments_only():
    with pytest.raises(TypeError):
        surfer.fb_read(0, 0, 1)
    with pytest.raises(TypeError):
        surfer.fb_read(x=0, y=0, w=1, h=1)
    with pytest.raises(TypeError):
        surfer.init(w=1024)
    with pytest.raises(TypeError):
        surfer.tick(1)
    with pytest.raises(TypeError):
        surfer.fb_read(0.0, 0, 1, 1)


def test_reinit_with_another_size():
    try:
        surfer.init(320, 200)
        surfer.tick()
        assert surfer.fb_read(319, 199, 1, 1) == BG
        with pytest.raises(ValueError):
            surfer.fb_read(0, 0, 321, 1)
        surfer.init(320, 200)  # same size again
        assert surfer.tick() is True
        assert surfer.fb_read(0, 0, 320, 200) == BG * (320 * 200)
    finally:
        surfer.init()
    surfer.tick()
    assert len(surfer.fb_read(0, 0, 1024, 600)) == 1024 * 600 * 3


def test_cpu():
    first = surfer.cpu()
    assert isinstance(first, tuple) and len(first) <= 1
    end = time.monotonic() + 0.05
    while time.monotonic() < end:
        pass
    load = surfer.cpu()
    assert len(load) == 1
    assert isinstance(load[0], float)
    assert 0.0 < load[0] <= 100.0


def test_host_answers():
    assert surfer.has_touch() is True
    assert surfer._touch_info() is None
    for i in ((), (0,), (3,), (7,), (-1,)):
        assert surfer.pad_keys(*i) is None
    with pytest.raises(TypeError):
        surfer.pad_keys("0")
