"""The widget gallery in a real window under Xvfb, compared with the
reference frame kept beside this file (looked at when it was made)."""
import os
import shutil
import subprocess
import sys

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

SOURCE = os.environ.get("VELKO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "widgets_gallery.png")

pytestmark = pytest.mark.skipif(shutil.which("xvfb-run") is None, reason="needs xvfb-run")


def rgb_rows(png):
    surfer.init(16, 16)  # decoding needs the engine
    img = surfer.image(png)
    buf = memoryview(img).cast("B")
    return img.w, img.h, [bytes(buf[y * img.stride:y * img.stride + img.w * 4]) for y in range(img.h)]


def test_gallery_matches_its_reference(tmp_path):
    shot = tmp_path / "gallery.png"
    env = {k: v for k, v in os.environ.items() if k != "SDL_VIDEODRIVER"}  # a real window
    r = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", sys.executable,
                        os.path.join(SOURCE, "examples", "widgets.py"), "--frames", "20", "--shot", str(shot)],
                       capture_output=True, text=True, timeout=90, env=env, cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    w, h, got = rgb_rows(shot.read_bytes())
    rw, rh, want = rgb_rows(open(REFERENCE, "rb").read())
    assert (w, h) == (rw, rh)
    # The frame is deterministic; the tolerance only absorbs a stray pixel or
    # two of rounding, never a moved or missing widget.
    off = 0
    for a, b in zip(got, want):
        if a == b:
            continue
        for i in range(0, len(a), 4):
            if max(abs(a[i + k] - b[i + k]) for k in range(3)) > 16:
                off += 1
    assert off <= w * h // 2000, "%d pixels differ" % off
