"""c_nes: start errors, the battery file of a boot-counting cartridge, the pad
through $4016, TV timing, frame pacing, the image checks, the palette against a
numpy computation of its formula, and nestest's menu through the headless runner."""
import math
import os
import subprocess
import time

import numpy as np
import pytest

import c_nes
from nes_carts import cart


class Img(bytearray):
    """A minimal image-protocol object: RGB565 rows of `stride` bytes."""

    def __init__(self, w=256, h=224, stride=None, size=None, fmt=0):
        stride = 2 * w if stride is None else stride
        super().__init__(stride * h if size is None else size)
        self.w, self.h, self.stride, self.format = w, h, stride, fmt
        self.flushes = 0

    def flush(self):
        self.flushes += 1

    def pixels(self):
        return np.ndarray((self.h, self.w), dtype=np.uint16, buffer=self, strides=(self.stride, 2)).copy()


# INC $6000 once per boot, then forever: strobe the pad and store nine $4016 reads at $6001.
BOOT_COUNTER = [
    0xEE, 0x00, 0x60,
    0xA9, 0x01, 0x8D, 0x16, 0x40, 0xA9, 0x00, 0x8D, 0x16, 0x40,
    0xA2, 0x00,
    0xAD, 0x16, 0x40, 0x9D, 0x01, 0x60, 0xE8, 0xE0, 0x09, 0xD0, 0xF5,
    0x4C, 0x03, 0x80,
]


