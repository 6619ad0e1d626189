"""Regressions of the graphics faults found by independent checks: damaged
PNG data, frame waits, unbounded vector drawing and the RGB565 fill."""
import os
import struct
import subprocess
import sys
import time
import zlib

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer


@pytest.fixture(autouse=True)
def display():
    surfer.init(64, 48)
    yield
    surfer.frame_rate(0)
    surfer.init()


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def grey_png(samples, level=9):
    raw = b"\x00" + bytes(samples)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", len(samples), 1, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, level)) + chunk(b"IEND", b""))


def test_damaged_compressed_data_fails_to_decode():
    good = grey_png([0x28] * 4, level=0)
    assert memoryview(surfer.image(good)).cast("I")[1] == 0xFF282828
    # One byte of the stored data changed and the chunk CRC made right again:
    # only the zlib stream's Adler-32 shows it.
    start = good.index(b"IDAT")
    idat = bytearray(good[start + 4:good.index(b"IEND") - 8])
    idat[2 + 5 + 2] ^= 0xFF  # zlib header, stored block header, filter byte and a sample
    bad = good[:start - 4] + chunk(b"IDAT", bytes(idat)) + chunk(b"IEND", b"")
    with pytest.raises(ValueError, match="^png decode failed$"):
        surfer.image(bad)
    with pytest.raises(ValueError, match="^png decode failed$"):
        surfer.image(bad, True)


def test_frame_waits_end_promptly_on_ctrl_c():
    script = (
        "import surfer, sys, time\n"
        "surfer.init(32, 32)\n"
        "surfer.frame_rate(0.01)\n"
        "surfer.tick(); surfer.tick()\n"
        "print('waiting', flush=True)\n"
        "t = time.monotonic()\n"
        "try:\n"
        "    while True: surfer.tick()\n"
        "except KeyboardInterrupt:\n"
        "    print('interrupted', round(time.monotonic() - t, 3), flush=True)\n")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    p = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True, env=env)
    try:
        assert p.stdout.readline() == "waiting\n"
        time.sleep(0.3)  # well inside a one-second frame wait
        sent = time.monotonic()
        p.send_signal(2)
        out = p.stdout.readline()
        ended = time.monotonic() - sent
        assert p.wait(timeout=10) == 0
    finally:
        p.kill()
    assert out.startswith("interrupted")
    assert ended < 0.25, ended


def test_absurd_vector_drawing_covers_what_it_reaches():
    import random
    rng = random.Random(1)
    pts = [(rng.uniform(-1000, 1000), rng.uniform(-1000, 33767)) for _ in range(4096)]
    img = surfer.image_new(1, 32767, surfer.A8)
    img.lines(pts, 0xFFFF, 1e30)  # once 82 s in one call
    assert set(memoryview(img)[0::img.stride]) == {255}
    img = surfer.image_new(1, 32767, surfer.A8)
    img.poly(pts, 0xFFFF)  # once 16 s
    far = surfer.image_new(16, 16, surfer.A8)
    far.poly([(-1e6, -1e6), (1e6, -1e6), (1e6, 1e6), (-1e6, 1e6)], 0xFFFF)
    assert set(memoryview(far)[i * far.stride + x] for i in range(16) for x in range(16)) == {255}


SOURCE = os.environ.get("VELKO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


@pytest.mark.parametrize("name, rows, panes", [
    # The demo's effects pane: three columns of 150-pixel tiles at scale 2 on 1024 pixels.
    ("demo.py", list(range(50, 210, 9)) + list(range(232, 390, 9)), [(24, 324), (348, 648), (672, 972)]),
    # The effects example's three columns of 150-pixel tiles on 480 pixels.
    ("effects.py", list(range(12, 130, 9)) + list(range(142, 260, 9)), [(8, 158), (165, 315), (323, 473)]),
])
def test_example_panes_are_laid_out_evenly(name, rows, panes):
    script = (
        "import runpy, sys, surfer\n"
        f"sys.argv = [{name!r}, '--frames', '4', '--pane', 'effects']\n"
        f"runpy.run_path({os.path.join(SOURCE, 'examples', name)!r}, run_name='__main__')\n"
        f"rows = {list(rows)!r}\n"
        "bg = surfer.fb_read(0, rows[0], 1, 1)\n"
        "cols = set()\n"
        "for y in rows:\n"
        "    line = surfer.fb_read(0, y, surfer.screen().w, 1)\n"
        "    cols |= {x for x in range(len(line) // 3) if line[3 * x:3 * x + 3] != bg}\n"
        "print(sorted(cols))\n")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
               PYTHONPATH=os.path.join(SOURCE, "examples"))
    r = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    want = sorted(x for a, b in panes for x in range(a, b))
    assert eval(r.stdout) == want
