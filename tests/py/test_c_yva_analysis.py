"""c_yva output analysis: scope, spectrum, levels, the scope trace drawn into an image,
and the beat tracker listening to a click track fed as audio input (checked against
aubio when it is installed)."""
import math
import os
import shutil
import subprocess
import time
import wave

import numpy as np
import pytest
from realtime import release_only

os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
import c_yva  # noqa: E402

VELKO = os.path.join(os.environ.get("VELKO_BUILD_DIR", ""), "velko")


class Rgb565(bytearray):
    """An image-protocol object: w x h RGB565 pixels, counting its flushes."""

    def __init__(self, w, h, stride=None):
        self.w, self.h, self.stride, self.format = w, h, stride or 2 * w, 0
        super().__init__(self.stride * h)
        self.flushes = 0

    def flush(self):
        self.flushes += 1

    def rows(self):
        return np.frombuffer(bytes(self), dtype="<u2").reshape(self.h, self.stride // 2)[:, : self.w]


@pytest.fixture(scope="module", autouse=True)
def engine():
    c_yva.start()
    yield


def quiet():
    c_yva.send_wire("v900l0")
    time.sleep(0.1)


def steady(read, tries=500):
    """Calls read() between two identical scopes, so the history stood still meanwhile."""
    for _ in range(tries):
        before = c_yva.scope(256)
        result = read()
        if c_yva.scope(256) == before:
            return before, result
    pytest.fail("the history never stood still")


def test_scope_sizes():
    for n, size in ((0, 1), (-5, 1), (1, 1), (7, 7), (256, 256), (1000, 256), (10**6, 256)):
        left, right = c_yva.scope(n)
        assert len(left) == len(right) == size
    with pytest.raises(TypeError):
        c_yva.scope(1.5)


def test_scope_picks_every_kth_frame():
    c_yva.send_wire("v900w1f441l0.8")  # a sawtooth: every sample differs from its neighbours
    time.sleep(0.05)
    (full_l, full_r), (left, right) = steady(lambda: c_yva.scope(5))
    assert left == [full_l[i * 256 // 5] for i in range(5)]
    assert right == [full_r[i * 256 // 5] for i in range(5)]
    quiet()


def test_spectrum_sizes_and_silence():
    quiet()
    time.sleep(0.05)
    for n, size in ((0, 1), (-3, 1), (3, 3), (128, 128), (500, 128)):
        left, right = c_yva.spectrum(n)
        assert len(left) == len(right) == size
        assert all(v == 0 for v in left + right)  # -120 dB


def numpy_bands(samples, n):
    i = np.arange(256)
    w = 0.5 - 0.5 * np.cos(2 * np.pi * i / 255)
    power = np.abs(np.fft.fft(np.asarray(samples, dtype=np.float64) * w / 32768.0)) ** 2
    c = 128 // n
    mean = power[: n * c].reshape(n, c).mean(axis=1)
    db = np.where(mean > 1e-12, 10 * np.log10(np.maximum(mean, 1e-300)), -120.0)
    return np.clip(((db + 80) * 3.1875).astype(np.int64), 0, 255)


@pytest.mark.parametrize("n", [128, 16, 3])
def test_spectrum_bands_match_numpy(n):
    c_yva.send_wire("v900w1f1500l0.6")
    time.sleep(0.05)
    (left, right), (bands_l, bands_r) = steady(lambda: c_yva.spectrum(n))
    assert np.max(np.abs(numpy_bands(left, n) - bands_l)) <= 1
    assert np.max(np.abs(numpy_bands(right, n) - bands_r)) <= 1
    assert max(bands_l) > 100  # a loud tone is in the picture
    quiet()


def test_levels_hold_peaks_until_read():
    c_yva.send_wire("v900w0f441l1")
    time.sleep(0.1)
    left, right = c_yva.levels()
    assert 0.05 < left <= 1.0 and 0.05 < right <= 1.0
    quiet()
    time.sleep(0.05)
    c_yva.levels()
    assert c_yva.levels() == (0.0, 0.0)


def test_scope_draw_refuses_images_that_are_not_rgb565():
    for img in (Rgb565(64, 1), Rgb565(1, 64), Rgb565(64, 32, stride=100)):
        with pytest.raises(ValueError, match="^scope_draw: not an RGB565 image$"):
            c_yva.scope_draw(img, 0, 10.0, 0xFFFF, 0, 0x1111)
        assert img.flushes == 0
    short = Rgb565(64, 32)
    short.h = 40  # claims more rows than its buffer holds
    with pytest.raises(ValueError, match="^scope_draw: not an RGB565 image$"):
        c_yva.scope_draw(short, 0, 10.0, 0xFFFF, 0, 0x1111)
    with pytest.raises(TypeError):
        c_yva.scope_draw(b"x" * 4096, 0, 1.0, 1, 0, 0)  # read-only buffer


def test_scope_draw_silence_is_a_flat_line():
    quiet()
    time.sleep(0.05)
    img = Rgb565(2000, 40)
    img[:] = b"\x55" * len(img)
    assert c_yva.scope_draw(img, 0, 20.0, 0xF800, 0x0000, 0x07E0) == 0
    assert img.flushes == 1
    px = img.rows()
    assert (px[20:22, :1024] == 0xF800).all()  # two rows at the middle
    assert (px[0, :1024] == 0).all()  # the first erase clears row 0
    assert (px[:, 1024:] == 0x5555).all()  # only 1024 columns are drawn


def expected_trace(samples, w, h, gain):
    ys = []
    for j in range(w):
        p = j * 65280 // (w - 1)
        s = samples[p >> 8]
        if p & 0xFF:
            s += int((samples[(p >> 8) + 1] - s) * (p & 0xFF) / 256)
        ys.append(min(max(h // 2 - math.trunc(s * gain / 32768), 0), h - 1))
    return ys


def test_scope_draw_traces_and_erases_the_history():
    c_yva.send_wire("v900w0f300l1")
    time.sleep(0.05)
    w, h, gain = 300, 64, 400.0
    images = [Rgb565(w, h), Rgb565(w, h)]  # the two channels keep their own traces
    for ch, img in enumerate(images):
        (left, right), peak = steady(lambda: c_yva.scope_draw(img, ch, gain, 0xFFFF, 0x0001, 0x0002))
        samples = left if ch == 0 else right
        assert peak == max(abs(s) for s in samples) > 1000
        px = img.rows()
        ys = expected_trace(samples, w, h, gain)
        for j in range(w):
            lo, hi = min(ys[j - 1] if j else ys[0], ys[j]), max(ys[j - 1] if j else ys[0], ys[j])
            if lo == hi and hi < h - 1:
                hi += 1
            col = px[:, j]
            assert (col[lo : hi + 1] == 0xFFFF).all(), j
            assert ((col == 0xFFFF) == ((np.arange(h) >= lo) & (np.arange(h) <= hi))).all(), j
    # The next trace erases the old one: with silence only the flat line is left.
    quiet()
    time.sleep(0.05)
    for ch, img in enumerate(images):
        c_yva.scope_draw(img, ch, gain, 0xFFFF, 0x0001, 0x0002)
        px = img.rows()
        assert (px[h // 2 : h // 2 + 2] == 0xFFFF).all()
        assert not (np.delete(px, [h // 2, h // 2 + 1], axis=0) == 0xFFFF).any()


def test_scope_draw_with_absurd_gains_stays_inside():
    c_yva.send_wire("v900w0f300l1")
    time.sleep(0.05)
    img = Rgb565(50, 10)
    for gain in (1e300, -1e300, float("inf"), float("nan"), 0.0):
        c_yva.scope_draw(img, 1, gain, 0xFFFF, 0, 0)
    quiet()


def test_tap_source_switches_and_reports():
    assert c_yva.tap_source() == 0
    assert c_yva.tap_source(1) == 1
    assert c_yva.tap_source() == 1
    time.sleep(0.05)
    left, right = c_yva.scope(256)
    assert not any(left + right)  # no audio input on this device
    assert c_yva.tap_source(0) == 0


def test_beat_on_a_playback_only_device_reports_nothing():
    c_yva.beat_reset()
    time.sleep(0.2)
    beats, tempo, conf, last, nxt, onsets, rms, now = c_yva.beat()
    assert (beats, tempo, conf, last, nxt, onsets, rms) == (0, 0.0, 0.0, 0, 0, 0, 0.0)
    assert now == c_yva.ticks_ms() or now <= c_yva.ticks_ms()


# The beat tracker on a 120 BPM click track, fed as audio input through SDL's disk driver.

RATE = 44100


def click_track(seconds, bpm=120.0):
    x = np.zeros(int(seconds * RATE), dtype=np.float64)
    period = int(round(RATE * 60.0 / bpm))
    t = np.arange(int(0.015 * RATE)) / RATE
    click = 0.6 * np.sin(2 * np.pi * 2000 * t) * np.exp(-t / 0.004)
    for start in range(RATE // 10, len(x) - len(click), period):
        x[start : start + len(click)] += click
    return (x * 32767).astype("<i2")


@pytest.fixture(scope="module")
def clicks(tmp_path_factory):
    d = tmp_path_factory.mktemp("clicks")
    mono = click_track(14.0)
    raw = d / "clicks.raw"
    np.repeat(mono, 2).tofile(raw)  # interleaved stereo, as the capture device takes it
    wav = d / "clicks.wav"
    with wave.open(str(wav), "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(mono.tobytes())
    return raw, wav


@release_only
def test_beat_tracks_a_120_bpm_click_track(clicks, tmp_path):
    raw, _ = clicks
    code = (
        "import c_yva, time\n"
        "c_yva.start()\n"
        "c_yva.audio_in(True)\n"
        "c_yva.beat_reset()\n"
        "time.sleep(8.5)\n"
        "print(c_yva.beat())\n"
    )
    env = dict(os.environ)
    env.update({"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": str(tmp_path / "out.raw"),
                "SDL_DISKAUDIOFILEIN": str(raw)})
    r = subprocess.run([VELKO, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    beats, tempo, conf, last, nxt, onsets, rms, now = eval(r.stdout.strip().splitlines()[-1])
    assert abs(tempo - 120.0) <= 3.0, r.stdout
    assert conf >= 0.05
    assert onsets >= 10 and beats >= 4
    assert 0 < last < nxt <= now + 520


def test_aubio_agrees_on_the_click_track(clicks):
    aubio = shutil.which("aubio")
    if not aubio:
        pytest.skip("aubio-tools not installed")
    _, wav = clicks
    # aubio's beat times; its tempo is the median spacing of consecutive beats.
    r = subprocess.run([aubio, "beat", str(wav)], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    times = np.array([float(t) for t in r.stdout.split()])
    assert len(times) >= 8
    bpm = 60.0 / np.median(np.diff(times))
    assert abs(bpm - 120.0) <= 3.0
