"""surfer's fonts, emoji, text images, labels and their layout."""
import os
import struct
import subprocess
import sys

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

W, H = 320, 120
MONO = ["mono16", "bigblue12", "portfolio6x8", "apricot8x10", "phoenix8x8", "xga7x15", "robotron8x16",
        "fmtowns8x16", "toshiba9x16", "dosv12x24", "cordata16x26", "wyse16x32"]


@pytest.fixture(autouse=True)
def display():
    surfer.init(W, H)
    surfer.tick()
    yield
    surfer.init()


def cp437_set():
    """The 255 graphic forms of code page 437: the codec for 0x20-0xFF (0x7F
    drawn as U+2302), the pictures for 0x01-0x1F."""
    low = [0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
           0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191,
           0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC]
    high = [ord(bytes([b]).decode("cp437")) for b in range(0x20, 0x100) if b != 0x7F]
    return sorted(low + high + [0x2302])


def sets():
    latin = list(range(0x20, 0x7F))
    L = latin + list(range(0xA0, 0x100)) + [0x2013, 0x2014, 0x2026]
    K = latin + list(range(0xA1, 0x100)) + [0x2014, 0x2026]
    P = cp437_set()
    P1 = sorted(P + [0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x2039, 0x203A, 0x2713])
    P2 = sorted(P1 + list(range(0x256D, 0x2571)) + list(range(0x2596, 0x25A0)) +
                [0x2717, 0x2722, 0x2733, 0x2736, 0x273B, 0x273D, 0x276E, 0x276F])
    E = sorted(ord(surfer.emoji(n)) for n in surfer.emoji())
    return {"L": L, "K": K, "P": P, "P1": P1, "P2": P2, "E": E}


def test_font_lists():
    names = surfer.fonts()
    assert len(names) == 45
    assert names[:3] == ["ui12", "ui16", "ui16b"] and names[-1] == "ncenR24"
    assert surfer.fonts(True) == MONO
    assert "emoji12" not in names and "emoji16" not in names
    assert surfer.FONT_UI16 == "ui16" and surfer.FONT_UI28 == "ui28" and surfer.FONT_MONO16 == "mono16"


def test_each_font_has_its_set():
    s = sets()
    assert [len(s[k]) for k in "L K P P1 P2 E".split()] == [194, 192, 255, 265, 287, 403]
    kind = {n: "L" for n in surfer.fonts()}
    kind.update({n: "K" for n in surfer.fonts() if n[0] == "k"})
    kind.update({n: "P" for n in MONO})
    kind.update({"bigblue12": "P1", "toshiba9x16": "P1", "cordata16x26": "P1", "mono16": "P2",
                 "emoji12": "E", "emoji16": "E"})
    for name, k in kind.items():
        assert surfer.font(name).codepoints() == s[k], name


def test_font_attributes_and_arguments():
    f = surfer.font("ui16")
    assert f.cell_h == 22
    assert surfer.font("mono16").cell_w == 10
    assert surfer.font("wyse16x32").cell_h == 32
    assert surfer.font("emoji16").cell_w == 0  # no "M"
    with pytest.raises(ValueError, match="no such font"):
        surfer.font("UI16")
    with pytest.raises(ValueError, match="bad font blob"):
        surfer.font(b"SFN")
    with pytest.raises(TypeError):
        surfer.font(5)
    with pytest.raises(ValueError, match="no such font"):
        surfer.label("x", 0, 0, 0xFFFF, "nope")
    with pytest.raises(ValueError, match="bad font"):
        surfer.label("x", 0, 0, 0xFFFF, 999)
    with pytest.raises(TypeError):
        surfer.label("x", 0, 0, 0xFFFF, 1.5)
    assert surfer.label("x", 0, 0, 0xFFFF, 1).h == 22  # by index: ui16
    f.destroy()
    with pytest.raises(AttributeError):
        f.cell_h
    assert f.codepoints() == []
    assert f.destroy() is None
    with pytest.raises(ValueError, match="font destroyed"):
        surfer.label("x", 0, 0, 0xFFFF, f)


