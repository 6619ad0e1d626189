"""c_yva module: start, wire messages, limits, device calls, and the sound that reaches
the audio device (through SDL's disk driver, analysed with numpy)."""
import os
import subprocess
import sys
import threading
import time

import numpy as np
import pytest
from realtime import PLAYED

os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
import c_yva  # noqa: E402

VELKO = os.path.join(os.environ.get("VELKO_BUILD_DIR", ""), "velko")


def run_velko(code, env_extra, timeout=30):
    env = dict(os.environ)
    env.update(env_extra)
    return subprocess.run([VELKO, "-c", code], env=env, capture_output=True, text=True, timeout=timeout)


# Runs first: nothing has started the engine in this process yet.
def test_calls_before_start_raise_and_leave_the_engine_alone():
    with pytest.raises(RuntimeError, match="^yva not running$"):
        c_yva.send_wire("v0l1")
    with pytest.raises(RuntimeError, match="^yva not running$"):
        c_yva.send_wire_from_sysex("v0l1")
    assert c_yva.ticks_ms() == 0
    assert c_yva.audio_in(True) is True  # remembered, but start turns audio input off
    assert c_yva.audio_device() == (-1, -1, True)


def test_start_once_with_the_desktop_configuration():
    assert c_yva.start() is True
    assert c_yva.start() is True
    assert c_yva.limits() == {
        "oscs": 1024, "buses": 16, "voices": 192, "synths": 64, "slots": 1024,
        "audio_in": False, "pcm": 24, "block": 64, "rate": 44100,
    }
    assert c_yva.audio_in() is True
    t0 = c_yva.ticks_ms()
    time.sleep(0.1)
    assert c_yva.ticks_ms() > t0  # the audio device renders blocks
    assert isinstance(c_yva.blocks(), int) and c_yva.blocks() > 0


def test_message_length_limit():
    c_yva.start()
    c_yva.send_wire("v1l0" + " " * 4091)
    c_yva.send_wire(b"v1l0" + b" " * 4091)
    for text in ("v1l0" + " " * 4092, b"v1l0" + b" " * 4092):
        with pytest.raises(ValueError, match="^yva message too long$"):
            c_yva.send_wire(text)
    with pytest.raises(ValueError, match="^yva message too long$"):
        c_yva.send_wire_from_sysex("x" * 4096)
    with pytest.raises(TypeError):
        c_yva.send_wire(5)


def test_desktop_only_answers():
    c_yva.start()
    with pytest.raises(RuntimeError, match="^no CV on the desktop$"):
        c_yva.cv_in(0)
    with pytest.raises(RuntimeError, match="^no CV on the desktop$"):
        c_yva.cv_out(0, 1.0)
    assert c_yva.set_cv_from_osc(1, 2) is None
    assert c_yva.live() is None
    assert c_yva.render_load() == 0.0
    assert c_yva.overloads() == (0, 0.0)
    with pytest.raises(TypeError):
        c_yva.cv_in()


def test_devices_and_midi_queue_state():
    c_yva.start()
    playback, capture = c_yva.audio_devices()
    assert all(isinstance(n, str) and n for n in playback + capture)
    assert c_yva.audio_device(99, 99, False) == (-1, -1, False)
    assert c_yva.audio_in() is False
    for call, args, text in ((c_yva.audio_device, (0, 0, False, 1), "function expected at most 3 arguments, got 4"),
                             (c_yva.audio_in, (True, True), "function expected at most 1 arguments, got 2")):
        with pytest.raises(TypeError, match="^%s$" % text):
            call(*args)
    assert c_yva.midi_in() is None
    read, write, installed, ours = c_yva.midi_hook()
    assert (read, write) == (0, 0) and installed == ours != 0
    assert c_yva.midi_noteon() == (0, 0, 0, 0)


def test_two_threads_sending_at_once():
    c_yva.start()
    errors = []

    def send(first):
        try:
            for i in range(300):
                c_yva.send_wire("v%dw0f%dl1Zv%dl0" % (first + i % 8, 200 + i, first + (i + 5) % 8))
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=send, args=(k,)) for k in (100, 200)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    c_yva.send_wire("S73728")  # clear the queue and reset
    time.sleep(0.05)


