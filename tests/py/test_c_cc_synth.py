"""c_cc on the synthesizer: compiled custom oscillators and bus effects, heard
through SDL's disk audio driver, their stats, errors and lifetimes."""
import gc
import os
import subprocess
import time

import numpy as np
import pytest
from realtime import PLAYED

os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
import c_cc  # noqa: E402
import c_yva  # noqa: E402

VELKO = os.path.join(os.environ.get("VELKO_BUILD_DIR", ""), "velko")

OSC = """
int sine(int *b, int n, int *p) {
    int i; int ph = p[P_PHASE]; int a = p[P_AMP] >> 15;
    for (i = 0; i < n; i++) { b[i] = isin(ph >> 16) * a; ph += p[P_STEP]; }
    return 0;
}
int level(int *b, int n, int *p) { int i; for (i = 0; i < n; i++) b[i] = 0x100000; return 0; }
int bad(int *b, int n, int *p) { b[n] = 1; return 0; }
int consts(int *b, int n, int ch) {
    int i; for (i = 0; i < n; i++) { b[i] = 0x100000; b[n + i] = -0x200000; } return 0;
}
"""


def run_velko(code, raw):
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=str(raw))
    r = subprocess.run([VELKO, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return np.fromfile(raw, dtype="<i2").reshape(-1, 2).astype(np.int64)


def mixed(sample):
    """A bus sample through bus volume 1 and the output stage (below the soft clip)."""
    g = ((8388608 >> 9) * 819) >> 4
    return ((sample >> 11) * (g >> 12)) >> 8


def centre_gain():
    """The mix's pan gain at pan 0.5 (its square root is the fast approximation)."""
    bits = np.array([0.5], dtype=np.float32).view(np.int32)[0]
    root = float(np.array([(bits >> 1) + 0x1FBB4000], dtype=np.int32).view(np.float32)[0])
    return int(root * 8388608.0) / 8388608.0


def wait_for_runs(stats, at_least):
    deadline = time.time() + 5
    while stats()[1] < at_least and time.time() < deadline:
        time.sleep(0.01)
    return stats()


@pytest.fixture(scope="module")
def yva():
    c_yva.start()


@pytest.fixture
def prog():
    p = c_cc.compile(OSC)
    yield p
    c_cc.osc(None)
    c_cc.effect(None)
    p.close()


# Attached before the synthesizer starts, on an oscillator near the top of the
# desktop's 1024: the state table covers it.
def test_custom_oscillator_heard_at_its_pitch(tmp_path):
    code = PLAYED + (
        "import c_cc, c_yva\n"
        f"p = c_cc.compile({OSC!r})\n"
        "c_cc.osc(p, 'sine', 2)\n"
        "c_yva.start()\n"
        "c_yva.send_wire('v1000w21p2f441l1')\n"
        "played(44100)\n"
        "print(c_cc.osc_stats(2))\n"
    )
    x = run_velko(code, tmp_path / "out.raw")
    left = x[:, 0]
    on = np.nonzero(left)[0]
    assert on.size > 44100 // 2
    tone = left[on[0]:on[-1] + 1]
    ups = np.nonzero((tone[:-1] < 0) & (tone[1:] >= 0))[0]
    freq = (len(ups) - 1) * 44100.0 / (ups[-1] - ups[0])
    assert abs(freq - 441.0) / 441.0 < 0.002
    spectrum = np.abs(np.fft.rfft(tone[:32768] * np.hanning(32768)))
    assert abs(np.argmax(spectrum) * 44100.0 / 32768 - 441.0) < 2
    assert abs(np.abs(tone).max() - mixed(0x800000) * centre_gain()) < 0.01 * mixed(0x800000)


def test_effect_writes_predicted_samples(tmp_path):
    code = PLAYED + (
        "import c_cc, c_yva\n"
        "c_yva.start()\n"
        f"p = c_cc.compile({OSC!r})\n"
        "c_cc.effect(p, 'consts')\n"
        "played(22050)\n"
    )
    x = run_velko(code, tmp_path / "out.raw")
    on = np.nonzero(x[:, 0])[0]
    assert on.size > 44100 // 4
    assert mixed(0x100000) == 408
    assert np.all(x[on[0]:on[-1] + 1] == [408, -816])
    assert on[-1] == len(x) - 1  # runs until the end


def test_argument_errors(prog):
    p = prog
    cases = [
        ((p, "sine", 4), ValueError, "^slot out of range$"),
        ((p, "sine", -1), ValueError, "^slot out of range$"),
        ((p,), TypeError, r"^osc\(program, name, slot=0\)$"),
        ((5, "sine"), TypeError, "^not a compiled program$"),
        ((p, "nope"), KeyError, "no function nope in this program"),
    ]
    for args, error, text in cases:
        with pytest.raises(error, match=text):
            c_cc.osc(*args)
    with pytest.raises(ValueError, match="^slot out of range$"):
        c_cc.osc_stats(-1)
    with pytest.raises(ValueError, match="^slot out of range$"):
        c_cc.osc_stats(4)
    with pytest.raises(TypeError, match=r"^effect\(program, name, bus=0\)$"):
        c_cc.effect(p)
    with pytest.raises(TypeError, match="^not a compiled program$"):
        c_cc.effect("p", "consts")
    with pytest.raises(KeyError, match="no function nope in this program"):
        c_cc.effect(p, "nope")
    closed = c_cc.compile(OSC)
    closed.close()
    for attach in (c_cc.osc, c_cc.effect):
        with pytest.raises(ValueError, match="^program was closed$"):
            attach(closed, "sine")


def test_a_failed_attach_leaves_the_slot_detached(yva, prog):
    c_cc.osc(prog, "level", 1)
    assert c_cc.osc_stats(1)[0] is True
    with pytest.raises(KeyError):
        c_cc.osc(prog, "nope", 1)
    assert c_cc.osc_stats(1)[0] is False
    c_cc.osc(prog, "level")
    assert c_cc.osc(None) is None
    assert c_cc.osc_stats() == (False, 0, None)


def test_run_error_reported_by_the_stats(yva, prog):
    c_cc.osc(prog, "bad", 3)
    c_yva.send_wire("v20w21p3f440l1")
    active, runs, error = wait_for_runs(lambda: c_cc.osc_stats(3), 1)
    assert (active, runs, error) == (False, 1, "bad memory write")
    time.sleep(0.05)
    assert c_cc.osc_stats(3) == (False, 1, "bad memory write")
    c_yva.send_wire("v20l0")


def test_dropped_program_keeps_running_while_attached(yva):
    c_cc.osc(c_cc.compile(OSC), "level", 0)
    c_cc.effect(c_cc.compile(OSC), "consts", 0)
    gc.collect()
    c_yva.send_wire("v21w21p0f440l1")
    first = wait_for_runs(c_cc.osc_stats, 1)[1]
    active, runs, _ = wait_for_runs(c_cc.osc_stats, first + 20)
    assert active is True and runs >= first + 20
    assert wait_for_runs(c_cc.effect_stats, 20)[0] is True
    c_cc.osc(None)
    c_cc.effect(None)
    gc.collect()
    assert c_cc.osc_stats()[0] is False and c_cc.effect_stats()[0] is False
    c_yva.send_wire("v21l0")


def test_close_while_attached(yva):
    p = c_cc.compile(OSC)
    c_cc.osc(p, "sine", 0)
    c_cc.osc(p, "level", 2)
    c_cc.effect(p, "consts", 1)
    c_yva.send_wire("v22w21p2f440l1")
    wait_for_runs(lambda: c_cc.osc_stats(2), 5)
    p.close()
    p.close()
    assert c_cc.osc_stats(0)[0] is False
    assert c_cc.osc_stats(2)[0] is False
    assert c_cc.effect_stats()[0] is False
    runs = c_cc.osc_stats(2)[1]
    time.sleep(0.05)
    assert c_cc.osc_stats(2)[1] == runs
    with pytest.raises(ValueError, match="^program was closed$"):
        p.call("level", 0, 0, 0)
    c_yva.send_wire("v22l0")


def test_direct_calls_start_with_a_cleared_stack():
    p = c_cc.compile("int peek() { int a[400]; int i; int s = 0; for (i = 0; i < 400; i++) s |= a[i]; return s; }")
    assert p.call("peek") == 0
    p.close()
