"""The synthesizer's MIDI byte parser against Debian's mido on random byte streams.

Every message carries its own status byte here and real-time bytes fall only between
messages and inside SysEx frames, because mido's parser keeps no running status and
drops a message that a real-time byte interrupts (the engine's own table test covers
both). The two parsers
then differ only where the synthesizer departs from MIDI 1.0 on purpose: timing clocks
drive the sequencer and never reach the input hook, and SysEx frames with fewer than
four payload bytes are dropped.
"""
import os
import random
import subprocess

import pytest

mido = pytest.importorskip("mido")

REALTIME = [0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF]


def tool():
    path = os.path.join(os.environ.get("VELKO_BUILD_DIR", ""), "tests", "synth", "midi_parse_dump")
    if not os.path.exists(path):
        pytest.skip("midi_parse_dump not built")
    return path


def random_stream(rng, events):
    out = [rng.randrange(0x80) for _ in range(rng.randrange(3))]  # stray data first
    for _ in range(events):
        kind = rng.random()
        if kind < 0.55:
            status = rng.choice([0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0]) | rng.randrange(16)
            need = 1 if 0xC0 <= status < 0xE0 else 2
            if rng.random() < 0.1:
                need = rng.randrange(need)  # truncated: the next status overwrites it
            msg = [status] + [rng.randrange(0x80) for _ in range(need)]
        elif kind < 0.7:
            status = rng.choice([0xF1, 0xF2, 0xF3, 0xF6])
            need = {0xF1: 1, 0xF2: 2, 0xF3: 1, 0xF6: 0}[status]
            msg = [status] + [rng.randrange(0x80) for _ in range(need)]
        elif kind < 0.85:
            payload = [rng.randrange(0x80) for _ in range(rng.randrange(12))]
            if payload[:3] == [0x00, 0x03, 0x45]:
                payload[0] = 0x7D  # frames of the synthesizer's own protocol act; others pass
            msg = [0xF0] + payload + [0xF7]
        else:
            msg = [rng.choice(REALTIME)]
        # Real-time bytes inside SysEx frames (mido drops a channel message that one
        # interrupts, so the engine's own table test covers those).
        for _ in range(rng.randrange(3) if msg[0] == 0xF0 else 0):
            msg.insert(rng.randrange(1, len(msg)), rng.choice(REALTIME))
        out += msg
    return bytes(out)


def ours(stream):
    text = subprocess.run([tool()], input=stream, capture_output=True, check=True).stdout.decode()
    result = []
    for line in text.splitlines():
        sysex = line.startswith("S")
        data = [int(b, 16) for b in line.lstrip("S").split()]
        result.append([0xF0] + data + [0xF7] if sysex else data)
    return result


def theirs(stream):
    parser = mido.Parser()
    parser.feed(stream)
    result = []
    for m in parser:
        b = m.bytes()
        if b == [0xF8]:
            continue  # the clock drives the sequencer
        if b[0] == 0xF0 and len(b) - 2 < 4:
            continue  # too short to be a SysEx command
        result.append(b)
    return result


@pytest.mark.parametrize("seed", range(40))
def test_random_streams_parse_as_mido_parses_them(seed):
    rng = random.Random(seed)
    stream = random_stream(rng, 150)
    a, b = ours(stream), theirs(stream)
    assert len(b) > 50
    assert a == b, stream.hex()


def test_deviation_status_byte_inside_sysex_is_kept():
    # MIDI 1.0 ends a SysEx at any status byte; the synthesizer keeps non-real-time
    # bytes inside a frame until F7.
    stream = bytes([0xF0, 1, 2, 0x90, 3, 0xF7])
    assert theirs(stream) == []
    assert ours(stream) == [[0xF0, 1, 2, 0x90, 3, 0xF7]]
