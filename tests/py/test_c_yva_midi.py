"""c_yva's MIDI functions: ports on this machine, the queue of incoming messages, the
note-on monitor, injection and output, and senders on several Python threads."""
import os
import threading
import time

import pytest

os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
import c_yva  # noqa: E402


@pytest.fixture(autouse=True)
def started():
    c_yva.start()
    while c_yva.midi_in() is not None:
        pass


def test_ports_and_selection():
    ins, outs = c_yva.midi_ports()
    assert isinstance(ins, list) and isinstance(outs, list)
    assert all(isinstance(n, str) and n for n in ins + outs)
    assert c_yva.midi_port() == (-1, -1)
    # Indexes past the lists clear the selection.
    assert c_yva.midi_port(99, 99) == (-1, -1)
    assert c_yva.midi_port(-1, -1) == (-1, -1)
    assert c_yva.midi_port(1) == (-1, -1)  # one argument only reports
    with pytest.raises(TypeError):
        c_yva.midi_port(1, 2, 3)
    if not os.path.exists("/dev/snd"):
        assert (ins, outs) == ([], [])


def test_injected_messages_reach_the_queue_and_the_monitor():
    count = c_yva.midi_noteon()[0]
    c_yva.midi_bytes(b"\x93\x40\x50")
    c_yva.midi_bytes(bytearray([0x83, 0x40, 0x00]))
    c_yva.midi_bytes(b"")  # nothing
    c_yva.midi_bytes(bytes(range(12)))  # queued as its first 8 bytes
    assert c_yva.midi_in() == b"\x93\x40\x50"
    assert c_yva.midi_in() == b"\x83\x40\x00"
    assert c_yva.midi_in() == bytes(range(8))
    assert c_yva.midi_in() is None
    n, when, note, channel = c_yva.midi_noteon()
    assert (n, note, channel) == (count + 1, 0x40, 4)
    assert when > 0
    with pytest.raises(TypeError):
        c_yva.midi_bytes("text")


def test_queue_keeps_the_newest_31():
    for i in range(32):
        c_yva.midi_bytes(bytes([0xB0, 1, i]))
    got = []
    while (m := c_yva.midi_in()) is not None:
        got.append(m[2])
    assert got == list(range(1, 32))


def test_notes_play_synth_one_and_output_goes_out():
    c_yva.midi_bytes(b"\x90\x3c\x7f")
    time.sleep(0.05)
    c_yva.midi_bytes(b"\x80\x3c\x00")
    c_yva.midi_out(b"\xf8")
    c_yva.midi_out(b"")
    assert c_yva.midi_in() == b"\x90\x3c\x7f"


def test_python_threads_inject_while_the_synth_plays():
    c_yva.send_wire("H0,24i2n62l0.4ZH12,24i2n62l0")  # the sequencer plays meanwhile
    errors = []

    def inject(channel):
        try:
            for i in range(300):
                c_yva.midi_bytes(bytes([0x90 | channel, 40 + i % 24, 90]))
                c_yva.midi_bytes(bytes([0x80 | channel, 40 + i % 24, 0]))
                if i % 50 == 0:
                    c_yva.send_wire("i1ic74,0,0,1,0,i1V%vZZ")
                    c_yva.midi_bytes(bytes([0xB0 | channel, 74, i % 128]))
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=inject, args=(c,)) for c in (0, 1, 2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    tick = c_yva.seq_tick()
    time.sleep(0.1)
    assert c_yva.seq_tick() > tick  # the sequencer runs at the tempo
    c_yva.send_wire("S4096Zi1ic255")
