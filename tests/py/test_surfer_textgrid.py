"""surfer.textgrid: sizes, cells and rows, emoji, scrollback, the view and its
drag, default colours, and what reaches the screen after fast scrolls and
wide-glyph replacements."""
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

W, H = 400, 300
GRIN = "\U0001F600"


@pytest.fixture(autouse=True)
def display():
    surfer.init(W, H)
    surfer.tick()
    yield
    surfer.init()


def grid(cols=20, rows=6, *more):
    g = surfer.textgrid(cols, rows, *more)
    surfer.screen().add(g)
    return g


def cells(g, row):
    return [surfer._grid_cell(g, c, row) for c in range(len(surfer._grid_row(g, row)))]


def shown(g):
    """The grid's pixels as drawn now."""
    surfer.tick()
    return surfer.fb_read(g.x_pos, g.y_pos, g.w, g.h)


def redrawn(g):
    """The same pixels after a full redraw from the cells."""
    g.damage()
    return shown(g)


@pytest.mark.parametrize("font", ["mono16", "portfolio6x8", "wyse16x32"])
def test_size_is_columns_by_rows_of_cells(font):
    f = surfer.font(font)
    g = surfer.textgrid(7, 3, 0xFFFF, 0, font)
    assert (g.x_pos, g.y_pos) == (0, 0)
    assert (g.w, g.h) == (7 * f.cell_w, 3 * f.cell_h)


def test_refused_fonts_and_sizes():
    with pytest.raises(ValueError, match="textgrid needs a monospace font"):
        surfer.textgrid(10, 4, 0xFFFF, 0, "ui16")
    with pytest.raises(ValueError, match="that is an emoji set, not a font"):
        surfer.textgrid(10, 4, 0xFFFF, 0, "emoji16")
    for cols, rows in ((0, 4), (4, 0), (-1, 3)):
        with pytest.raises(RuntimeError, match="node pool exhausted"):
            surfer.textgrid(cols, rows)


def test_cells_take_code_points_and_strings():
    g = grid()
    g.set_cells(1, 0, "a\u00e9\u20ac" + GRIN)
    assert [c[0] for c in cells(g, 0)[1:5]] == [0x61, 0xE9, 0x20AC, 0x1F600]
    assert cells(g, 0)[1][1:] == (0xFFFF, 0)
    g.set_cell(0, 1, "xyz", 0x1234, 0x4321)
    g.set_cell(1, 1, 0x41)
    assert cells(g, 1)[:2] == [(ord("x"), 0x1234, 0x4321), (0x41, 0xFFFF, 0)]
    # Outside the grid nothing happens.
    g.set_cell(20, 0, "q")
    g.set_cell(0, -1, "q")
    g.set_cells(18, 2, "abcd")
    assert surfer._grid_row(g, 2)[18:] == "ab"


def test_rows_blank_the_rest_stop_at_newlines_and_give_emoji_two_cells():
    g = grid(10, 3, 0x1111, 0x2222)
    g.set_row(0, "0123456789")
    g.set_row(0, "ab")
    assert surfer._grid_row(g, 0) == "ab" + " " * 8
    assert cells(g, 0)[5] == (32, 0x1111, 0x2222)
    g.set_row(1, "x\ny")
    assert surfer._grid_row(g, 1) == "x" + " " * 9
    g.set_row(2, "a" + GRIN + "b")
    assert surfer._grid_row(g, 2) == "a" + GRIN + " b" + " " * 6
    g.set_row(2, "123456789" + GRIN)
    assert surfer._grid_row(g, 2)[9] == GRIN


def test_scrollback_history_and_limits():
    g = grid(4, 24)
    assert g.history() == 0 and g.view() == 0
    assert g.scrollback(1400) is False
    assert g.scrollback(1333) is True
    assert g.scrollback(3) is True
    for _ in range(100):
        g.grid_scroll(1)
    assert g.history() == 48
    assert g.view(-5) == 0
    assert g.view(999) == 48
    g.grid_scroll(24)  # a whole screen or more clears it and the history
    assert g.history() == 0 and g.view() == 0
    assert surfer._grid_row(g, 0) == "    "


