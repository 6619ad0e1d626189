"""A real window under Xvfb: the title, frames, a screenshot, Ctrl+C typed
into the window and the window's close request."""
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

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
DRIVER = textwrap.dedent("""
    import ctypes, os, subprocess, sys

    velko, child_py, shot = sys.argv[1:4]
    env = dict(os.environ, SDL_VIDEODRIVER="x11")
    child = subprocess.Popen([velko, child_py, shot], stdout=subprocess.PIPE, text=True, env=env)

    def expect(word):
        line = child.stdout.readline().strip()
        print(line, flush=True)
        if not line.startswith(word):
            child.kill()
            sys.exit(1)

    def close_request(window):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

        dpy = x11.XOpenDisplay(None)
        ev = ClientMessage()
        ev.type = 33  # ClientMessage
        ev.display = dpy
        ev.window = window
        ev.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.format = 32
        ev.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
        x11.XFlush(dpy)

    expect("SHOT")
    expect("READY")
    found = subprocess.run(["xdotool", "search", "--sync", "--class", "velko"],
                           capture_output=True, text=True, timeout=10)
    window = None
    for wid in found.stdout.split():
        name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout
        if name.strip() == "Velko 2":
            window = int(wid)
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
