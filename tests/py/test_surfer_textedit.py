"""surfer.textinput and surfer.textarea: editing, caret moves, selection,
keys, hits and taps, scrolling to the caret, masks and drawing."""
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

W, H = 400, 300
KEY_TEXT, KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN = 0, 1, 2, 3, 4
KEY_PGUP, KEY_HOME, KEY_END, KEY_BACKSPACE, KEY_DELETE, KEY_ENTER, KEY_ESC = 5, 7, 8, 9, 10, 11, 12
MONO = "mono16"


@pytest.fixture(autouse=True)
def display():
    surfer.init(W, H)
    surfer.tick()
    yield
    surfer.init()


def area(text="", w=80, rows=3, y=0):
    a = surfer.textarea(0, y, w, rows, 0xFFFF, MONO)
    surfer.screen().add(a)
    a.text = text
    return a


def single(text="", w=100, y=0, font=MONO):
    t = surfer.textinput(0, y, w, 0xFFFF, font)
    surfer.screen().add(t)
    t.text = text
    return t


def test_constructors_sizes_and_refusals():
    f = surfer.font(MONO)
    t = surfer.TextInput(5, 6, 120, 0xFFFF, MONO)
    assert (t.x_pos, t.y_pos, t.w, t.h) == (5, 6, 120, f.cell_h)
    assert (t.rows, t.text, t.caret, t.mask, t.lines) == (0, "", 0, None, 1)
    a = surfer.textarea(0, 0, 200, 4, 0xFFFF, MONO)
    assert (a.h, a.rows) == (4 * f.cell_h, 4)
    assert surfer.textinput(0, 0, 50).h > 0  # the default font
    for make in (lambda: surfer.textarea(0, 0, 200, 0), lambda: surfer.textinput(0, 0, 0)):
        with pytest.raises(RuntimeError, match="node pool exhausted"):
            make()
    lab = surfer.label("x", 0, 0)
    with pytest.raises(AttributeError):
        lab.text
    with pytest.raises(AttributeError):
        lab.caret = 1


def test_insert_replace_and_delete():
    t = single()
    t.insert("abc")
    assert (t.text, t.caret) == ("abc", 3)
    t.text = "hello"
    t.caret = 1
    t.move(2, True)
    t.insert("X")
    assert (t.text, t.caret) == ("hXlo", 2)
    t.text = "caf\u00e9"
    t.backspace()
    assert (t.text, t.caret) == ("caf", 3)
    t.delete()  # at the end: nothing
    assert t.text == "caf"
    t.caret = 0
    t.delete()
    assert t.text == "af"
    t.set_text("new")
    assert (t.text, t.caret) == ("new", 3)
    t.set_text(None)
    assert t.text == ""


def test_moves_stay_on_code_point_boundaries():
    t = single("a\u00e9\u20ac\U0001F600b")  # bytes 0 1 3 6 10 11
    t.move(-99999)
    assert t.caret == 0
    stops = []
    for _ in range(6):
        t.move(1)
        stops.append(t.caret)
    assert stops == [1, 3, 6, 10, 11, 11]
    for index, snapped in ((2, 1), (4, 3), (5, 3), (9, 6), (99, 11), (-4, 0)):
        t.caret = index
        assert t.caret == snapped


def test_keys():
    t = single("ab")
    assert t.key((KEY_TEXT, "\t")) is False
    assert t.key((KEY_TEXT, "c", False, False)) is True
    assert t.key([KEY_LEFT, "", True]) is True
    t.insert("Z")  # the selection was the c
    assert t.text == "abZ"
    assert t.key((KEY_HOME, "")) and t.caret == 0
    assert t.key((KEY_END, "", True)) and t.caret == 3
    assert t.key((KEY_BACKSPACE, "")) and t.text == ""
    assert t.key((KEY_ENTER, "")) is False
    assert t.key((KEY_UP, "")) is False and t.key((KEY_DOWN, "")) is False
    assert t.key((KEY_PGUP, "")) is False and t.key((KEY_ESC, "")) is False and t.key((99, "")) is False
    assert t.text == ""
    with pytest.raises(ValueError, match="not a key event"):
        t.key((KEY_TEXT,))
    a = area()
    assert a.key((KEY_ENTER, "")) is True and a.text == "\n"
    r = surfer.rect(0, 0, 4, 4)
    assert r.key((KEY_LEFT, "")) is True and r.key((KEY_UP, "")) is False


