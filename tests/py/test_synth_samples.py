"""Samples, FM and the sample bank through c_yva: sample lengths, WAV files made by sox
streamed at the right pitch and cleanly, stereo channels, FM sidebands against Bessel
functions, and every built-in sample played to its end through SDL's disk driver."""
import os
import shutil
import subprocess

import numpy as np
import pytest
from scipy import optimize, signal, special
from realtime import PLAYED

os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
import c_yva  # noqa: E402

VELKO = os.path.join(os.environ.get("VELKO_BUILD_DIR", ""), "velko")
needs_sox = pytest.mark.skipif(shutil.which("sox") is None, reason="sox is not installed")


def render(tmp_path, body, timeout=60):
    """Runs body in a fresh velko whose audio goes to a file; returns the left channel.
    The body times its notes with played(frames)."""
    raw = tmp_path / "out.raw"
    code = PLAYED + "import c_yva\nc_yva.start()\n" + body
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(raw))
    r = subprocess.run([VELKO, "-c", code], env=env, capture_output=True, text=True, timeout=timeout)
    assert r.returncode == 0, r.stderr
    return np.fromfile(raw, dtype="<i2").reshape(-1, 2)[:, 0].astype(np.float64), r.stderr


def sox(*args):
    subprocess.run(["sox", *args], check=True, capture_output=True)


def segments(x, gap=1500):
    """(start, end) of the runs of nonzero samples separated by at least gap zeros."""
    nz = np.nonzero(x)[0]
    if nz.size == 0:
        return []
    breaks = np.nonzero(np.diff(nz) > gap)[0]
    starts = np.concatenate(([nz[0]], nz[breaks + 1]))
    ends = np.concatenate((nz[breaks], [nz[-1]]))
    return list(zip(starts, ends + 1))


def line_levels(x, freqs):
    """Level of each frequency in a flat-top windowed spectrum (no scalloping loss)."""
    w = signal.windows.flattop(len(x))
    m = np.abs(np.fft.rfft(x * w))
    bin_hz = 44100.0 / len(x)
    return [m[int(round(f / bin_hz)) - 3:int(round(f / bin_hz)) + 4].max() for f in freqs]


def sine_fit(x):
    """Frequency of x and the level of everything that is not that sine, in dB."""
    n = np.arange(len(x))
    mag = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    f0 = np.argmax(mag) * 44100.0 / len(x)

    def residual(p):
        return x - (p[0] * np.sin(2 * np.pi * p[2] / 44100 * n) + p[1] * np.cos(2 * np.pi * p[2] / 44100 * n) + p[3])

    fit = optimize.least_squares(residual, [np.std(x), 0.0, f0, 0.0], x_scale=[1000, 1000, 1, 1])
    res = residual(fit.x)
    return fit.x[2], 20 * np.log10(np.sqrt(np.mean(res ** 2)) / np.sqrt(np.mean((x - res) ** 2)))


def test_sample_lengths():
    c_yva.start()
    builtin = [c_yva.pcm_len(p) for p in range(24)]
    assert sum(builtin) == 270278
    assert builtin[19:] == [16384] * 5
    assert min(builtin) > 1000
    assert sum(c_yva.pcm_len(p) for p in range(256, 392)) == 1867894
    # Presets that name nothing play built-in sample 0.
    assert c_yva.pcm_len(24) == c_yva.pcm_len(392) == c_yva.pcm_len(-5) == builtin[0]
    assert c_yva.pcm_len(1 << 40) == builtin[0]


@needs_sox
def test_loaded_wav_length_and_refusals(tmp_path, capfd):
    c_yva.start()
    good = tmp_path / "good.wav"
    sox("-n", "-r", "22050", "-b", "16", "-c", "1", str(good), "synth", "0.5", "sine", "300")
    c_yva.send_wire(f"zF400,{good},60Z")
    assert c_yva.pcm_len(400) == 11025
    for name, opts in (("eight.wav", ["-b", "8"]), ("three.wav", ["-c", "3"])):
        path = tmp_path / name
        sox("-n", "-r", "22050", *opts, str(path), "synth", "0.1", "sine", "300")
        c_yva.send_wire(f"zF401,{path}Z")
        assert c_yva.pcm_len(401) == c_yva.pcm_len(0)
    assert capfd.readouterr().err.count("Could not parse WAVE file") == 2


