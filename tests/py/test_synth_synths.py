"""Synths through c_yva: the default synths that start() sets up, a note on channel 1's
synth playing patch 0 through SDL's disk driver, and get_synth_commands."""
import os
import subprocess
import time

import numpy as np
from realtime import PLAYED

os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
import c_yva  # noqa: E402

VELKO = os.path.join(os.environ.get("VELKO_BUILD_DIR", ""), "velko")


def test_default_synths_and_their_commands(capfd):
    c_yva.start()
    time.sleep(0.1)  # the patches' changes reach the oscillators on the audio thread
    cmds = c_yva.get_synth_commands(1)
    assert cmds[0] == "iv6in6Z"
    assert len(cmds) == 8  # the synth, six oscillators, its bus
    assert cmds[1].startswith("v0w20")
    assert len(c_yva.get_synth_commands(1, False)) == 7
    assert c_yva.get_synth_commands(2)[0] == "iv6in8Z"
    assert c_yva.get_synth_commands(0)[:2] == ["iv1in1Z", "v0Z"]  # a plain sine differs from nothing
    assert c_yva.get_synth_commands(10)[0] == "if3iv1in38Z"  # the kit header set its flags
    assert c_yva.get_synth_commands(5) == []
    err = capfd.readouterr().err
    assert "yield_synth_events: synth 5 has no voices.\n" in err
    assert "ignored" not in err and "cannot" not in err


def test_a_note_on_channel_one_plays_patch_zero(tmp_path):
    raw = tmp_path / "out.raw"
    code = PLAYED + (
        "import c_yva\n"
        "c_yva.start()\n"
        "played(4410)\n"
        "c_yva.send_wire('i1n60l1Z')\n"
        "played(26460)\n"
        "c_yva.send_wire('i1n60l0Z')\n"
        "played(66150)\n"
    )
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(raw))
    r = subprocess.run([VELKO, "-c", code], env=env, capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stderr
    assert "ignored" not in r.stderr
    x = np.fromfile(raw, dtype="<i2").reshape(-1, 2)[:, 0].astype(np.float64)
    on = np.nonzero(x)[0]
    assert on.size > 0.5 * 44100
    peak_db = 20 * np.log10(np.abs(x).max() / 32768)
    assert -30 <= peak_db <= -6
    # Patch 0's pitch is the note's: its strongest line is near 261.6 Hz or an octave of it.
    tone = x[on[0] + 4410:on[0] + 4410 + 16384]
    mag = np.abs(np.fft.rfft(tone * np.hanning(len(tone))))
    f = np.argmax(mag[10:]) + 10
    hz = f * 44100 / len(tone)
    octaves = np.log2(hz / 261.63)
    assert abs(octaves - round(octaves)) < 0.03
    # It stops after the release: the last second is silent.
    assert np.all(x[-44100:] == 0)
