"""A real window under Xvfb: the title, frames, a screenshot, Ctrl+C typed
into the window and the window's close request."""
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from xwindow import WINDOW_TOOLS

VELKO = sys.executable  # velko itself runs these tests

pytestmark = pytest.mark.skipif(
    shutil.which("xvfb-run") is None or shutil.which("xdotool") is None,
    reason="needs xvfb-run and xdotool")

# Runs in the window's process.
CHILD = textwrap.dedent("""
    import sys, surfer
    surfer.init()
    surfer.frame_rate(60)
    for _ in range(3):
        surfer.tick()
    print("SHOT", surfer.screenshot(sys.argv[1]), flush=True)
    print("READY", flush=True)
    while True:
        try:
            while surfer.tick():
                pass
            break
        except KeyboardInterrupt:
            print("INTERRUPT", flush=True)
    print("CLOSED", flush=True)
""")

# Runs inside the X server's session: drives the window from outside.
DRIVER = WINDOW_TOOLS + textwrap.dedent("""
    import os, sys

    velko, child_py, shot = sys.argv[1:4]
    env = dict(os.environ, SDL_VIDEODRIVER="x11")
    child = subprocess.Popen([velko, child_py, shot], stdout=subprocess.PIPE, text=True, env=env)

    def expect(word):
        line = child.stdout.readline().strip()
        print(line, flush=True)
        if not line.startswith(word):
            child.kill()
            sys.exit(1)

    expect("SHOT")
    expect("READY")
    window = find_window()
    if window is None:
        child.kill()
        sys.exit(1)
    print("WINDOW", flush=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], timeout=10)
    subprocess.run(["xdotool", "key", "ctrl+c"], timeout=10)
    expect("INTERRUPT")
    close_request(window)
    expect("CLOSED")
    sys.exit(child.wait(timeout=10))
""")


def test_window_frames_interrupt_and_close(tmp_path):
    child_py = tmp_path / "child.py"
    driver_py = tmp_path / "driver.py"
    shot = tmp_path / "shot.ppm"
    child_py.write_text(CHILD)
    driver_py.write_text(DRIVER)
    env = {k: v for k, v in os.environ.items() if k != "SDL_VIDEODRIVER"}
    r = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", VELKO, str(driver_py),
                        VELKO, str(child_py), str(shot)],
                       capture_output=True, text=True, timeout=60, env=env)
    assert r.stdout.split() == ["SHOT", "True", "READY", "WINDOW", "INTERRUPT", "CLOSED"], r.stdout + r.stderr
    assert r.returncode == 0, r.stderr
    data = shot.read_bytes()
    header = b"P6\n1024 600\n255\n"
    assert data[:len(header)] == header
    assert data[len(header):len(header) + 3] == bytes((16, 20, 24))
    assert len(data) == len(header) + 1024 * 600 * 3