def test_single_line_hits_and_scroll_to_caret():
    cw = surfer.font(MONO).cell_w
    t = single("abcdefghij" * 2, w=6 * cw + 4)
    # The caret keeps within the first w - 4 pixels: scrolled by 14 cells.
    assert t.index_from_x(0) == 14
    assert t.index_from_x(cw // 2 - 1) == 14 and t.index_from_x(cw // 2) == 15
    t.caret = 16  # still in view: no scroll
    assert t.index_from_x(0) == 14
    t.caret = 10  # left of the view: scrolled to the caret
    assert t.index_from_x(0) == 10
    t.key((KEY_HOME, ""))
    assert t.index_from_x(0) == 0
    assert [t.index_from_x(x) for x in (cw // 2 - 1, cw // 2, cw + cw // 2, 999)] == [0, 1, 2, 20]


def test_mask_shows_and_hits_whole_code_points():
    t = single("h\u00e9llo")
    t.mask = "*"
    assert t.mask == "*"
    assert {t.index_from_x(x) for x in range(0, 60)} == {0, 1, 3, 4, 5, 6}
    surfer.tick()
    star = surfer.textinput(0, 40, 100, 0xFFFF, MONO)
    surfer.screen().add(star)
    star.text = "*****"
    surfer.tick()
    assert surfer.fb_read(0, 0, 100, t.h) == surfer.fb_read(0, 40, 100, t.h)
    t.mask = None
    assert t.mask is None


def test_area_lines_and_moves_through_empty_lines():
    a = area("ab\n\n\ncd", rows=5)
    assert a.lines == 4
    a.caret = 3  # the first empty line
    a.key((KEY_DOWN, ""))
    assert a.caret == 4
    a.key((KEY_DOWN, ""))
    assert a.caret == 5
    a.key((KEY_DOWN, ""))
    assert a.caret == 7  # the end: the last line is shorter than x
    a.caret = 1
    a.key((KEY_UP, ""))
    assert a.caret == 0
    a.caret = 6
    a.key((KEY_DOWN, ""))
    assert a.caret == 7
    a.text = "aaaa bbbb cccc"  # wraps at 80 pixels: "aaaa " "bbbb " "cccc"
    assert a.lines == 2 or a.lines == 3
    a.caret = 1
    a.key((KEY_DOWN, "", True))
    assert a.caret > 5 and a.caret < 14


def test_taps_place_the_caret_on_any_line():
    a = area("ab\n\ncd", rows=4, y=20)
    lh = a.h // 4
    surfer._touch(12, 20 + lh + 2, surfer.TOUCH_DOWN)  # the empty line
    surfer.tick()
    assert a.caret == 3
    surfer._touch(3, 20 + 2 * lh + 2, surfer.TOUCH_MOVE)  # drag to before the c
    surfer.tick()
    surfer._touch(3, 20 + 2 * lh + 2, surfer.TOUCH_UP)
    surfer.tick()
    assert a.caret == 4
    a.insert("X")
    assert a.text == "ab\nXcd"  # the drag selected the empty line's newline
    seen = []
    a.on_touch = lambda *ev: seen.append(ev[0])
    surfer._touch(1, 22, surfer.TOUCH_DOWN)
    surfer.tick()
    assert a.caret == 0 and seen == [surfer.TOUCH_DOWN]


def test_caret_is_drawn_on_the_line_it_is_on():
    a = area("a\n\n", rows=4)
    a.focus()
    surfer.tick()
    lh = a.h // 4
    px = surfer.fb_read(0, 2 * lh + lh // 2, 2, 1)
    assert px == bytes((255, 255, 255)) * 2
    assert surfer.fb_read(0, lh + lh // 2, 2, 1) != bytes((255, 255, 255)) * 2
    a.focus(False)
    surfer.tick()
    assert surfer.fb_read(0, 2 * lh + lh // 2, 2, 1) != bytes((255, 255, 255)) * 2


def test_scroll_y_follows_the_caret_and_clamps():
    a = area("\n".join("l%d" % i for i in range(10)), rows=3)
    lh = a.h // 3
    assert a.lines == 10
    assert a.scroll_y == 7 * lh  # the caret at the end is on the last line
    a.scroll_y = 9999
    assert a.scroll_y == 7 * lh
    a.scroll_y = -3
    assert a.scroll_y == 0
    a.key((KEY_HOME, ""))
    assert a.scroll_y == 0
    short = area("x", rows=3, y=100)
    short.scroll_y = 50
    assert short.scroll_y == 0


def test_selection_band_and_text_on_screen():
    t = single("abc")
    surfer.tick()
    before = surfer.fb_read(0, 0, 40, t.h)
    t.caret = 0
    t.move(2, True)
    surfer.tick()
    after = surfer.fb_read(0, 0, 40, t.h)
    assert before != after
    # The band's colour (0x3AD1) lies behind the selected glyphs' gaps.
    band = bytes((0x39, 0x59, 0x8C))
    row = surfer.fb_read(0, t.h - 1, 24, 1)
    assert row[0:3] == band and row[20 * 3:21 * 3] != band


def test_a_masked_area_acts_as_one_line():
    a = area("ab\ncd", rows=3)
    a.mask = "*"
    cw = surfer.font(MONO).cell_w
    surfer._touch(cw * 3 + 1, a.h - 2, surfer.TOUCH_DOWN)  # the bottom row: the hit is still on the one line
    surfer.tick()
    surfer._touch(0, 0, surfer.TOUCH_UP)
    surfer.tick()
    assert a.caret == 3
    a.key((KEY_DOWN, ""))
    assert a.caret == 5
    a.key((KEY_UP, "", True))
    assert a.caret == 0
    assert a.scroll_y == 0