def test_scrolled_back_rows_come_from_the_history_and_writes_snap_to_live():
    g = grid(6, 3)
    g.scrollback(4)
    for i in range(5):
        g.set_row(2, "line%d" % i)
        g.grid_scroll(1)
    assert g.history() == 5
    assert surfer._grid_row(g, 1) == "line4 "
    assert g.view(2) == 2
    assert [surfer._grid_row(g, r) for r in range(3)] == ["line1 ", "line2 ", "line3 "]
    g.set_cell(0, 0, "!")
    assert g.view() == 0
    assert surfer._grid_row(g, 0) == "!ine3 "
    g.grid_scroll(-1)  # down: the history gives a row back
    assert g.history() == 4


def test_drag_of_three_and_a_half_cells_shows_view_three():
    g = grid(10, 4)
    g.y_pos = 40
    g.scrollback(3)
    for _ in range(8):
        g.grid_scroll(1)
    ch = g.h // 4
    surfer._touch(10, 50, surfer.TOUCH_DOWN)
    surfer.tick()
    surfer._touch(10, 50 + ch * 7 // 2, surfer.TOUCH_MOVE)
    surfer.tick()
    assert g.view() == 3
    surfer._touch(10, 50 + 100 * ch, surfer.TOUCH_MOVE)
    surfer.tick()
    assert g.view() == g.history()
    surfer._touch(10, 0, surfer.TOUCH_UP)
    surfer.tick()


def test_set_colors_changes_only_cells_in_the_old_defaults():
    g = grid(4, 1, 0x1111, 0x2222)
    g.set_cell(0, 0, "a", 0x1111, 0x5555)
    g.set_cell(1, 0, "b", 0x7777, 0x2222)
    g.set_colors(0x3333, 0x4444)
    assert cells(g, 0) == [(97, 0x3333, 0x5555), (98, 0x7777, 0x4444), (32, 0x3333, 0x4444), (32, 0x3333, 0x4444)]


def test_cells_are_drawn_in_their_colours():
    g = grid(4, 1, 0xFFFF, 0xF800)
    g.set_cell(1, 0, " ", 0, 0x001F)
    px = shown(g)
    cw = g.w // 4
    assert px[0:3] == bytes((255, 0, 0))
    assert px[cw * 3:cw * 3 + 3] == bytes((0, 0, 255))


@pytest.mark.parametrize("fast", [False, True])
def test_bottom_row_written_before_a_scroll_is_shown(fast):
    g = grid(16, 5)
    g.fast_scroll(fast)
    for r in range(5):
        g.set_row(r, "row %d" % r)
    surfer.tick()
    g.set_row(4, "written")
    g.grid_scroll(1)
    g.set_row(4, "new")
    assert shown(g) == redrawn(g)
    # A rect above the grid is repainted where the moved pixels went under it.
    over = surfer.rect(8, 8, 20, 40, 0x07E0)
    surfer.screen().add(over)
    surfer.tick()
    g.grid_scroll(-2)
    assert shown(g) == redrawn(g)


def test_replacing_an_emoji_leaves_no_right_half():
    g = grid(8, 2)
    g.set_cell(2, 0, GRIN)
    surfer.tick()
    g.set_cell(2, 0, "a")
    assert shown(g) == redrawn(g)
    g.set_row(1, "x" + GRIN)
    surfer.tick()
    g.set_row(1, "xy")
    assert shown(g) == redrawn(g)


def test_emoji_in_the_last_column_stays_inside_the_grid():
    g = grid(4, 1, 0xFFFF, 0x0000)
    g.x_pos = 10
    surfer.tick()
    g.set_cell(3, 0, GRIN)
    surfer.tick()
    right = surfer.fb_read(10 + g.w, 0, 8, g.h)
    back = surfer.fb_read(W - 8, 0, 8, g.h)
    assert right == back


def test_other_nodes_ignore_grid_methods():
    r = surfer.rect(0, 0, 5, 5)
    r.set_cell(0, 0, "a")
    r.set_row(0, "a")
    r.grid_scroll(1)
    assert r.scrollback(2) is False
    assert (r.history(), r.view(3)) == (0, 0)
    assert surfer._grid_row(r, 0) is None
