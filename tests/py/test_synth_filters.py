"""Oscillator filter responses measured on white noise match the analytic designs."""
import os
import subprocess

import numpy as np
import pytest

signal = pytest.importorskip("scipy.signal")

FS = 44100.0
N = 1 << 19
LPF, BPF, HPF, LPF24, NOTCH, PHASER = 1, 2, 3, 4, 5, 6


def dump(ftype, hz, q, seed=1):
    tool = os.path.join(os.environ.get("VELKO_BUILD_DIR", ""), "tests", "synth", "test_filter_dump")
    if not os.path.exists(tool):
        pytest.skip("test_filter_dump not built")
    raw = subprocess.run([tool, str(ftype), str(hz), str(q), str(N), str(seed)],
                         check=True, capture_output=True).stdout
    used = np.frombuffer(raw[:8], dtype="<f8")[0]
    data = np.frombuffer(raw[8:], dtype="<i4").astype(np.float64)
    return used, data[:N], data[N:]


def rbj(ftype, w, q):
    """The biquad design in double precision with exact sine and cosine."""
    if ftype in (LPF, LPF24):
        w, q = np.clip(w, 0.0015915494, 0.45), max(q, 0.51)
    else:
        w, q = min(w, 0.45), max(q, 0.0001)
    s, c = np.sin(2 * np.pi * w), np.cos(2 * np.pi * w)
    alpha = s / (2 * q)
    a = [1 + alpha, -2 * c, 1 - alpha]
    b = {LPF: [-(1 - c) / 2, -(1 - c), -(1 - c) / 2],
         LPF24: [-(1 - c) / 2, -(1 - c), -(1 - c) / 2],
         HPF: [(1 + c) / 2, -(1 + c), (1 + c) / 2],
         BPF: [s / 2, 0, -s / 2],
         NOTCH: [1, -2 * c, 1]}[ftype]
    return b, a


def analytic(ftype, hz, q, freqs):
    w = hz / FS
    if ftype == PHASER:
        t = np.tan(np.pi * min(w, 0.45))
        k = (t - 1) / (t + 1)
        g = np.clip((q - 0.51) * 0.85 / 7.49, 0, 0.85)
        _, ap = signal.freqz([k, 1], [1, k], worN=freqs, fs=FS)
        z1 = np.exp(-2j * np.pi * freqs / FS)
        a6 = ap ** 6
        return 0.5 * (1 + a6 / (1 - g * z1 * a6))
    b, a = rbj(ftype, w, q)
    _, h = signal.freqz(b, a, worN=freqs, fs=FS)
    return h * h if ftype == LPF24 else h


def measured(x, y, freqs):
    """H1 estimate (cross spectrum over input spectrum) at the given frequencies."""
    f, pxy = signal.csd(x, y, fs=FS, nperseg=16384)
    _, pxx = signal.welch(x, fs=FS, nperseg=16384)
    h = pxy / pxx
    return np.interp(freqs, f, h.real) + 1j * np.interp(freqs, f, h.imag)


CASES = [
    (LPF, 200, 0.707), (LPF, 1000, 0.707), (LPF, 1000, 4.0), (LPF, 5000, 1.5),
    (HPF, 150, 0.707), (HPF, 2000, 2.0), (HPF, 6000, 0.5),
    (BPF, 300, 1.0), (BPF, 2500, 5.0), (BPF, 8000, 0.7),
    (NOTCH, 500, 1.0), (NOTCH, 3000, 4.0),
    (LPF24, 400, 0.707), (LPF24, 2000, 2.0),
    (PHASER, 300, 0.51), (PHASER, 1500, 6.0),
]


@pytest.mark.parametrize("ftype,hz,q", CASES)
def test_noise_response_matches_design(ftype, hz, q):
    used, x, y = dump(ftype, hz, q)
    assert abs(used / hz - 1) < 2e-3
    freqs = np.geomspace(100, 10000, 200)
    want = np.abs(analytic(ftype, used, q, freqs))
    got = np.abs(measured(x, y, freqs))
    want_db, got_db = 20 * np.log10(want), 20 * np.log10(np.maximum(got, 1e-12))
    # In dB where the response is above -40 dB; near the zeros of a notch or phaser,
    # where dB differences mean nothing, in absolute magnitude.
    loud = want_db > -40
    err = np.abs(got_db - want_db)[loud]
    assert err.max() < 0.5, f"worst {err.max():.2f} dB at {freqs[loud][err.argmax()]:.0f} Hz"
    assert np.max(np.abs(got - want)[~loud], initial=0) < 0.01


def test_24db_low_pass_rolls_off_at_24db_per_octave():
    used, x, y = dump(LPF24, 250, 0.707)
    freqs = np.array([2000.0, 4000.0])
    g = 20 * np.log10(np.abs(measured(x, y, freqs)))
    assert 23.0 < g[0] - g[1] < 26.0
    used, x, y = dump(LPF, 250, 0.707)
    g = 20 * np.log10(np.abs(measured(x, y, freqs)))
    assert 11.5 < g[0] - g[1] < 13.0
