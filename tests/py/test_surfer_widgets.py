"""surfer widgets driven by touches: values and callbacks of every kind, the
touch-ownership and tap rules, the dropdown list, tabs and radio hit areas,
LED frames, the constructors' errors and the Widget wrapper's life."""
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

W, H = 640, 600
DOWN, MOVE, UP = surfer.TOUCH_DOWN, surfer.TOUCH_MOVE, surfer.TOUCH_UP


@pytest.fixture(autouse=True)
def display():
    surfer.init(W, H)
    surfer.widget_font("ui12")
    yield
    surfer.init(W, H)


def shown(widget):
    surfer.screen().add(widget)
    return widget


def recorder(widget):
    calls = []
    widget.callback = calls.append
    return calls


def tap(x, y, tid=0):
    surfer._touch(x, y, DOWN, tid)
    surfer._touch(x, y, UP, tid)


def drag(points, tid=0):
    surfer._touch(*points[0], DOWN, tid)
    for p in points[1:]:
        surfer._touch(*p, MOVE, tid)
    surfer._touch(*points[-1], UP, tid)


def pixel(x, y):
    return surfer.fb_read(x, y, 1, 1)


# Value widgets.

def test_horizontal_slider_reaches_both_ends_with_the_thumb_centre():
    s = shown(surfer.slider(20, 40, 200, 40))  # thick: 56 x 30 thumb
    calls = recorder(s)
    drag([(20 + 28, 60), (20 + 200 - 28, 60)])
    assert calls == [1.0] and s.value == 1.0
    drag([(20 + 100, 60), (0, 60)])
    assert calls[-1] == 0.0 and s.value == 0.0
    surfer._touch(20 + 28 + 72, 60, DOWN)  # half of the 144-pixel travel
    surfer._touch(20 + 28 + 72, 60, UP)
    assert s.value == 0.5


def test_vertical_slider_is_one_at_the_top_and_setters_clamp_silently():
    s = shown(surfer.slider(10, 10))  # 48 x 330, thick
    calls = recorder(s)
    tap(34, 10)
    assert s.value == 1.0 and calls == [1.0]
    tap(34, 10 + 329)
    assert s.value == 0.0
    s.value = -5
    assert s.value == 0.0
    s.value = 2.0
    assert s.value == 1.0
    assert calls == [1.0, 0.0]


@pytest.mark.parametrize("args, thumb_h", [((0, 0), 56), ((0, 0, 24, 200), 14), ((0, 0, 30, 300), 56),
                                            ((0, 0, 29, 300), 14)])
