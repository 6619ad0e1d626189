"""Screenshots of the demo's panes and of the examples, taken in a real window
under Xvfb and stored at half size (examples/shots/*.png): the README shows
them and test_demo_x11.py compares fresh ones with them.

    build/velko tests/py/demo_shots.py      # writes examples/shots/ anew
"""
import os
import subprocess
import sys

import numpy as np
import surfer

SOURCE = os.environ.get("VELKO_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SHOTS = os.path.join(SOURCE, "examples", "shots")
PANES = ["text", "sound", "effects", "mesh", "analysis", "nes"]
# name -> arguments; each is run for FRAMES frames and shot at its last.
EXAMPLES = {"scene": [], "effects": [], "mesh": [], "text": [], "widgets": [], "terminal": [], "synth": [],
            "nes": []}
FRAMES = 40


def take(script, args, png, cwd):
    """Runs an example in a real window under Xvfb and writes its last frame to png."""
    env = {k: v for k, v in os.environ.items() if k != "SDL_VIDEODRIVER"}
    env["SDL_AUDIODRIVER"] = "dummy"
    r = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", sys.executable,
                        os.path.join(SOURCE, "examples", script), *args, "--frames", str(FRAMES), "--shot", png],
                       capture_output=True, text=True, timeout=120, env=env, cwd=cwd)
    assert r.returncode == 0, r.stdout + r.stderr


def half(png_bytes):
    """The picture at half size, each pixel the mean of a 2 x 2 block, as an H x W x 3 uint8 array."""
    surfer.init(16, 16)  # decoding needs the engine
    img = surfer.image(png_bytes)
    rows = np.frombuffer(memoryview(img).cast("B"), np.uint8).reshape(img.h, img.stride)
    px = rows[:, :img.w * 4].reshape(img.h, img.w, 4)[:, :, :3].astype(np.uint16)
    h, w = img.h // 2 * 2, img.w // 2 * 2
    px = px[:h, :w]
    return ((px[0::2, 0::2] + px[1::2, 0::2] + px[0::2, 1::2] + px[1::2, 1::2] + 2) // 4).astype(np.uint8)


def read_half(path):
    """A stored half-size shot as an H x W x 3 uint8 array."""
    with open(path, "rb") as f:
        surfer.init(16, 16)
        img = surfer.image(f.read())
    rows = np.frombuffer(memoryview(img).cast("B"), np.uint8).reshape(img.h, img.stride)
    return rows[:, :img.w * 4].reshape(img.h, img.w, 4)[:, :, :3].copy()


def write_half(px, path):
    """Stores a half-size shot with 4 bits per channel (each value the middle
    of its step), which keeps the PNGs small; the comparisons allow more."""
    px = px & 0xF0 | 0x08
    surfer.init(16, 16)
    h, w = px.shape[:2]
    img = surfer.image_new(w, h, 1)
    rows = np.frombuffer(memoryview(img).cast("B"), np.uint8).reshape(img.h, img.stride)
    out = rows[:, :w * 4].reshape(h, w, 4)
    out[:, :, :3] = px
    out[:, :, 3] = 255
    with open(path, "wb") as f:
        f.write(surfer.write_png(img))


def main():
    import tempfile
    os.makedirs(SHOTS, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        jobs = [("demo.py", ["--pane", p], "demo_%s.png" % p) for p in PANES]
        jobs += [(name + ".py", args, name + ".png") for name, args in EXAMPLES.items()]
        for script, args, name in jobs:
            png = os.path.join(tmp, name)
            take(script, args, png, tmp)
            with open(png, "rb") as f:
                write_half(half(f.read()), os.path.join(SHOTS, name))
            print(name, os.path.getsize(os.path.join(SHOTS, name)), "bytes")


if __name__ == "__main__":
    main()