def mix_peak(volume=1.0, pan=0.5):
    """Peak 16-bit sample of a full-scale sine as the block mix computes it."""
    def fast_sqrt(x):
        bits = np.array([x], dtype=np.float32).view(np.int32)[0]
        return float(np.array([(bits >> 1) + 0x1FBB4000], dtype=np.int32).view(np.float32)[0])

    gain = int(fast_sqrt(1.0 - pan) * 8388608.0)
    bus = (gain >> 12) * (0x800000 >> 11)
    g = ((int(volume * 8388608.0) >> 9) * 819) >> 4
    return ((bus >> 11) * (g >> 12)) >> 8


def test_tone_through_the_disk_driver(tmp_path):
    raw = tmp_path / "out.raw"
    code = PLAYED + (
        "import c_yva\n"
        "c_yva.start()\n"
        "c_yva.send_wire('v900w0f441l1')\n"
        "played(44100)\n"
        "c_yva.send_wire('v900l0')\n"
        "played(8820)\n"
    )
    r = run_velko(code, {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": str(raw)})
    assert r.returncode == 0, r.stderr
    x = np.fromfile(raw, dtype="<i2").reshape(-1, 2).astype(np.int64)
    left, right = x[:, 0], x[:, 1]
    assert np.array_equal(left, right)
    on = np.nonzero(left)[0]
    assert on.size > 44100 // 2
    assert on[0] >= 64  # the first block out of the device is the ring's silent lead
    tone = left[on[0]:on[-1] + 1]
    ups = np.nonzero((tone[:-1] < 0) & (tone[1:] >= 0))[0]
    freq = (len(ups) - 1) * 44100.0 / (ups[-1] - ups[0])
    assert abs(freq - 441.0) / 441.0 < 0.002
    peak = np.abs(tone).max()
    assert abs(peak - mix_peak()) <= 0.01 * mix_peak()
    # Silence within 2 blocks of the note-off: the last full-level block is followed by
    # at most two blocks of decay, then exact zeros to the end.
    blocks = np.abs(left[: len(left) // 64 * 64]).reshape(-1, 64).max(axis=1)
    loud = np.nonzero(blocks >= 0.9 * peak)[0][-1]
    assert blocks[loud + 3:].max() == 0


def test_unknown_audio_driver_is_fatal():
    r = run_velko("import c_yva\nc_yva.start()\nprint('not reached')", {"SDL_AUDIODRIVER": "nosuch"})
    assert r.returncode == 1
    assert r.stdout == "Failed to setup context for device list.\n"


# A restart sent from another thread while this one reopens the device: every open
# and close of the device is serialised (it once closed one device twice, or hung).
@pytest.mark.parametrize("reopen", [
    "c_yva.audio_device(0, 0, False)",
    "c_yva.audio_in(i % 2 == 0)",
])
def test_device_reopened_while_another_thread_restarts(reopen):
    code = (
        "import c_yva, threading, time\n"
        "c_yva.start()\n"
        "def restarts():\n"
        "    for _ in range(300):\n"
        "        c_yva.send_wire('S32768')\n"
        "        time.sleep(0.002)\n"
        "t = threading.Thread(target=restarts, daemon=True)\n"
        "t.start()\n"
        "for i in range(200):\n"
        f"    {reopen}\n"
        "t.join()\n"
        "c_yva.send_wire('v0w0f440l1')\n"
        "print('done', c_yva.audio_device()[:2])\n"
    )
    r = run_velko(code, {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIODELAY": "0", "SDL_DISKAUDIOFILE": os.devnull,
                         "SDL_DISKAUDIOFILEIN": "/dev/zero"}, timeout=60)
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout == "done (0, 0)\n" if "audio_device" in reopen else r.stdout.startswith("done")


def test_sigterm_ends_a_synthesizer_script():
    env = dict(os.environ)
    env["SDL_AUDIODRIVER"] = "dummy"
    code = "import c_yva, time\nc_yva.start()\nc_yva.send_wire('v0w0f440l1')\nprint('up', flush=True)\ntime.sleep(60)\n"
    p = subprocess.Popen([VELKO, "-c", code], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert p.stdout.readline() == "up\n"
        p.terminate()
        assert p.wait(timeout=10) == -15
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