@pytest.fixture(autouse=True)
def stopped(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    yield
    c_nes.stop()


def test_constants():
    assert (c_nes.TV_AUTO, c_nes.TV_NTSC, c_nes.TV_PAL, c_nes.W, c_nes.H) == (0, 1, 2, 256, 224)
    names = ["A", "B", "SELECT", "START", "UP", "DOWN", "LEFT", "RIGHT"]
    assert [getattr(c_nes, n) for n in names] == [1 << i for i in range(8)]


@pytest.mark.parametrize("rom, text", [
    (b"NES\x1a" + bytes(11), "not a ROM (too short)"),
    (b"", "not a ROM (too short)"),
    (b"NEZ\x1a" + bytes(12), "not an iNES ROM (bad magic)"),
    (cart([])[:-1], "not a ROM (too short)"),
    (cart([], chr_units=1)[:16400], "not a ROM (too short)"),
    (bytes([0x4E, 0x45, 0x53, 0x1A, 0, 1]).ljust(16 + 8192, b"\0"), "not a ROM (too short)"),
    (cart([], flags6=0x60), "could not load ROM (unsupported mapper?)"),
])
def test_start_errors(rom, text):
    with pytest.raises(ValueError) as e:
        c_nes.start(rom)
    assert str(e.value) == text
    assert not c_nes.running()


def test_start_argument_errors():
    with pytest.raises(TypeError):
        c_nes.start(12)
    with pytest.raises(TypeError):
        c_nes.start()
    with pytest.raises(TypeError):
        c_nes.start(cart([]), True, 0, 1)
    with pytest.raises(TypeError):
        c_nes.pad("A")


def test_unsupported_mapper_then_a_good_start(capfd):
    with pytest.raises(ValueError):
        c_nes.start(cart([], flags6=0xC0))
    out = capfd.readouterr().out
    assert "Mapper 12 not yet implemented\n" in out and "ROM freed\n" in out
    c_nes.start(cart(BOOT_COUNTER))
    assert c_nes.running()
    assert "NES reset\n" in capfd.readouterr().out


def read_sav():
    with open("rom.sav", "rb") as f:
        return f.read()


def test_battery_file_counts_boots_and_keeps_pad_bits():
    rom = cart(BOOT_COUNTER, flags6=0x02)
    c_nes.start(rom, False)
    c_nes.stop()
    sav = read_sav()
    assert len(sav) == 8192
    assert sav[0] == 1, "the power-on frames ran the boot code; the soft reset's run needs a frame"
    assert not os.path.exists("rom.sav.tmp")

    c_nes.start(rom)  # with audio (and no synthesizer) each frame() runs one console frame
    c_nes.pad(c_nes.A | c_nes.START | 0x100)
    img = Img()
    assert c_nes.frame(img)
    c_nes.stop()
    sav = read_sav()
    assert sav[0] == 3, "loaded 1, then the power-on run and the soft-reset run"
    assert list(sav[1:10]) == [0x41, 0x40, 0x40, 0x41, 0x40, 0x40, 0x40, 0x40, 0x40]

    c_nes.start(rom)
    c_nes.pad(0x1FF)  # all eight held; opposite directions cancel
    c_nes.frame(img)
    c_nes.reset()
    c_nes.frame(img)
    c_nes.stop()
    sav = read_sav()
    assert sav[0] == 6
    assert list(sav[1:10]) == [0x41, 0x41, 0x41, 0x41, 0x40, 0x40, 0x40, 0x40, 0x40]


def test_no_battery_no_file():
    c_nes.start(cart(BOOT_COUNTER))
    c_nes.frame(Img())
    c_nes.stop()
    assert not os.path.exists("rom.sav")


def test_battery_saved_when_the_process_exits(tmp_path):
    rom_path = tmp_path / "boot.nes"
    rom_path.write_bytes(cart(BOOT_COUNTER, flags6=0x02))
    script = "import c_nes; c_nes.start(open('boot.nes', 'rb').read(), False)"
    velko = os.path.join(os.environ["VELKO_BUILD_DIR"], "velko")
    subprocess.run([velko, "-c", script], cwd=tmp_path, check=True, capture_output=True)
    assert (tmp_path / "rom.sav").read_bytes()[0] == 1


@pytest.mark.parametrize("extra, tv, pal", [
    (b"", c_nes.TV_AUTO, False),
    (bytes([0, 0, 1]), c_nes.TV_AUTO, True),              # byte 9
    (bytes([0x08, 0, 1]), c_nes.TV_AUTO, False),          # NES 2.0 looks at byte 12 only
    (bytes([0x08, 0, 0, 0, 0, 1]), c_nes.TV_AUTO, True),
    (bytes([0, 0, 1]), c_nes.TV_NTSC, False),
    (b"", c_nes.TV_PAL, True),
])
def test_tv_and_fps(extra, tv, pal):
    rom = bytearray(cart(BOOT_COUNTER))
    rom[7:7 + len(extra)] = extra  # from header byte 7 on
    c_nes.start(bytes(rom), False, tv)
    assert c_nes.is_pal() == pal
    assert c_nes.fps() == (50.007 if pal else 60.0988)


def test_pacing_with_audio_before_priming_runs_one_frame_per_call():
    c_nes.start(cart(BOOT_COUNTER))
    img = Img()
    calls, level = 0, 0
    while level < 2048:  # not primed yet: one console frame per call
        calls += 1
        assert c_nes.frame(img)
        assert c_nes.frames() == calls
        # Each frame's samples go into the ring right after it (733.8 a frame).
        if calls > 1:
            assert abs(c_nes.audio_level() - level - 733.8) < 2
        level = c_nes.audio_level()
        assert calls < 6
    assert img.flushes == calls
    assert c_nes.audio_taken() == 0 and c_nes.apu_rendered() == level


def test_pacing_by_the_wall_clock():
    c_nes.start(cart(BOOT_COUNTER), False)
    img = Img()
    c_nes.frame(img)
    time.sleep(0.3)
    before = c_nes.frames()
    c_nes.frame(img)
    assert c_nes.frames() - before == 4, "a long pause is capped at 4 frames"
    before = c_nes.frames()
    t_start = time.monotonic()
    c_nes.frame(img)
    t_end = time.monotonic()
    due = c_nes.frames() - before
    assert due <= 1 + (t_end - t_start) * 60.0988, "an immediate call finds (almost) nothing due"
    time.sleep(0.04)
    before = c_nes.frames()
    t_call = time.monotonic()
    c_nes.frame(img)
    due = c_nes.frames() - before
    # 40 ms is 2.4 frames; a loaded machine may sleep longer, which the pacing follows.
    assert 2 <= due <= min(4, 1 + (time.monotonic() - t_start) * 60.0988)
    assert due >= min(4, int((t_call - t_end) * 60.0988))


def test_frame_image_checks_in_order():
    c_nes.start(cart(BOOT_COUNTER), False)
    cases = [
        (Img(fmt=1, w=10), "nes needs an RGB565 image"),
        (Img(w=255), "image smaller than 256x224"),
        (Img(h=223), "image smaller than 256x224"),
        (Img(stride=510), "image buffer too small"),
        (Img(size=512 * 224 - 1), "image buffer too small"),
        (Img(w=300, stride=1 << 62, size=512 * 224), "image buffer too small"),
    ]
    for img, text in cases:
        with pytest.raises(ValueError) as e:
            c_nes.frame(img)
        assert str(e.value) == text
        assert img.flushes == 0
    with pytest.raises(TypeError):
        c_nes.frame(b"x" * (512 * 224))

    class NoStride(bytearray):
        w, h, format = 256, 224, 0
    with pytest.raises(AttributeError):
        c_nes.frame(NoStride(512 * 224))

    class OnlyFormat(bytearray):  # the format is checked before any size
        format = 1
    with pytest.raises(ValueError, match="nes needs an RGB565 image"):
        c_nes.frame(OnlyFormat(512 * 224))

    class Failing(Img):
        def flush(self):
            raise KeyError("flush")
    with pytest.raises(KeyError):
        c_nes.frame(Failing())


def test_frame_after_stop_and_profile():
    c_nes.start(cart(BOOT_COUNTER))
    img = Img()
    assert c_nes.frame(img)
    c_nes.stop()
    assert not c_nes.running()
    assert c_nes.frame(img) is False
    assert img.flushes == 2
    prof = c_nes.profile()
    assert len(prof) == 5 and all(isinstance(v, int) for v in prof)
    assert c_nes.profile()[:3] == (0, 0, 0)


# NES colours by the stated rule, computed independently.
LUMA = np.array([0.5, 0.75, 1.0, 1.0, 0.29, 0.45, 0.73, 0.9,
                 0.0, 0.24, 0.47, 0.77, 0.02, 0.04, 0.05, 0.07], dtype=np.float32)
HUE = np.array([0, 240, 210, 180, 150, 120, 90, 60, 30, 0, 330, 300, 270, 0, 0, 0])


def palette_rgb565():
    rows, cols = np.meshgrid(np.arange(4), np.arange(16), indexing="ij")
    group = np.select([cols == 0, cols <= 12, cols == 13], [0, 1, 2], 3)
    y = LUMA[group * 4 + rows].astype(np.float64)
    s = np.where((cols >= 1) & (cols <= 12), np.float32(0.4), np.float32(0)).astype(np.float64)
    degrees = HUE[cols].astype(np.float32) + np.float32(334.0)
    theta = (degrees.astype(np.float64) / 180.0 * math.pi).astype(np.float32).astype(np.float64)
    r = y + s * np.sin(theta)
    g = y - (27 / 53) * s * np.sin(theta) + (10 / 53) * s * np.cos(theta)
    b = y - s * np.cos(theta)
    ch = [np.clip(np.trunc(v * 256), 0, 255).astype(np.int64).ravel() for v in (r, g, b)]
    assert (ch[0][0], ch[1][0], ch[2][0]) == (128, 128, 128) and ch[1][48] == 255
    return ((ch[0] >> 3) << 11) | ((ch[1] >> 2) << 5) | (ch[2] >> 3)


# Rendering off, NMI on; each NMI writes the next colour into the backdrop entry $3F00.
COLOUR_CYCLE = [
    0xA9, 0x80, 0x8D, 0x00, 0x20,  # LDA #$80; STA $2000
    0x4C, 0x05, 0x80,              # JMP self
    # NMI at $8008: LDA #$3F; STA $2006; LDA #0; STA $2006; LDA $10; AND #$3F; STA $2007; INC $10; RTI
    0xA9, 0x3F, 0x8D, 0x06, 0x20, 0xA9, 0x00, 0x8D, 0x06, 0x20,
    0xA5, 0x10, 0x29, 0x3F, 0x8D, 0x07, 0x20, 0xE6, 0x10, 0x40,
]


def test_palette_matches_the_formula_entry_by_entry():
    expected = palette_rgb565()
    c_nes.start(cart(COLOUR_CYCLE, nmi=0x8008), False)
    img = Img()
    # The picture is that of the call's last frame, whose number frames() gives. The
    # wall clock paces, so a loaded machine skips frames: run until frames of every
    # residue mod 64 (every palette entry) were seen.
    seen = {}
    deadline = time.time() + 10
    while len({f % 64 for f in seen}) < 64 and time.time() < deadline:
        c_nes.frame(img)
        px = img.pixels()
        assert (px == px[0, 0]).all(), "the backdrop fills the picture"
        if c_nes.frames() >= 4:
            seen[c_nes.frames()] = int(px[0, 0])
        time.sleep(0.006)
    assert len({f % 64 for f in seen}) >= 40
    offsets = [o for o in range(64) if all(v == expected[(o + f) % 64] for f, v in seen.items())]
    assert len(offsets) == 1, (offsets, sorted(seen.items())[:8])


def test_nestest_menu_through_the_headless_runner(tmp_path):
    rom = os.path.join(os.environ.get("VELKO_TESTDATA", ""), "nes", "nestest.nes")
    if not os.path.exists(rom):
        pytest.skip("nestest.nes not available")
    from PIL import Image
    runner = os.path.join(os.environ["VELKO_BUILD_DIR"], "nes", "nes_run")
    out = tmp_path / "menu.png"
    subprocess.run([runner, rom, "-n", "30", "--png", str(out)], check=True, capture_output=True)
    got = np.asarray(Image.open(out).convert("RGB"))
    ref = np.asarray(Image.open(os.path.join(os.environ["VELKO_SOURCE_DIR"], "tests", "nes", "nestest_menu.png")).convert("RGB"))
    assert got.shape == (224, 256, 3)
    assert (got == ref).all()
    # The menu's text is there: many bright pixels in the rows of its first line.
    assert (got[24:40].sum(axis=2) > 500).sum() > 200
