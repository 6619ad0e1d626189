"""surfer scroll views: drag and rubber band, the fling's stopping tick and
the ease-back after an overshoot (against a model of the rules), views whose
children fit, the wheel, touch hand-over, and fast scrolling giving the same
frames as redrawing."""
import os
import random

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

W, H = 96, 80


@pytest.fixture(autouse=True)
def display():
    surfer.init(W, H)
    surfer.tick()
    yield
    surfer.init(W, H)


def view_with(x, y, w, h, cw, ch):
    v = surfer.scrollview(x, y, w, h)
    surfer.screen().add(v)
    v.add(surfer.rect(0, 0, cw, ch, 0x0011))
    return v


def drag(points, touch_id=0):
    """A touch down at the first point, moves through the rest, up at the last."""
    surfer._touch(*points[0], surfer.TOUCH_DOWN, touch_id)
    for p in points[1:]:
        surfer._touch(*p, surfer.TOUCH_MOVE, touch_id)
    surfer._touch(*points[-1], surfer.TOUCH_UP, touch_id)


# A model of the rules, in 16.16 like the engine.
def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def filtered(v, last, t):
    return trunc_div((last - t) * 5 * 65536 + 3 * v, 8)


def settle(p, v, m):
    """One axis step: (offset, velocity, still moving)."""
    if p < 0 or p > m:
        target = 0 if p < 0 else m
        p += (target - p) >> 2
        if abs(p - target) > 0x3FFF:
            return p, 0, True
        return target, 0, False
    if v == 0:
        return p, 0, False
    p += v
    if p < 0 or p > m:
        return p, 0, True
    nv = trunc_div(15 * v, 16)
    if abs(nv) > 13106:
        return p, nv, True
    return (p + 0x8000) & ~0xFFFF, 0, False


def test_drag_offsets_and_rubber_band():
    v = view_with(0, 0, 40, 40, 40, 340)  # range 300
    surfer._touch(10, 30, surfer.TOUCH_DOWN)
    surfer._touch(10, 10, surfer.TOUCH_MOVE)
    assert v.scroll_offset() == (0, 20)
    surfer._touch(10, 130, surfer.TOUCH_MOVE)  # 100 past the top
    assert v.scroll_offset() == (0, -50)
    surfer._touch(10, 130, surfer.TOUCH_UP)
    for _ in range(40):
        surfer.tick()
    assert v.scroll_offset() == (0, 0)  # eased back
    v.scroll_to(0, 300)
    surfer._touch(10, 35, surfer.TOUCH_DOWN)
    surfer._touch(10, -65, surfer.TOUCH_MOVE)  # 100 past the bottom
    assert v.scroll_offset() == (0, 350)
    surfer._touch(10, -65, surfer.TOUCH_UP)


def test_the_fling_stops_on_the_modelled_tick():
    v = view_with(0, 0, 40, 40, 40, 2000)
    ys = [35, 25, 15, 5]  # 10 pixels per event upward
    drag([(10, y) for y in ys])
    vel = 0
    for last, t in zip(ys, ys[1:]):
        vel = filtered(vel, last, t)
    p = (ys[0] - ys[-1]) * 65536
    assert v.scroll_offset() == (0, p >> 16)
    offsets, moving = [], True
    while moving:
        p, vel, moving = settle(p, vel, (2000 - 40) * 65536)
        offsets.append(p >> 16)
    seen = []
    for _ in range(len(offsets) + 5):
        surfer.tick()
        seen.append(v.scroll_offset()[1])
    assert seen[:len(offsets)] == offsets
    assert seen[len(offsets):] == [offsets[-1]] * 5  # at rest from the stopping tick on
    assert 40 < len(offsets) < 80


def test_ease_back_from_a_100_pixel_overshoot():
    v = view_with(0, 0, 40, 40, 40, 400)
    drag([(10, 5), (10, 105), (10, 205), (10, 205)])  # 200 pixels down: 100 past the top
    assert v.scroll_offset() == (0, -100)
    p, moving, expected = -100 * 65536, True, []
    while moving:
        p, _, moving = settle(p, 0, 360 * 65536)
        expected.append(p >> 16)
    got = []
    for _ in range(len(expected)):
        surfer.tick()
        got.append(v.scroll_offset()[1])
    assert got == expected
    assert got[-1] == 0 and got[0] == -75


