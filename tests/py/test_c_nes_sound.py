"""c_nes with the synthesizer running on SDL's disk driver: the block hook's place in
the synthesizer's slot (start order, stop, restarts while the audio thread runs),
frame pacing with audio before the ring is primed and without audio, and the ring
counters the hook moves."""
import json
import os
import subprocess

import pytest

from nes_carts import cart

VELKO = os.path.join(os.environ.get("VELKO_BUILD_DIR", ""), "velko")


# Runs in its own process so that the live synthesizer stays out of other test files.
SCRIPT = r"""
import json, sys, time
import c_nes, c_yva
sys.path.insert(0, sys.argv[2])
from nes_carts import FrameImage

rom = open(sys.argv[1], "rb").read()
img = FrameImage()
out = {}

c_nes.start(rom)
out["before_synth"] = c_nes.audio_osc(0)
c_yva.start()
out["after_synth_start"] = c_nes.audio_osc(0)

c_nes.start(rom, True)
out["after_start"] = c_nes.audio_osc(12345)
steps = []
for _ in range(6):
    f0, level, taken = c_nes.frames(), c_nes.audio_level(), c_nes.audio_taken()
    ok = c_nes.frame(img)
    steps.append((ok, c_nes.frames() - f0, level < 2048 and taken == 0))
    time.sleep(0.03)
out["audio_steps"] = steps

# Long enough for the hook to drain whatever the console renders.
t_end = time.time() + 0.5
while time.time() < t_end:
    c_nes.frame(img)
    time.sleep(0.016)
time.sleep(0.1)
out["rendered"] = c_nes.apu_rendered()
out["taken"] = c_nes.audio_taken()
out["level"] = c_nes.audio_level()

c_nes.stop()
out["after_stop"] = c_nes.audio_osc(0)
out["stopped_counters"] = (c_nes.audio_taken(), c_nes.audio_level())
out["frame_after_stop"] = c_nes.frame(img)

# Restarts while the audio thread keeps calling the hook.
for _ in range(25):
    c_nes.start(rom, True)
    c_nes.frame(img)
    c_nes.frame(img)
out["after_restarts"] = c_nes.audio_osc(0)

# Without audio the hook is left as it is and the wall clock paces.
c_nes.start(rom, False)
out["no_audio"] = c_nes.audio_osc(0)
c_nes.frame(img)
time.sleep(0.1)
f0 = c_nes.frames()
c_nes.frame(img)
out["wall_frames"] = c_nes.frames() - f0
c_nes.stop()

errors = []
for args in ((), ("0",), (1.5,), (0, 0)):
    try:
        c_nes.audio_osc(*args)
        errors.append(None)
    except TypeError:
        errors.append("TypeError")
out["errors"] = errors
print("RESULT " + json.dumps(out))
"""


@pytest.fixture(scope="module")
def run(tmp_path_factory):
    tmp = tmp_path_factory.mktemp("nes_sound")
    rom = tmp / "loop.nes"
    rom.write_bytes(cart([0x4C, 0x00, 0x80]))  # JMP $8000
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(tmp / "out.raw"))
    here = os.path.dirname(os.path.abspath(__file__))
    r = subprocess.run([VELKO, "-c", SCRIPT, str(rom), here], env=env, cwd=tmp, capture_output=True,
                       text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    line = [ln for ln in r.stdout.splitlines() if ln.startswith("RESULT ")]
    assert line, r.stdout
    return json.loads(line[-1][len("RESULT "):])


def test_hook_follows_the_start_order(run):
    # Installed into the slot of a synthesizer that had not started; its start
    # installs a fresh configuration, so the console is heard only when started after it.
    assert run["before_synth"] is True
    assert run["after_synth_start"] is False
    assert run["after_start"] is True


def test_stop_and_restarts_keep_one_hook_in_place(run):
    assert run["after_stop"] is True  # a stopped console plays silence through it
    assert run["stopped_counters"] == [0, 0]
    assert run["frame_after_stop"] is False
    assert run["after_restarts"] is True
    assert run["no_audio"] is True  # a start without audio neither installs nor removes it


def test_pacing_with_and_without_audio(run):
    # With audio and the ring not primed (fewer than 2048 samples ever buffered, none
    # taken), each call runs exactly one frame however long the pause before it; once
    # primed, the audio consumption paces, from none to four frames a call. The wall
    # clock runs up to four after a 100 ms pause.
    steps = run["audio_steps"]
    assert all(ok for ok, _, _ in steps)
    unprimed = [frames for _, frames, before_priming in steps if before_priming]
    assert len(unprimed) >= 3  # a console frame renders about 735 samples
    assert unprimed == [1] * len(unprimed)
    assert all(0 <= frames <= 4 for _, frames, _ in steps)
    assert run["wall_frames"] == 4


def test_ring_counters_follow_what_the_console_rendered(run):
    rendered, taken, level = run["rendered"], run["taken"], run["level"]
    assert taken % 64 == 0 and taken <= rendered
    assert 0 <= level <= 8191
    if rendered >= 2048 + 64:
        assert taken > 0, "the hook drains a primed ring"
    else:
        # The console renders no samples yet: the ring never primes and the hook
        # plays silence without moving the read counter.
        assert (taken, level) == (0, rendered)


def test_audio_osc_argument(run):
    assert run["errors"] == ["TypeError", "TypeError", "TypeError", "TypeError"]
