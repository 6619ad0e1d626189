"""Measures of the sound the c_nes tests record through the synthesizer: blocks
played as silence, the stretches between them and their pitch."""
import json
import os
import subprocess

import numpy as np
import pytest
from realtime import REASON, SANITIZED


def starved(seg):
    """Mask of the samples in runs of 32 or more exact zeros: blocks the hook played
    as silence because the ring ran dry (the pacing's business, not the APU's)."""
    zero = np.concatenate(([0], (seg == 0).astype(np.int8), [0]))
    edges = np.diff(zero)
    mask = np.zeros(len(seg), dtype=bool)
    for a, b in zip(np.nonzero(edges == 1)[0], np.nonzero(edges == -1)[0]):
        if b - a >= 32:
            mask[a:b] = True
    return mask


def runs(seg, shortest=256):
    """The stretches of `seg` between blocks played as silence, `shortest` samples
    or longer. The silence is inserted, not played over: the sound goes on after
    it, but the samples at its edges are blends, so no measure spans a gap."""
    gap = np.concatenate(([True], starved(seg), [True]))
    edges = np.nonzero(np.diff(gap.astype(np.int8)))[0]
    return [seg[a:b] for a, b in zip(edges[::2], edges[1::2]) if b - a >= shortest]


def frequency(seg, rate=44100.0):
    """From the spacing of rising zero crossings inside each stretch between blocks
    played as silence; spacings far from the median are left out."""
    periods = []
    for run in runs(seg):
        ups = np.nonzero((run[:-1] < 0) & (run[1:] >= 0))[0]
        periods.extend(np.diff(ups))
    if len(periods) < 10:
        return 0.0
    periods = np.array(periods)
    med = np.median(periods)
    good = periods[np.abs(periods - med) < 0.15 * med]
    return rate * len(good) / good.sum()


def note_spans(left, count, note_samples, threshold=200):
    """Sample ranges of `count` notes of `note_samples` samples each, from the onset
    of the first one, timed on the sound alone: a block played as silence delays
    all that follows it, so it takes no part of a note's time."""
    played = np.nonzero(~starved(left))[0]
    onset = int(np.nonzero(np.abs(left[played]) > threshold)[0][0])
    assert len(played) > onset + count * note_samples, "the recording ends before the last note"
    bounds = [int(played[onset + int(k * note_samples)]) for k in range(count + 1)]
    return list(zip(bounds[:-1], bounds[1:]))


# Plays a cart through the synthesizer at 60 frames a second; `each_frame` is
# code run after every frame, which may add to `out`.
PLAY = r"""
import json, sys, time
import c_nes, c_yva
sys.path.insert(0, sys.argv[3])
from nes_carts import FrameImage

c_yva.start()
c_nes.start(open(sys.argv[1], "rb").read())
c_yva.send_wire("v1023w14l1")  # above every default synth's oscillators
img = FrameImage()
out = {}
t_end = time.time() + float(sys.argv[2])
next_frame = time.time()
while time.time() < t_end:
    c_nes.frame(img)
%s
    next_frame += 1 / 60.0
    time.sleep(max(0.0, next_frame - time.time()))
out.update(frames=c_nes.frames(), rendered=c_nes.apu_rendered(), taken=c_nes.audio_taken())
print("RESULT " + json.dumps(out))
"""


def record(rom, seconds, tmp, each_frame=""):
    """Plays the image `rom` for `seconds` in a velko process of its own, on SDL's
    disk audio driver: returns what the play put in `out` and the samples written,
    one row of (left, right) each."""
    if SANITIZED:
        pytest.skip(REASON)
    path, raw = tmp / "cart.nes", tmp / "out.raw"
    path.write_bytes(rom)
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(raw))
    velko = os.path.join(os.environ.get("VELKO_BUILD_DIR", ""), "velko")
    here = os.path.dirname(os.path.abspath(__file__))
    r = subprocess.run([velko, "-c", PLAY % each_frame, str(path), str(seconds), here], env=env, cwd=tmp,
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    line = [ln for ln in r.stdout.splitlines() if ln.startswith("RESULT ")]
    assert line, r.stdout
    return json.loads(line[-1][len("RESULT "):]), np.fromfile(raw, dtype="<i2").reshape(-1, 2).astype(np.int64)