def test_emoji():
    names = surfer.emoji()
    assert len(names) == 403 and names == sorted(names) and names[201] == "mask"
    assert surfer.emoji("heart") == "\u2764"
    assert surfer.emoji("hundred") == "\U0001F4AF"
    assert surfer.emoji("Heart") is None and surfer.emoji("") is None
    assert len({surfer.emoji(n) for n in names}) == 403


def sfn1(glyphs, w=8, h=4, ascent=8, descent=-2):
    head = b"SFN1" + struct.pack("<hhhhhhii", w, h, ascent, descent, 0, 0, len(glyphs), 0)
    return head + bytes(range(w * h)) + b"".join(struct.pack("<Ihhhhhhh", *g) for g in glyphs)


def test_loaded_font():
    blob = sfn1([(ord("A"), 0, 0, 2, 3, 0, -3, 7), (ord("B"), 2, 0, 2, 3, 0, -3, 9)])
    f = surfer.font(blob)
    assert f.codepoints() == [65, 66] and f.cell_h == 10 and f.cell_w == 0
    assert surfer.label("ABAC", 0, 0, 0xFFFF, f).w == 23  # 'C' is missing and there is no '?'
    with pytest.raises(ValueError, match="bad font blob"):
        surfer.font(blob[:-1])
    with pytest.raises(ValueError, match="bad font blob"):
        surfer.font(sfn1([(65, 7, 0, 2, 3, 0, -3, 7)]))  # outside the atlas
    img = surfer.text_image("AB", 0xFFFF, f)
    assert (img.w, img.h) == (16, 10)


def test_destroy_waits_for_the_last_label():
    f = surfer.font(sfn1([(ord("A"), 0, 0, 2, 3, 0, -3, 7)]))
    lab = surfer.label("AAA", 10, 10, 0xFFFF, f)
    surfer.screen().add(lab)
    f.destroy()
    del f
    for _ in range(3):
        lab.set_text("AA" if lab.w == 21 else "AAA")
        surfer.tick()  # the label still draws from the font's atlas
    lab.destroy()
    surfer.tick()


def test_label_sizes_and_layout():
    lab = surfer.label("Hello", 3, 4)  # ui12 by default
    assert (lab.x_pos, lab.y_pos, lab.h) == (3, 4, 17)
    one = lab.w
    lab.set_text("Hello\n")
    assert (lab.w, lab.h) == (one, 34)  # a final newline: one line more
    lab.set_text("")
    assert (lab.w, lab.h) == (0, 17)
    lab.set_text("Hello world")
    full = lab.w
    lab.set_wrap(full)
    assert (lab.w, lab.h) == (full, 17)  # exactly the width: one line
    lab.set_wrap(full - 1)
    assert (lab.w, lab.h) == (full - 1, 34)
    lab.set_wrap(0)
    lab.set_align(surfer.ALIGN_RIGHT)
    assert (lab.w, lab.h) == (full, 17)
    assert (surfer.ALIGN_LEFT, surfer.ALIGN_CENTER, surfer.ALIGN_RIGHT) == (0, 1, 2)
    with pytest.raises(AttributeError):
        lab.text
    lab.destroy()
    lab.set_text("gone")  # a destroyed node does nothing


def ink_columns(x0, y0, w, h):
    rows = surfer.fb_read(x0, y0, w, h)
    cols = set()
    for y in range(h):
        for x in range(w):
            if rows[(y * w + x) * 3:(y * w + x) * 3 + 3] != bytes((16, 20, 24)):
                cols.add(x)
    return cols


def test_alignment_on_screen():
    def first_ink(align):
        surfer.init(W, H)
        lab = surfer.label("ab", 0, 0, 0xFFFF, "mono16")
        lab.set_wrap(100)
        lab.set_align(align)
        surfer.screen().add(lab)
        surfer.tick()
        return min(ink_columns(0, 0, 100, 19))
    left = first_ink(surfer.ALIGN_LEFT)
    assert first_ink(surfer.ALIGN_CENTER) - left == 40  # (100 - 20) / 2
    assert first_ink(surfer.ALIGN_RIGHT) - left == 80


