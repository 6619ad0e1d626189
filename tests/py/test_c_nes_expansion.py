"""Cartridge sound chips heard through c_yva on SDL's disk driver: an MMC5 cart and
a VRC6 cart, assembled here, play notes from their NMI on the chip's channels and
one chord with the console's own pulse; the pitches in the output match the
periods they write. The MMC5 cart takes a pulse's period from its multiplier
($5205 = 200, $5206 = 3 read back as 88 and 2) and plays a square on the PCM
level from a cycle-counted loop; the VRC6 cart reaches pulse 2 through mirrors of
its registers."""
import numpy as np
import pytest

from nes_carts import assemble, banked_cart
from nes_sound import frequency, note_spans, record, runs, starved

CLOCK = 1789772.7272727273
FRAMES_PER_NOTE = 16
NOTE_SAMPLES = FRAMES_PER_NOTE * 44100 / 60.0988
PCM_DELAY = 200  # delay-loop count of each half of the PCM square
LO, HI = "multiplier low", "multiplier high"  # stream bytes the MMC5 cart fills in


def pulse_hz(period):
    return CLOCK / (16 * (period + 1))


def player(setup, main, notes):
    """Power-on code, `setup`, then `main` while the NMI plays `notes`: every
    FRAMES_PER_NOTE frames one note's (address, value) writes. The stream is
    copied to RAM at $0200 first, so `setup` can fill in bytes of it; returns
    the code, its labels and where the LO and HI bytes sit in the stream."""
    stream = []
    for writes in notes:
        for address, value in writes:
            stream += [address >> 8, address & 0xFF, value]
        stream.append(0xFF)
    stream.append(0xFE)
    at = {b: stream.index(b) for b in (LO, HI) if b in stream}
    stream = [0 if isinstance(b, str) else b for b in stream]
    assert len(stream) <= 256
    items = [
        0x78, 0xD8, 0xA2, 0xFF, 0x9A,  # SEI; CLD; LDX #$FF; TXS
        0xA9, 0x40, 0x8D, 0x17, 0x40,  # LDA #$40; STA $4017: no frame IRQ
        0xA2, 0x00,  # LDX #0
        "copy:", 0xBD, ("abs", "stream"), 0x9D, 0x00, 0x02, 0xE8, 0xD0, ("rel", "copy"),
        *setup,
        0xA9, 0x01, 0x85, 0x10,  # $10: frames to the next note
        0xA9, 0x00, 0x85, 0x11, 0x85, 0x12,  # $11: position in the stream; $12: PCM square off
        0xA9, 0x80, 0x8D, 0x00, 0x20,  # NMI on
        "main:", *main,
        "nmi:", 0x48, 0x8A, 0x48, 0x98, 0x48,  # PHA; TXA; PHA; TYA; PHA
        0xC6, 0x10, 0xD0, ("rel", "out"),  # DEC $10; BNE out
        0xA9, FRAMES_PER_NOTE, 0x85, 0x10, 0xA6, 0x11,  # LDA #n; STA $10; LDX $11
        "next:", 0xBD, 0x00, 0x02,  # LDA $0200,X: address high, $FF or $FE
        0xC9, 0xFF, 0xF0, ("rel", "endnote"), 0xC9, 0xFE, 0xF0, ("rel", "out"),
        0x85, 0x01, 0xE8, 0xBD, 0x00, 0x02, 0x85, 0x00,  # STA $01; INX; LDA $0200,X; STA $00
        0xE8, 0xBD, 0x00, 0x02, 0xA0, 0x00, 0x91, 0x00,  # INX; LDA $0200,X; LDY #0; STA ($00),Y
        0xE8, 0x4C, ("abs", "next"),
        "endnote:", 0xE8, 0x86, 0x11,  # INX; STX $11
        "out:", 0x68, 0xA8, 0x68, 0xAA, 0x68, 0x40,  # PLA; TAY; PLA; TAX; PLA; RTI
        "stream:", *stream,
    ]
    code, labels = assemble(0xE000, items)
    return code, labels, at


