"""The demo heard through SDL's disk audio driver: keys typed on the computer
keyboard play channel 1's synth, and clicking the widgets moves what is heard
(the octave selector doubles the pitch, the level slider lowers the level)."""
import os
import subprocess

import numpy as np
from realtime import release_only

SOURCE = os.environ.get("VELKO_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
VELKO = os.path.join(os.environ.get("VELKO_BUILD_DIR", ""), "velko")
RATE = 44100

# Plays note C4 by typing "a", three times: as it starts, after a tap on the
# octave selector's right end, and after a tap near the level slider's
# bottom. Prints the frame at which each note was typed.
DRIVER = """
import sys, time
sys.path.insert(0, %(examples)r)
sys.argv = ["demo.py"]
import surfer
from demo import TAB_H, Tour
tour = Tour("sound")
w = tour.ctx["widgets"]
frame = 0

def run(n):
    global frame
    for _ in range(n):
        surfer.tick()
        frame += 1
        tour.step(frame)

def tap(widget, fx, fy):
    x = int(widget.x_pos + fx * widget.w)
    y = int(widget.y_pos + TAB_H + fy * widget.h)
    surfer._touch(x, y, surfer.TOUCH_DOWN)
    run(2)
    surfer._touch(x, y, surfer.TOUCH_UP)
    run(2)

run(90)
for action in (None, lambda: tap(w["octave"], 0.5, 0.5), lambda: tap(w["level"], 0.5, 0.7)):
    if action:
        action()
        run(10)
    surfer._key(surfer.KEY_TEXT, "a")
    print("typed", frame, tour.player.octave, round(tour.player.level, 3), flush=True)
    run(150)
"""


def bursts(x, floor):
    """(start, end) sample ranges where the smoothed level is above floor."""
    env = np.convolve(np.abs(x), np.ones(441) / 441, mode="same")
    on = env > floor
    edges = np.flatnonzero(np.diff(on.astype(np.int8)))
    if on[0]:
        edges = np.r_[0, edges]
    if on[-1]:
        edges = np.r_[edges, len(x) - 1]
    found = []
    for a, b in zip(edges[0::2], edges[1::2]):
        if found and a - found[-1][1] < RATE // 4:  # a dip inside one note
            found[-1] = (found[-1][0], b)
        else:
            found.append((a, b))
    return [(a, b) for a, b in found if b - a > RATE // 20]


def pitch(x):
    """The frequency of the strongest line."""
    n = 1 << 18
    mag = np.abs(np.fft.rfft(x * np.hanning(len(x)), n))
    lo = int(60 * n / RATE)
    return (np.argmax(mag[lo:]) + lo) * RATE / n


@release_only
def test_typed_notes_sound_and_the_widgets_move_them(tmp_path):
    raw = tmp_path / "out.raw"
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(raw))
    r = subprocess.run([VELKO, "-c", DRIVER % {"examples": os.path.join(SOURCE, "examples")}], env=env,
                       capture_output=True, text=True, timeout=90, cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    typed = [line.split() for line in r.stdout.splitlines() if line.startswith("typed")]
    octaves = [int(t[2]) for t in typed]
    levels = [float(t[3]) for t in typed]
    assert octaves == [0, 1, 1] and levels[0] == levels[1] == 0.8
    assert 0.1 < levels[2] < 0.5  # the tap below the slider's middle set a lower level
    x = np.fromfile(raw, dtype="<i2").reshape(-1, 2)[:, 0].astype(np.float64)
    assert np.abs(x).max() > 300, "no sound came out"
    found = bursts(x, 10)
    assert len(found) == 3, found
    notes = [x[a + RATE // 50:b] for a, b in found]
    f0, f1, f2 = (pitch(n) for n in notes)
    # Channel 1's patch sounds its strongest line at the note's pitch or an
    # octave of it; the octave selector's tap raised the second and third notes one octave.
    assert abs(np.log2(f1 / f0) - 1) < 0.03, (f0, f1)
    assert abs(np.log2(f2 / f1)) < 0.03, (f1, f2)
    # The level slider's tap lowered the third note: by the levels' ratio at
    # most, and through the synth's level curve by no less than its square root.
    peaks = [np.abs(n).max() for n in notes]
    ratio, want = peaks[2] / peaks[1], levels[2] / levels[1]
    assert want - 0.05 < ratio < want ** 0.5 + 0.05, (peaks, levels)