def test_a_view_whose_children_fit_does_not_scroll():
    log = []
    v = view_with(0, 0, 40, 40, 40, 40)
    button = surfer.rect(5, 5, 20, 10)
    v.add(button)
    button.on_touch = lambda t, x, y: log.append(t)
    drag([(30, 30), (30, 0), (0, -20)])
    surfer._wheel(10, 10, 0, -48)
    v.scroll_to(10, 10)
    assert v.scroll_offset() == (0, 0)
    drag([(10, 10), (10, 40), (10, 60)])  # the button keeps its touch: nothing to hand over to
    assert log == [surfer.TOUCH_DOWN, surfer.TOUCH_MOVE, surfer.TOUCH_MOVE, surfer.TOUCH_UP]
    assert surfer.wheel() == [(10, 10, 0, -48)]  # not taken by the view


def test_wheel_over_views():
    vertical = view_with(0, 0, 40, 40, 40, 200)
    horizontal = view_with(48, 0, 40, 40, 300, 40)
    surfer._wheel(10, 10, 30, 48)
    surfer._wheel(50, 10, 30, 48)
    assert vertical.scroll_offset() == (0, 48)
    assert horizontal.scroll_offset() == (30, 0)
    surfer._wheel(10, 10, 0, -480)
    assert vertical.scroll_offset() == (0, 0)
    surfer._wheel(10, 70, 0, 48)
    assert surfer.wheel() == [(10, 70, 0, 48)]


def test_a_button_in_a_view_hands_its_touch_over():
    log = []
    v = view_with(0, 0, 40, 40, 40, 200)
    button = surfer.rect(5, 5, 20, 10)
    v.add(button)
    button.on_touch = lambda t, x, y: log.append((t, x, y))
    surfer._touch(10, 10, surfer.TOUCH_DOWN)
    surfer._touch(10, 2, surfer.TOUCH_MOVE)  # 8: not yet
    surfer._touch(10, 1, surfer.TOUCH_MOVE)  # 9: handed over
    surfer._touch(10, -19, surfer.TOUCH_MOVE)
    surfer._touch(10, -19, surfer.TOUCH_UP)
    assert log == [(0, 10, 10), (1, 10, 2), (2, 10, 1)]
    assert v.scroll_offset() == (0, 20)


def scroll_frames(fast):
    surfer.init(W, H)
    screen = surfer.screen()
    v = surfer.scrollview(10, 8, 60, 50)
    screen.add(v)
    v.add(surfer.rect(0, 0, 60, 300, 0x0011))
    stripes = []
    for i in range(12):
        s = surfer.rect(3 + i * 4, i * 23, 14, 9, (0xF800 + i * 0x0841) & 0xFFFF)
        v.add(s)
        stripes.append(s)
    over = surfer.rect(50, 20, 30, 8, 0x07E0)
    screen.add(over)
    v.fast_scroll(fast)
    rng = random.Random(21)
    frames = []

    def snap():
        surfer.tick()
        frames.append(surfer.fb_read(0, 0, W, H))
    snap()
    for step in range(50):
        if step % 3 == 0:  # a child change in the same frame as the scroll
            stripes[rng.randrange(12)].y_pos = rng.randrange(290)
        if step % 4 == 0:
            stripes[rng.randrange(12)].set_color(rng.randrange(65536))
        if step % 2:
            v.scroll_to(0, rng.randrange(300))
        else:
            y0 = 20 + rng.randrange(20)
            drag([(30, y0), (30, y0 - 5), (30, y0 - 12 + rng.randrange(24))], 1)
        if step % 5 == 0:
            over.y_pos = rng.randrange(60)
        snap()
    for _ in range(30):
        snap()
    return frames


def test_fast_scroll_gives_the_same_frames_as_redrawing():
    slow = scroll_frames(False)
    fast = scroll_frames(True)
    assert len(slow) == len(fast)
    for i, (a, b) in enumerate(zip(slow, fast)):
        assert a == b, "frame %d differs" % i