def mmc5_cart():
    silence = [(0x5015, 0), (0x4015, 0), (0x0012, 0), (0x5011, 0x80)]
    notes = [
        silence + [(0x5015, 1), (0x5000, 0xBF), (0x5002, 253), (0x5003, 0x08)],
        silence + [(0x5015, 2), (0x5004, 0xBF), (0x5006, LO), (0x5007, HI)],
        silence + [(0x5015, 1), (0x5000, 0xBF), (0x5002, 201), (0x5003, 0x08),
                   (0x4015, 1), (0x4000, 0xBF), (0x4001, 0x08), (0x4002, 253), (0x4003, 0x08)],
        silence + [(0x0012, 1)],
        silence,
    ]
    # Each half of the square: a write, the delay loop (5n - 1 cycles) and 16 more.
    square = [
        0xA5, 0x12, 0xF0, ("rel", "main"),  # LDA $12; BEQ main
        0xA9, 0x90, 0x8D, 0x11, 0x50,  # LDA #$90; STA $5011: +16 x 256
        0xA2, PCM_DELAY, "d1:", 0xCA, 0xD0, ("rel", "d1"),  # LDX #n; DEX; BNE
        0xEA, 0xEA, 0xEA, 0xEA,  # four NOPs: as long as the JMP, LDA and BEQ
        0xA9, 0x70, 0x8D, 0x11, 0x50,  # LDA #$70; STA $5011: -16 x 256
        0xA2, PCM_DELAY, "d2:", 0xCA, 0xD0, ("rel", "d2"),
        0x4C, ("abs", "main"),
    ]

    def build(at):
        setup = [
            0xA9, 200, 0x8D, 0x05, 0x52, 0xA9, 3, 0x8D, 0x06, 0x52,  # $5205 = 200, $5206 = 3
            0xAD, 0x05, 0x52, 0x8D, at.get(LO, 0), 0x02,  # LDA $5205; STA the low period
            0xAD, 0x06, 0x52, 0x09, 0x08, 0x8D, at.get(HI, 0), 0x02,  # LDA $5206; ORA #8; STA
        ]
        return player(setup, square, notes)

    _, _, at = build({})
    code, labels, _ = build(at)
    # The delay loops' branches stay inside one page, so every one takes 3 cycles.
    assert labels["main"] >> 8 == (labels["nmi"] - 1) >> 8
    # The second note's period is the product 600 read back from $5205 (88) and
    # $5206 (2): any other read gives another pitch or none.
    hz = [[pulse_hz(253)], [pulse_hz(600)], [pulse_hz(253), pulse_hz(201)],
          [CLOCK / (10 * PCM_DELAY + 30)]]
    return banked_cart(5, code, labels["nmi"]), hz


def vrc6_cart():
    silence = [(0x9002, 0), (0xA002, 0), (0xB002, 0), (0x4015, 0)]
    notes = [
        silence + [(0x9000, 0x7F), (0x9001, 253), (0x9002, 0x80)],
        silence + [(0xA0FC, 0x7F), (0xA0FD, 201), (0xA0FE, 0x80)],  # mirrors of $A000-$A002
        silence + [(0xB000, 42), (0xB001, 0x2C), (0xB002, 0x81)],  # saw, period $12C
        silence + [(0x9000, 0x7F), (0x9001, 168), (0x9002, 0x80),
                   (0x4015, 2), (0x4004, 0xBF), (0x4005, 0x08), (0x4006, 253), (0x4007, 0x08)],
        silence,
    ]
    code, labels, _ = player([], [0x4C, ("abs", "main")], notes)
    hz = [[pulse_hz(253)], [pulse_hz(201)], [CLOCK / (14 * 301)], [pulse_hz(253), pulse_hz(168)]]
    return banked_cart(24, code, labels["nmi"]), hz


CARTS = {"mmc5": mmc5_cart, "vrc6": vrc6_cart}

@pytest.fixture(scope="module", params=sorted(CARTS))
def recording(request, tmp_path_factory):
    rom, hz = CARTS[request.param]()
    seconds = (len(hz) + 1) * NOTE_SAMPLES / 44100 + 1.0
    _, x = record(rom, seconds, tmp_path_factory.mktemp(request.param))
    return request.param, x[:, 0], hz


def notes_of(left, count):
    """The middle half of each note."""
    for a, b in note_spans(left, count, NOTE_SAMPLES):
        yield left[a + (b - a) // 4: b - (b - a) // 4]


def strongest(seg, count):
    """Frequencies of the `count` strongest spectral peaks, lowest first, from the
    power spectra of the stretches between blocks played as silence (a splice's
    phase jump would split a peak)."""
    n = 1 << 18
    hz = np.fft.rfftfreq(n, 1 / 44100)
    power = np.zeros(len(hz))
    for run in runs(seg, 1024):
        power += np.abs(np.fft.rfft((run - run.mean()) * np.hanning(len(run)), n)) ** 2
    found = []
    for _ in range(count):
        k = int(np.argmax(power))
        found.append(hz[k])
        power[np.abs(hz - hz[k]) < 40] = 0
    return sorted(found)


def test_every_note_sounds_at_its_pitch(recording):
    name, left, expected = recording
    for k, (seg, hz) in enumerate(zip(notes_of(left, len(expected)), expected)):
        played = seg[~starved(seg)]
        assert np.sqrt(np.mean(played.astype(float) ** 2)) > 20, (name, k, "heard")
        found = [frequency(seg)] if len(hz) == 1 else strongest(seg, len(hz))
        for got, want in zip(found, sorted(hz)):
            assert abs(got - want) / want < 0.005, (name, k, found, hz)