@needs_sox
def test_streamed_sine_plays_at_each_notes_pitch_cleanly(tmp_path):
    wav = tmp_path / "sine.wav"
    sox("-n", "-r", "44100", "-b", "16", "-c", "1", str(wav), "synth", "2", "sine", "440", "vol", "0.5")
    notes = (57, 62, 69, 76)
    body = f"c_yva.send_wire('zF300,{wav},69Z')\n"
    for n in notes:
        body += f"c_yva.send_wire('v900w7p300n{n}l1Z')\nplayed(22050)\nc_yva.send_wire('v900l0Z')\nplayed(6615)\n"
    x, _ = render(tmp_path, body)
    segs = segments(x)
    assert len(segs) == len(notes)
    for (a, b), n in zip(segs, notes):
        tone = x[a + 256:b - 256]
        assert len(tone) > 15000
        freq, noise_db = sine_fit(tone[:16384])
        expected = 440.0 * 2 ** ((n - 69) / 12)
        assert abs(freq - expected) / expected < 0.001, n
        assert noise_db < -50, (n, noise_db)


@needs_sox
def test_stereo_waves_pick_left_right_or_both(tmp_path):
    wav = tmp_path / "stereo.wav"
    sox("-n", "-r", "44100", "-b", "16", "-c", "2", str(wav), "synth", "1", "sine", "440", "sine", "660", "vol", "0.5")
    body = f"c_yva.send_wire('zF301,{wav},69Z')\n"
    for wave in (17, 18, 7):
        body += f"c_yva.send_wire('v900w{wave}p301l1Z')\nplayed(17640)\nc_yva.send_wire('v900l0Z')\nplayed(6615)\n"
    x, _ = render(tmp_path, body)
    segs = segments(x)
    assert len(segs) == 3
    levels = [line_levels(x[a + 512:a + 512 + 8192], (440, 660)) for a, _ in segs]
    (l17, r17), (l18, r18), (l7, r7) = levels
    assert r17 < 1e-3 * l17 and l18 < 1e-3 * r18
    assert abs(20 * np.log10(l7 / l17) + 6.02) < 0.2 and abs(20 * np.log10(r7 / r18) + 6.02) < 0.2


# Two operators of algorithm 5: operator 5 (a sine at fm) modulates operator 6 (the
# carrier at fc) through bus one. A modulator of amplitude A shifts the carrier's phase by
# A cycles, so the index is 2 pi A and line n has the level |J_n(index)|.
@pytest.mark.parametrize("index", [1.0, 3.0])
def test_fm_sidebands_follow_bessel_functions(tmp_path, index):
    fm, fc = 200.0, 2000.0  # lines of every order that matters stay above 0 Hz
    amp = index / (2 * np.pi)
    body = (
        f"c_yva.send_wire('v901w0f{fm}a{amp:.6f},0,0,1Zv902w0f{fc}a1,0,0,1Zv900w8o5O,,,,901,902l1Z')\n"
        "played(52920)\n"
    )
    x, _ = render(tmp_path, body)
    on = np.nonzero(x)[0]
    seg = x[on[0] + 4410:on[0] + 4410 + 32768]
    assert len(seg) == 32768
    orders = [-3, -2, -1, 0, 1, 2, 3]
    levels = line_levels(seg, [fc + k * fm for k in orders])
    carrier = levels[orders.index(0)]
    j0 = abs(special.jv(0, index))
    for k, level in zip(orders, levels):
        if k == 0 or abs(special.jv(k, index)) < 0.01:
            continue
        expected = 20 * np.log10(abs(special.jv(k, index)) / j0)
        assert abs(20 * np.log10(level / carrier) - expected) < 0.5, (index, k)


# Each built-in sample and a few bank entries, played four times faster than recorded
# (22,050 Hz data at 1760 Hz for 440), last len / 2 output samples and then stop.
# Each note is followed by a quarter second of silence.
def test_every_builtin_sample_and_bank_entries_play_and_stop(tmp_path):
    c_yva.start()
    presets = list(range(24)) + [256, 264, 270, 300, 391]
    lengths = [c_yva.pcm_len(p) for p in presets]
    body = ""
    for p, n in zip(presets, lengths):
        body += f"c_yva.send_wire('v900w7p{p}f1760l1Z')\nplayed({n // 2 + 11025})\n"
    body += "played(4410)\n"
    x, err = render(tmp_path, body, timeout=120)
    segs = segments(x)
    assert len(segs) == len(presets), err
    for (a, b), p, n in zip(segs, presets, lengths):
        assert 0.8 * n / 2 <= b - a <= n / 2 + 64, p
        assert np.abs(x[a:b]).max() > 1000, p  # a full-scale sine mixes to a peak of 2307
    assert np.all(x[segs[-1][1]:] == 0)
