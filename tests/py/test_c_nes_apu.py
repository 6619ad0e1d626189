"""The console's sound heard through c_yva on SDL's disk driver: a small program
assembled here plays a scale on each channel (pulse 1, pulse 2, triangle, noise,
DMC) from its NMI; the pitches in the output match the periods it writes, the
stream has no holes or jumps, and apu_state() reports the channels."""
import os
import subprocess

import numpy as np
import pytest

from nes_carts import FrameImage, cart
from nes_sound import frequency, note_spans as shared_note_spans, record, starved

CLOCK = 1789772.7272727273
FRAMES_PER_NOTE = 16
NOTE_SAMPLES = FRAMES_PER_NOTE * 44100 / 60.0988
STREAM_AT = 0x8049

PROGRAM = [
    0x78, 0xD8, 0xA2, 0xFF, 0x9A,  # SEI; CLD; LDX #$FF; TXS
    0xA9, 0x40, 0x8D, 0x17, 0x40,  # LDA #$40; STA $4017: no frame IRQ
    0xA9, 0x01, 0x85, 0x10,        # LDA #1; STA $10: frames to the next note
    0xA9, 0x00, 0x85, 0x11,        # LDA #0; STA $11: position in the stream
    0xA9, 0x80, 0x8D, 0x00, 0x20,  # LDA #$80; STA $2000: NMI on
    0x4C, 0x17, 0x80,              # JMP $8017
    # NMI at $801A: save A, X, Y; every FRAMES_PER_NOTE frames write the next note's
    # (register, value) pairs up to $FF; $FE ends the song.
    0x48, 0x8A, 0x48, 0x98, 0x48,  # PHA; TXA; PHA; TYA; PHA
    0xC6, 0x10, 0xD0, 0x20,        # DEC $10; BNE out
    0xA9, FRAMES_PER_NOTE, 0x85, 0x10,  # LDA #n; STA $10
    0xA6, 0x11,                    # LDX $11
    0xBD, STREAM_AT & 0xFF, STREAM_AT >> 8,  # next: LDA stream,X
    0xC9, 0xFF, 0xF0, 0x10,        # CMP #$FF; BEQ endnote
    0xC9, 0xFE, 0xF0, 0x0F,        # CMP #$FE; BEQ out
    0xA8, 0xE8,                    # TAY; INX
    0xBD, STREAM_AT & 0xFF, STREAM_AT >> 8,  # LDA stream,X
    0x99, 0x00, 0x40,              # STA $4000,Y
    0xE8, 0x4C, 0x29, 0x80,        # INX; JMP next
    0xE8, 0x86, 0x11,              # endnote: INX; STX $11
    0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40,  # out: PLA; TAY; PLA; TAX; PLA; RTI
]
assert len(PROGRAM) == STREAM_AT - 0x8000

SAMPLE_AT = 0xE000  # the DMC's one-byte looping sample, $C000 + $80 x 64
SAMPLE = 0x0F       # four 1 bits then four 0 bits: one period every 8 bits


def pulse_note(base, period):
    return [0x15, 0x00, 0x15, 0x0F, base, 0xBF, base + 1, 0x08, base + 2, period & 0xFF,
            base + 3, (period >> 8) | 0x08, 0xFF]


def triangle_note(period):
    return [0x15, 0x00, 0x15, 0x0F, 0x08, 0xFF, 0x0A, period & 0xFF, 0x0B, (period >> 8) | 0x08, 0xFF]


def noise_note(index):
    return [0x15, 0x00, 0x15, 0x0F, 0x0C, 0x3F, 0x0E, index, 0x0F, 0x08, 0xFF]