def test_slider_style_follows_the_smaller_side(args, thumb_h):
    s = shown(surfer.slider(*args))
    w, h = args[2:] if len(args) > 2 else (48, 330)
    assert (s.w, s.h) == (w, h)
    # The thumb's centre follows the finger: the top is reached half a thumb down.
    tap(5, thumb_h // 2)
    assert s.value == 1.0
    tap(5, thumb_h // 2 + 2)
    assert s.value < 1.0


def test_thin_horizontal_slider_must_fit_its_thumb():
    with pytest.raises(RuntimeError, match="slider create failed"):
        surfer.slider(0, 0, 200, 20)
    s = surfer.slider(0, 0, 200, 24)
    assert s.w == 200


def test_second_finger_cannot_take_a_dragged_slider():
    s = shown(surfer.slider(0, 0, 300, 40))
    calls = recorder(s)
    surfer._touch(28 + 50, 20, DOWN, 0)
    before = s.value
    surfer._touch(28 + 200, 20, DOWN, 1)
    surfer._touch(28 + 220, 20, MOVE, 1)
    assert s.value == before
    surfer._touch(28 + 50, 20, UP, 0)
    surfer._touch(28 + 10, 20, MOVE, 1)
    assert s.value == before and len(calls) == 1
    surfer._touch(28 + 10, 20, UP, 1)


def test_slider_whose_touch_was_lost_on_detach_is_free_again():
    s = shown(surfer.slider(0, 0, 300, 40))
    surfer._touch(100, 20, DOWN, 0)
    s.detach()  # clears the slot's target: the up never reaches the slider
    surfer.screen().add(s)
    surfer._touch(100, 20, UP, 0)
    surfer._touch(28 + 244, 20, DOWN, 1)
    surfer._touch(28 + 244, 20, UP, 1)
    assert s.value == 1.0


def test_knob_drag_of_100_pixels_is_half_and_a_still_press_is_a_tap():
    k = shown(surfer.knob(100, 100))
    calls = recorder(k)
    taps = []
    k.on_tap = taps.append
    drag([(132, 132), (132, 82), (132, 32)])  # may leave the face: the knob owns the touch
    assert k.value == 0.5 and calls == [0.25, 0.5]
    tap(132, 116)  # a quarter down the 64-pixel face
    assert taps == [0.25] and calls == [0.25, 0.5]
    drag([(132, 150), (132, 143)])  # 7 pixels: a drag, not a tap
    assert len(taps) == 1 and k.value == pytest.approx(0.5 + 7 / 200, abs=1e-4)


def test_knob_faces_by_size():
    for size, face in [(None, 64), (52, 64), (51, 40)]:
        k = surfer.knob(0, 0) if size is None else surfer.knob(0, 0, size)
        surfer.screen().add(k)
        k.value = 0.0
        # The face's width shows through a tap's height fraction: 1.0 at its bottom.
        taps = []
        k.on_tap = taps.append
        k.x_pos, k.y_pos = 300, 300
        tap(300 + face // 2, 300 + face - 1)
        assert taps and taps[0] == pytest.approx((face - 1) / face, abs=1e-4)
        k.node.destroy()


def test_selector_steps_half_away_from_zero_and_a_tap_wraps():
    s = shown(surfer.selector(100, 100, 5))
    calls = recorder(s)
    drag([(128, 150), (128, 110)])  # g = 160
    assert s.value == 1
    drag([(128, 150), (128, 130)])  # g = 80: half, away from zero
    assert s.value == 2
    drag([(128, 150), (128, 144)])  # 6 pixels: still a tap
    assert s.value == 3
    drag([(128, 110), (128, 150)])  # downward: g = -160
    assert s.value == 2
    s.value = 4
    tap(128, 128)
    assert s.value == 0 and calls == [1, 2, 3, 2, 0]
    s.value = 99
    assert s.value == 4


def test_scrollbar_range_thumb_and_drag():
    b = shown(surfer.scrollbar(50, 0, 200))
    calls = recorder(b)
    b.set_range(100, 10)
    tap(52, 100)  # off the thumb: centres it on the point
    assert b.value == 45 and calls == [45]
    b.set_range(100, 10, 45)  # thumb 20 long at 45 x 180 / 90 = 90
    drag([(52, 95), (52, 95 + 18)])
    assert b.value == 54
    b.value = 1000
    assert b.value == 90
    b.set_range(10, 10)
    assert b.value == 0
    tap(52, 100)
    assert calls == [45, 54]
    b.set_range(50, 0, 7)  # visible 0 counts as 1
    assert b.value == 7
    short = shown(surfer.scrollbar(100, 0, 18))  # the thumb's least length is the whole bar
    short.set_range(10, 9)
    drag([(102, 2), (102, 17)])
    assert short.value == 0
    with pytest.raises(TypeError, match="not a scrollbar"):
        surfer.slider(0, 0).set_range(1, 1)


def test_colorpicker_reads_back_pure_red_and_hue_presses_that_keep_the_hue_are_silent():
    p = shown(surfer.colorpicker(0, 0, 96))
    calls = recorder(p)
    p.value = 0xF800
    assert p.value == 0xF800
    tap(96 + 6 + 4, 0)  # hue strip, hue 0 again
    assert calls == []
    tap(95, 0)  # square, top right: full saturation and value
    assert calls == [0xF800]
    tap(0, 0)  # top left: white
    assert p.value == 0xFFFF
    tap(96 + 6 + 4, 95 * 2 // 6)  # a third down the strip: green
    assert p.value == 0xFFFF  # saturation 0 shows white at any hue
    tap(95, 0)
    assert p.value >> 11 < 4 and (p.value >> 5) & 63 > 56


# Choice widgets.

def test_checkbox_toggles_on_release_inside_only_and_setter_is_silent():
    c = shown(surfer.checkbox(10, 10))
    calls = recorder(c)
    tap(20, 20)
    assert c.value is True and calls == [True]
    drag([(20, 20), (60, 60)])
    assert c.value is True
    tap(20, 20)
    assert calls == [True, False]
    c.value = 1
    assert c.value is True and calls == [True, False]


def test_button_release_inside_or_outside():
    b = shown(surfer.button(10, 10, 100, 40, "go"))
    calls = recorder(b)
    drag([(20, 20), (200, 200)])
    assert calls == []
    drag([(20, 20), (200, 200), (30, 30)])
    assert calls == [True]
    b.value = 5
    assert b.value is None
    b.label = "stop"
    with pytest.raises(AttributeError):
        b.label
    with pytest.raises(AttributeError):
        surfer.checkbox(0, 0).label = "x"


def test_button_shows_its_pressed_face():
    b = shown(surfer.button(10, 10, 100, 40))
    surfer.tick()
    up = pixel(60, 30)
    surfer._touch(60, 30, DOWN)
    surfer.tick()
    down = pixel(60, 30)
    surfer._touch(60, 30, UP)
    surfer.tick()
    assert up != down and pixel(60, 30) == up


def test_radio_gap_counts_for_horizontal_groups_only():
    h = shown(surfer.radio(0, 0, ["one", "two", "three"], False))
    calls = recorder(h)
    tap(h.w - 5, 10)
    assert h.value == 2 and calls == [2]
    h.value = 0
    # Just past option 0's label: its extent includes the gap of 10.
    x = 24 + 6 + surfer.text_image("one", 0xFFFF, "ui12").w + 5
    tap(x, 10)
    assert h.value == 0 and calls == [2]
    tap(x + 6, 10)
    assert h.value == 1

    v = shown(surfer.radio(300, 0, ["one", "two"]))
    calls = recorder(v)
    tap(310, 24 + 5)  # in the gap below option 0
    assert v.value == 0 and calls == []
    tap(310, 24 + 10 + 12)
    assert v.value == 1 and calls == [1]
    v.value = 7
    assert v.value == 1


def test_tabs_select_on_release_and_show_only_their_page():
    t = shown(surfer.tabs(0, 100, 300, 200, ["a", "b", "c", "d"]))
    calls = recorder(t)
    pages = [t.page(i) for i in range(4)]
    pages[3].add(surfer.rect(0, 0, 300, 164, 0xF800))
    tap(299, 110)
    assert t.value == 3 and calls == [3]
    surfer.tick()
    assert pixel(150, 200) == b"\xff\x00\x00"
    tap(10, 200)  # below the bar: only clears the pressed mark
    assert t.value == 3
    t.value = 0
    surfer.tick()
    assert pixel(150, 200) != b"\xff\x00\x00" and calls == [3]
    with pytest.raises(ValueError, match="no such tab"):
        t.page(4)
    with pytest.raises(TypeError, match="not a tabs widget"):
        surfer.led(0, 0).page(0)
    t.set_label(1, "B")
    t.set_face(1, 0x001F)
    t.set_dim(1, 0x0010)
    t.color = 0x07E0


def test_led_frames_and_values():
    led = shown(surfer.led(0, 0, 0xFFFF))
    surfer.tick()
    off = pixel(8, 8)
    led.value = True
    assert led.value == 1.0
    surfer.tick()
    on = pixel(8, 8)
    led.value = 0.5
    assert led.value == 0.5
    surfer.tick()
    half = pixel(8, 8)
    assert off < half < on
    led.value = 1
    assert led.value == 1.0
    led.value = False
    assert led.value == 0.0
    led.color = 0xF800
    with pytest.raises(AttributeError):
        led.color


def test_dropdown_opens_chooses_and_closes():
    d = shown(surfer.dropdown(10, 10, 150, ["red", "green", "blue"]))
    calls = recorder(d)
    row = surfer.font("ui12").cell_h + 6
    tap(20, 15)  # opens below: rows start 2 pixels under the panel, 6 into the list
    top = 10 + row + 2 + 6
    tap(40, top + row * 2 + 3)
    assert d.value == 2 and calls == [2]
    tap(20, 15)
    tap(40, top + row * 2 + 3)  # the same row: no callback
    assert calls == [2]
    tap(20, 15)
    tap(400, 400)  # a press outside closes
    tap(40, top + 3)  # the list is gone: nothing
    assert d.value == 2
    d.value = 0
    assert d.value == 0 and calls == [2]
    d.value = 3
    assert d.value == 0


def test_dropdown_row_drag_keeps_the_list_open():
    d = shown(surfer.dropdown(10, 10, 150, ["a", "b", "c"]))
    calls = recorder(d)
    row = surfer.font("ui12").cell_h + 6
    tap(20, 15)
    y = 10 + row + 8 + row + 3
    drag([(40, y), (47, y)])
    assert calls == [] and d.value == 0
    tap(40, y)  # still open: the row is chosen now
    assert calls == [1]


def test_long_dropdown_near_the_bottom_opens_upward_and_scrolls():
    items = ["item %d" % i for i in range(20)]
    y = 400
    d = shown(surfer.dropdown(10, y, 150, items))
    d.value = 10
    calls = recorder(d)
    H = surfer.font("ui12").cell_h + 6
    below = (600 - 2) - (y + H + 2)
    assert below < y - 4 < 20 * H + 12  # more room above, but it fits nowhere
    p = y - 4
    c = p - 12
    top = y - p - 2  # the panel ends 2 pixels above the dropdown
    offset = max(0, min(20 * H - c, 10 * H - (c - H) // 2))
    tap(20, y + 5)
    surfer.tick()
    assert pixel(12, top + 1) != pixel(5, top + 1)  # the panel is there
    row11 = top + 6 + 11 * H - offset + H // 2
    tap(40, row11)
    assert calls == [11] and d.value == 11


def test_dropdown_destroyed_while_open_closes_its_list():
    d = shown(surfer.dropdown(10, 10, 150, ["a", "b"]))
    calls = recorder(d)
    tap(20, 15)
    d.node.destroy()
    row = surfer.font("ui12").cell_h + 6
    tap(40, 10 + row + 8 + row + 3)  # a row of the orphaned list: closes it
    assert calls == []
    surfer.tick()
    surfer.tick()
    assert pixel(40, 10 + row + 8 + 3) == pixel(600, 590)


# Constructors and the wrapper.

@pytest.mark.parametrize("make, kind, message", [
    (lambda: surfer.dropdown(0, 0, 100, []), ValueError, "no items"),
    (lambda: surfer.tabs(0, 0, 300, 200, ()), ValueError, "no tabs"),
    (lambda: surfer.radio(0, 0, []), ValueError, "no options"),
    (lambda: surfer.dropdown(0, 0, 100, "abc"), TypeError, "tuple or list"),
    (lambda: surfer.radio(0, 0, ["a", 1]), TypeError, ""),
    (lambda: surfer.tabs(0, 0, 300, 36, ["a"]), RuntimeError, "tabs create failed"),
    (lambda: surfer.tabs(0, 0, 3, 200, ["a", "b", "c", "d"]), RuntimeError, "tabs create failed"),
    (lambda: surfer.selector(0, 0, 0), RuntimeError, "selector create failed"),
    (lambda: surfer.colorpicker(0, 0, 15), RuntimeError, "colorpicker create failed"),
    (lambda: surfer.scrollbar(0, 0, 0), RuntimeError, "scrollbar create failed"),
    (lambda: surfer.slider(0, 0, 10, 10), RuntimeError, "slider create failed"),
])
def test_constructor_errors(make, kind, message):
    with pytest.raises(kind, match=message):
        make()


def test_constructors_before_init_fail_cleanly():
    import subprocess, sys
    code = ("import surfer\n"
            "for f in (lambda: surfer.slider(0,0), lambda: surfer.knob(0,0), lambda: surfer.checkbox(0,0)):\n"
            "    try: f()\n"
            "    except RuntimeError as e: print(e)\n")
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert r.stdout.split("\n")[:3] == ["slider create failed", "knob create failed", "checkbox create failed"]


def test_aliases_and_a_new_widget_waits_to_be_added():
    assert surfer.Slider is surfer.slider and surfer.ColorPicker is surfer.colorpicker
    assert surfer.Button is surfer.button and surfer.Led is surfer.led
    b = surfer.button(33, 44, 80, 30, "x")
    assert (b.x_pos, b.y_pos) == (33, 44)
    calls = recorder(b)
    tap(40, 50)
    assert calls == []
    surfer.screen().add(b)
    tap(40, 50)
    assert calls == [True]


def test_colour_attribute_by_kind():
    s = surfer.slider(0, 0)
    assert s.color == 0xB5B8
    s.color = 0
    assert s.color == 0
    k = surfer.knob(0, 0)
    assert k.color == 0x94D5
    with pytest.raises(AttributeError):
        surfer.dropdown(0, 0, 100, ["a"]).color
    with pytest.raises(AttributeError):
        surfer.checkbox(0, 0).color = 1
    with pytest.raises(AttributeError):
        surfer.slider(0, 0).on_tap = print
    with pytest.raises(AttributeError):
        s.nonsense


def test_destroyed_widget_is_inert_and_its_node_is_emptied():
    s = shown(surfer.slider(0, 0))
    n = s.node
    assert s.node is n and surfer.screen() is not n
    n.destroy()
    assert s.value == 0.0 and s.x_pos == 0
    s.value = 0.5
    s.callback = print
    assert s.callback is None
    with pytest.raises(AttributeError):
        s.color
    with pytest.raises(AttributeError):
        n.x_pos
    t = surfer.tabs(0, 0, 100, 100, ["a"])
    t.node.destroy()
    assert t.page(0) is None
    surfer.tick()


def test_widget_destroyed_by_its_own_callback():
    c = shown(surfer.checkbox(10, 10))
    c.callback = lambda v: c.node.destroy()
    tap(20, 20)
    t = shown(surfer.tabs(0, 100, 300, 200, ["a", "b"]))
    t.callback = lambda v: t.node.destroy()
    tap(200, 110)
    surfer.tick()
    assert t.value == 0


def test_node_on_touch_replaces_the_widgets_handler():
    c = shown(surfer.checkbox(10, 10))
    calls = recorder(c)
    seen = []
    c.node.on_touch = lambda t, x, y: seen.append(t)
    tap(20, 20)
    assert calls == [] and seen == [DOWN, UP]
    c.node.destroy()
    assert c.value is False


def test_callback_exceptions_reach_the_touch_caller():
    c = shown(surfer.checkbox(10, 10))

    def boom(v):
        raise KeyError("boom")

    c.callback = boom
    surfer._touch(20, 20, DOWN)
    with pytest.raises(KeyError):
        surfer._touch(20, 20, UP)


def test_widgets_keep_their_font_and_reinit_empties_them():
    f = surfer.font("ui16")
    surfer.widget_font(f)
    b = shown(surfer.button(0, 0, 100, 40, "big"))
    surfer.widget_font("ui12")
    surfer.tick()
    surfer.init(W, H)
    assert b.value is None and b.x_pos == 0
    b.label = "gone"