def test_emoji_is_centred_in_a_ui16_line():
    lab = surfer.label(surfer.emoji("heart"), 0, 0, 0xFFFF, "ui16")
    surfer.screen().add(lab)
    surfer.tick()
    rows = surfer.fb_read(0, 0, 16, 22)
    ink = [y for y in range(22) if rows[y * 48:(y + 1) * 48] != bytes((16, 20, 24)) * 16]
    # The 16-pixel cell lies 3 pixels below the line top: (22 - 16) / 2.
    assert ink and ink[0] >= 3 and ink[-1] <= 3 + 16 - 1
    assert ink[-1] - ink[0] >= 10


@pytest.mark.parametrize("text, wrap, size", [
    ("ab cd", 50, (50, 19)),   # exactly the width of the text: one line
    ("ab cd", 49, (49, 38)),   # one pixel less: broken at the space
    ("ab-cd", 30, (30, 38)),   # broken after the hyphen, which stays on the first line
    ("ab-cd", 50, (50, 19)),
    ("abcdef", 25, (25, 57)),  # no break offered: cut where the line is full
    ("W", 5, (5, 19)),         # a glyph wider than the line keeps a line of its own
    ("ab\n", 0, (20, 38)),     # a final newline adds an empty line
    ("", 0, (0, 19)),
])
def test_label_sizes_in_a_monospace_font(text, wrap, size):
    lab = surfer.label(text, 0, 0, 0xFFFF, "mono16")  # every advance is 10, lines are 19
    lab.set_wrap(wrap)
    assert (lab.w, lab.h) == size


def test_wrapped_label_stays_in_its_width():
    lab = surfer.label("a very long line of text that will not fit", 0, 0, 0xFFFF, "ui16")
    lab.set_wrap(80)
    assert lab.w == 80 and lab.h > 22
    surfer.screen().add(lab)
    surfer.tick()
    assert max(ink_columns(0, 0, W, lab.h)) < 80


def test_text_image():
    img = surfer.text_image("Hi")
    assert img.format == 1 and img.h == 17
    assert surfer.text_image("Hi", 0xFFFF, "ui16").h == 22
    two = surfer.text_image("wrap me please", 0xFFFF, "ui16", 60)
    assert two.h == 22 * 3 and two.w <= 60
    assert surfer.text_image("").w == 1
    with pytest.raises(ValueError, match="text_image failed"):
        surfer.text_image("x" * 6000, 0xFFFF, "wyse16x32")  # wider than an image can be


def test_widget_font():
    assert surfer.widget_font() == "ui12"
    assert surfer.widget_font("ui16") == "ui16"
    assert surfer.widget_font() == "ui16"
    assert surfer.widget_font(0) is None
    assert surfer.widget_font() is None
    with pytest.raises(ValueError, match="no such font"):
        surfer.widget_font("nope")
    surfer.init(W, H)
    assert surfer.widget_font() == "ui12"


def test_fonts_found_before_init_draw_after_it():
    code = ("import surfer\n"
            "f = surfer.font('helvB12')\n"
            "surfer.init(64, 32)\n"
            "surfer.screen().add(surfer.label('HHHH', 0, 0, 0xFFFF, f))\n"
            "surfer.tick()\n"
            "px = surfer.fb_read(0, 0, 64, 32)\n"
            "print(sum(1 for i in range(0, len(px), 3) if px[i] > 200))\n")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy")
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=30, env=env)
    assert r.returncode == 0, r.stderr
    assert int(r.stdout) > 40


def test_widget_font_keeps_a_loaded_font():
    f = surfer.font(sfn1([(ord("A"), 0, 0, 2, 3, 0, -3, 7)]))
    assert surfer.widget_font(f) is None
    f.destroy()  # still the widget font: freed only when it is replaced
    with pytest.raises(ValueError, match="font destroyed"):
        surfer.widget_font(f)
    assert surfer.widget_font("ui16") == "ui16"