def dmc_note(rate):
    return [0x15, 0x00, 0x10, 0x40 | rate, 0x12, (SAMPLE_AT - 0xC000) // 64, 0x13, 0x00, 0x15, 0x10, 0xFF]


# (stream bytes, expected Hz or None for noise)
PULSE_PERIODS = (253, 201, 168)  # A4, C#5, E5
NOTES = (
    [(pulse_note(0x00, p), CLOCK / (16 * (p + 1))) for p in PULSE_PERIODS]
    + [(pulse_note(0x04, 2 * p + 1), CLOCK / (32 * (p + 1))) for p in PULSE_PERIODS]
    + [(triangle_note(p), CLOCK / (32 * (p + 1))) for p in PULSE_PERIODS]
    + [(noise_note(i), None) for i in (4, 8)]
    + [(dmc_note(r), CLOCK / (8 * period)) for r, period in ((0, 428), (5, 254), (8, 190))]
)


def song_rom():
    stream = [b for note, _ in NOTES for b in note] + [0x15, 0x00, 0xFE]
    assert len(stream) < 256
    rom = bytearray(cart(PROGRAM + stream, nmi=0x801A))
    rom[16 + SAMPLE_AT - 0xC000] = SAMPLE
    return bytes(rom)


# Note k is written in frame 16 k + 1: its state from the middle frames.
EACH_FRAME = """
    f = c_nes.frames() - 1
    if 4 <= f %% %d < 12:
        out.setdefault("states", {}).setdefault(f // %d, c_nes.apu_state())
""" % (FRAMES_PER_NOTE, FRAMES_PER_NOTE)


@pytest.fixture(scope="module")
def song(tmp_path_factory):
    seconds = len(NOTES) * NOTE_SAMPLES / 44100 + 1.2
    return record(song_rom(), seconds, tmp_path_factory.mktemp("nes_apu"), EACH_FRAME)


def note_spans(left):
    """Sample ranges of each note, from the onset of the first one."""
    spans = shared_note_spans(left, len(NOTES), NOTE_SAMPLES)
    return spans[0][0], spans


def test_scale_pitches_on_every_channel(song):
    _, x = song
    left = x[:, 0]
    assert np.array_equal(left, x[:, 1]), "mono on both sides"
    onset, spans = note_spans(left)
    assert len(left) > spans[-1][1]
    for k, ((_, hz), (a, b)) in enumerate(zip(NOTES, spans)):
        # The middle half of the note, clear of the drift a starved block causes.
        seg = left[a + (b - a) // 4: b - (b - a) // 4]
        played = seg[~starved(seg)]
        rms = np.sqrt(np.mean(played.astype(float) ** 2))
        assert rms > 20, f"note {k} is heard"
        if hz is not None:
            freq = frequency(seg)
            assert abs(freq - hz) / hz < 0.005, (k, freq, hz)


def test_no_holes_or_jumps_in_the_stream(song):
    out, x = song
    left = x[:, 0]
    onset, spans = note_spans(left)
    played = left[onset: spans[-1][1]]
    # A loaded machine may starve the ring now and then; it stays rare.
    assert starved(played).mean() < 0.05
    # The triangle notes are smooth: any lost or repeated stretch of samples, at
    # a block edge or elsewhere, would show as a step well above the ramp's.
    for k in (6, 7, 8):
        a, b = spans[k]
        seg = left[a + (b - a) // 4: b - (b - a) // 4]
        gap = starved(seg)
        steps = np.abs(np.diff(seg))[~(gap[1:] | gap[:-1])]
        assert steps.max() < 3 * np.percentile(steps, 99) + 20, k
    assert out["taken"] <= out["rendered"]


def test_apu_state_follows_the_song(song):
    out, _ = song
    states = {int(k): v for k, v in out["states"].items()}
    # During the first note pulse 1 plays alone (50 % duty, 8 sixteenths).
    first = states[0]
    assert len(first) == 12
    assert first[0] == pytest.approx(CLOCK / (16 * 254), rel=1e-6) and first[1] == 15 and first[2] == 8
    assert first[3:6] == [0.0, 0, 2] and first[6] == 0.0 and first[8] == 0.0 and first[11] == 0
    second = states[4]
    assert second[3] == pytest.approx(CLOCK / (16 * 404), rel=1e-6) and second[0] == 0.0
    tri = states[6]
    assert tri[6] == pytest.approx(CLOCK / (32 * 254), rel=1e-6) and tri[7] == 15 and tri[0] == 0.0
    noise = states[9]
    assert noise[8] == pytest.approx(CLOCK / 64, rel=1e-6) and noise[9] == 15 and noise[10] == 0
    assert states[11][11] == 1 and states[11][8] == 0.0, "the looping sample plays alone"


def test_apu_state_when_stopped_and_its_arguments():
    import c_nes

    c_nes.stop()
    assert c_nes.apu_state() == (0.0, 0, 0, 0.0, 0, 0, 0.0, 0, 0.0, 0, 0, 0)
    with pytest.raises(TypeError):
        c_nes.apu_state(1)
    # Started without audio, the APU still runs: its state shows the first note.
    c_nes.start(song_rom(), False)
    img = FrameImage()
    while c_nes.frames() < 8:
        c_nes.frame(img)
    state = c_nes.apu_state()
    assert state[0] == pytest.approx(CLOCK / (16 * 254), rel=1e-6) and state[1] == 15
    c_nes.stop()


def test_headless_runner_writes_the_song_as_wav(tmp_path):
    """The same song through nes_run --wav: every frame's samples, in order, at
    44100 Hz, so each note sits exactly where its frames put it."""
    import wave

    rom = tmp_path / "song.nes"
    rom.write_bytes(song_rom())
    runner = os.path.join(os.environ["VELKO_BUILD_DIR"], "nes", "nes_run")
    frames = 1 + FRAMES_PER_NOTE * len(NOTES)
    r = subprocess.run([runner, str(rom), "-n", str(frames), "--wav", str(tmp_path / "song.wav")],
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    with wave.open(str(tmp_path / "song.wav")) as w:
        assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, 44100)
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.int64)
    # The first frame after the power-on runs lines 241-261 only.
    assert abs(len(x) - (frames - 1 + 21 / 262) * 44100 / 60.0988) < 3
    _, spans = note_spans(x)
    for k, ((_, hz), (a, b)) in enumerate(zip(NOTES, spans)):
        assert not starved(x[a + 300: b - 300]).any(), k
        seg = x[a + (b - a) // 4: b - (b - a) // 4]  # the AC coupling settled
        if hz is not None:
            assert abs(frequency(seg) - hz) / hz < 0.002, k
