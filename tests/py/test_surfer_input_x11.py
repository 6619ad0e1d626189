"""Input in a real window under Xvfb, driven by xdotool: typed keys, a click
and drag, the wheel, a held arrow as the keyboard pad, and Ctrl+C."""
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from xwindow import WINDOW_TOOLS

VELKO = sys.executable

pytestmark = pytest.mark.skipif(
    shutil.which("xvfb-run") is None or shutil.which("xdotool") is None,
    reason="needs xvfb-run and xdotool")

CHILD = textwrap.dedent("""
    import surfer
    surfer.init(320, 200)
    surfer.frame_rate(60)
    target = surfer.rect(0, 0, 320, 200, 0x001F)
    surfer.screen().add(target)
    target.on_touch = lambda t, x, y: print("TOUCH", t, x, y, flush=True)
    pad = surfer.pad(0)
    last_pad = (0, 0)
    for _ in range(3):
        surfer.tick()
    print("READY", flush=True)
    while True:
        try:
            if not surfer.tick():
                break
        except KeyboardInterrupt:
            print("INTERRUPT", flush=True)
        for code, text, shift, ctrl in surfer.keys():
            print("KEY", code, repr(text), shift, ctrl, flush=True)
        for x, y, dx, dy in surfer.wheel():
            print("WHEEL", dx, dy, flush=True)
        if (pad.dpad, pad.buttons) != last_pad:
            last_pad = (pad.dpad, pad.buttons)
            print("PAD", *last_pad, flush=True)
    print("CLOSED", flush=True)
""")

DRIVER = WINDOW_TOOLS + textwrap.dedent("""
    import os, sys, time

    velko, child_py = sys.argv[1:3]
    env = dict(os.environ, SDL_VIDEODRIVER="x11")
    child = subprocess.Popen([velko, child_py], stdout=subprocess.PIPE, text=True, env=env)
    if child.stdout.readline().strip() != "READY":
        child.kill()
        sys.exit(1)

    def xdo(*args):
        subprocess.run(["xdotool", *args], timeout=10, check=True)
        time.sleep(0.3)

    window = find_window()
    if window is None:
        child.kill()
        sys.exit(1)
    xdo("windowfocus", "--sync", str(window))
    xdo("type", "--delay", "50", "hi")
    xdo("key", "Return")
    xdo("key", "ctrl+a")
    xdo("key", "ctrl+z")
    xdo("mousemove", "--window", str(window), "50", "40")
    xdo("mousedown", "1")
    xdo("mousemove", "--window", str(window), "90", "70")
    xdo("mouseup", "1")
    xdo("click", "5")
    xdo("keydown", "Left")
    xdo("keyup", "Left")
    xdo("key", "ctrl+c")

    close_request(window)
    out, _ = child.communicate(timeout=10)
    sys.stdout.write(out)
    sys.exit(child.returncode)
""")


def test_keys_mouse_wheel_pad_and_ctrl_c_in_a_real_window(tmp_path):
    child_py = tmp_path / "child.py"
    driver_py = tmp_path / "driver.py"
    child_py.write_text(CHILD)
    driver_py.write_text(DRIVER)
    env = {k: v for k, v in os.environ.items() if k != "SDL_VIDEODRIVER"}
    r = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", VELKO, str(driver_py), VELKO,
                        str(child_py)], capture_output=True, text=True, timeout=90, env=env)
    assert r.returncode == 0, r.stdout + r.stderr
    lines = r.stdout.splitlines()
    keys = [line for line in lines if line.startswith("KEY")]
    assert keys == ["KEY 0 'h' False False", "KEY 0 'i' False False", "KEY 11 '' False False",
                    "KEY 7 '' False False", "KEY 0 '\\x1a' False False", "KEY 1 '' False False"], r.stdout
    touches = [line.split()[1:] for line in lines if line.startswith("TOUCH")]
    assert touches[0] == ["0", "50", "40"], r.stdout
    assert touches[-1] == ["2", "90", "70"], r.stdout
    assert ["1", "90", "70"] in touches, r.stdout
    assert "WHEEL 0 48" in lines, r.stdout
    # The held arrow drives the keyboard pad until it is released.
    left = lines.index("KEY 1 '' False False")
    assert lines[left + 1:left + 3] == ["PAD 4 0", "PAD 0 0"], r.stdout
    assert "INTERRUPT" in lines[left:] and lines[-1] == "CLOSED", r.stdout
