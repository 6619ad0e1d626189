"""surfer Node tweens, fades, filmstrip playback and fast source moves."""
import os
import random
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

W, H = 96, 64

GROUP_TWEEN = "^this node has no such property to tween - a group has a position but no opacity or scale$"
GROUP_FADE = "^only a sprite, filmstrip, ninepatch, layer or label can fade - a group cannot; fade the children$"
ROT = (r"^rot cannot tween - the PPA turns in quarter turns only, so a smooth rotate would be four frames\. "
       r"Set \.rot directly$")
NAMES = "^tween takes 'opacity', 'x_pos', 'y_pos' or 'scale'$"
EASES = "^ease is 'linear', 'in', 'out' or 'in_out'$"


@pytest.fixture(autouse=True)
def display():
    surfer.init(W, H)
    surfer.tick()
    yield
    surfer.init()


def pattern(w, h):
    """An opaque RGB565 image whose pixels differ from their neighbours."""
    img = surfer.image_new(w, h)
    m = memoryview(img).cast("H")
    row = img.stride // 2
    for y in range(h):
        for x in range(w):
            m[y * row + x] = (x * 37 + y * 1021 + (x ^ y)) & 0xFFFF
    img.flush()
    return img


def sprite():
    s = surfer.sprite(pattern(8, 8), 4, 4)
    surfer.screen().add(s)
    return s


def run_until(cond, seconds=2.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        surfer.tick()
        if cond():
            return True
        time.sleep(0.002)
    return False


def test_tween_sets_at_once_without_time_and_eases_with_it():
    s = sprite()
    s.tween("x_pos", 50, ms=0)
    assert s.x_pos == 50 and not s.tweening()
    s.tween("scale", 2.0, 200, "out", start=0.5)
    assert s.scale == 0.5  # the start value is set at once
    assert s.tweening("scale") and s.tweening() and not s.tweening("x_pos")
    assert run_until(lambda: not s.tweening())
    assert s.scale == 2.0 and s.w == 16
    s.tween(prop="y_pos", to=30, ms=100, ease="in_out")  # keywords
    assert s.tweening("y_pos")
    assert run_until(lambda: s.y_pos == 30)


def test_tween_values_are_converted_saturating():
    s = sprite()
    s.tween("x_pos", 10 ** 9, 0)
    assert s.x_pos == 32767
    s.tween("y_pos", -10 ** 9, 0)
    assert s.y_pos == -32768
    s.tween("opacity", 7.5, 0)
    assert s.opacity == 1.0
    s.tween("opacity", float("nan"), 0)
    assert s.opacity == 0.0
    s.tween("scale", 1e30, 0)
    assert s.scale == 16.0  # the largest scale a transform takes
    s.tween("x_pos", 0, 10 ** 15)  # a duration beyond 32 bits of milliseconds
    assert s.tweening("x_pos")
    s.tween_cancel("x_pos")
    assert not s.tweening()


def test_tween_errors():
    g = surfer.group(0, 0)
    surfer.screen().add(g)
    with pytest.raises(TypeError, match=GROUP_TWEEN):
        g.tween("opacity", 0.5)
    with pytest.raises(TypeError, match=GROUP_TWEEN):
        surfer.rect(0, 0, 2, 2).tween("scale", 2.0)
    g.tween("x_pos", 12, 0)  # a group has a position
    assert g.x_pos == 12
    s = sprite()
    with pytest.raises(ValueError, match=ROT):
        s.tween("rot", 90)
    with pytest.raises(ValueError, match=NAMES):
        s.tween("alpha", 1.0)
    with pytest.raises(ValueError, match=NAMES):
        s.tweening("w")
    with pytest.raises(ValueError, match=NAMES):
        s.tween_cancel("rotation")
    # The start value is applied before the easing is checked.
    with pytest.raises(ValueError, match=EASES):
        s.tween("x_pos", 40, 100, "bounce", start=20)
    assert s.x_pos == 20 and not s.tweening()
    with pytest.raises(TypeError):
        s.tween("x_pos", 1.5)  # positions are ints
    with pytest.raises(TypeError):
        s.tween("x_pos", 1, 2.5)  # ms is an int
    with pytest.raises(TypeError):
        s.tween("x_pos", 1, speed=3)
    with pytest.raises(TypeError):
        s.tween("x_pos")


def test_fades():
    s = sprite()
    s.fade_out(100)
    assert s.fading
    s.fade_cancel()
    assert not s.fading
    s.fade_to(0.5, 0)
    assert s.opacity == 128 / 255
    s.fade_to(2.0, 0)
    assert s.opacity == 1.0
    s.fade_out(60)
    assert run_until(lambda: not s.fading)
    assert s.opacity == 0.0
    s.fade_in()
    assert s.tweening("opacity")
    s.opacity = 0.25  # a direct write cancels the fade
    assert not s.fading and s.opacity == 64 / 255
    layer = surfer.layer(pattern(8, 8), 0, 0, 20)
    layer.fade_to(0.0, 0)
    assert layer.opacity == 0.0
    label = surfer.label("fade", 2, 2)
    label.fade_to(0.5, 1000)
    assert label.fading
    with pytest.raises(TypeError, match=GROUP_TWEEN):
        label.tween("scale", 2.0)
    for g in (surfer.group(0, 0), surfer.rect(0, 0, 2, 2)):
        for call in (lambda: g.fade_to(0.5), lambda: g.fade_in(), lambda: g.fade_out(10)):
            with pytest.raises(TypeError, match=GROUP_FADE):
                call()


def test_filmstrip_playback_attributes():
    f = surfer.filmstrip(pattern(64, 48), 16, 16, 0, 0)  # 12 frames
    surfer.screen().add(f)
    assert (f.fps, f.playing, f.frame) == (0.0, False, 0)
    f.frame = -4
    assert f.frame == 0
    f.frame = 99
    assert f.frame == 11
    f.fps = -3
    assert f.fps == 0.0
    f.play(-3)
    assert f.fps == 0.0 and not f.playing  # playing at rate 0 does not advance
    f.fps = 12.5
    assert f.fps == 12.5 and f.playing
    f.stop()
    assert not f.playing and f.fps == 12.5
    f.playing = True
    assert f.playing
    f.frame = 0
    f.play(200)
    assert run_until(lambda: f.frame >= 3)
    f.stop()
    held = f.frame
    for _ in range(5):
        surfer.tick()
        time.sleep(0.01)
    assert f.frame == held
    # Other kinds read neutral values and ignore writes.
    r = surfer.rect(0, 0, 2, 2)
    r.fps = 30
    r.frame = 3
    r.play(10)
    assert (r.fps, r.frame, r.playing, r.fading) == (0.0, 0, False, False)


def test_destroyed_nodes():
    s = sprite()
    s.tween("x_pos", 80, 1000)
    s.destroy()
    for attr in ("fading", "frame", "fps", "playing"):
        with pytest.raises(AttributeError):
            getattr(s, attr)
    with pytest.raises(AttributeError):
        s.fps = 3
    with pytest.raises(TypeError, match=GROUP_TWEEN):
        s.tween("x_pos", 3)
    with pytest.raises(TypeError, match=GROUP_FADE):
        s.fade_in()
    assert s.tweening() is False
    s.tween_cancel()
    s.fade_cancel()
    s.play(10)
    s.stop()


def screen():
    return surfer.fb_read(0, 0, W, H)


def scrolling_scene(fast, seed):
    """Frames of a map sprite and a layer scrolled under moving nodes."""
    surfer.init(W, H)
    root = surfer.screen()
    world = surfer.sprite(pattern(200, 120), 4, 4)
    world.set_src(10, 10, 70, 40)
    band = surfer.layer(pattern(40, 10), 2, 50, 90)
    ball = surfer.image_new(10, 10, 1)
    ball.circle(5, 5, 4, (0xFFE0, 200))
    ball.flush()
    movers = [surfer.sprite(ball, 10, 10), surfer.rect(30, 20, 6, 6, 0xF81F)]
    for n in (world, band, *movers):
        root.add(n)
    world.fast_scroll(fast)
    band.fast_scroll(fast)
    rng = random.Random(seed)
    x, y, frames = 10, 10, []
    for _ in range(40):
        for _ in range(rng.randrange(4)):
            x = min(max(x + rng.randrange(-5, 6), 0), 130)
            y = min(max(y + rng.randrange(-5, 6), 0), 80)
            world.set_src(x, y, 70, 40)
            band.set_offset(rng.uniform(-3, 3) + 40 * rng.randrange(2))
            m = rng.choice(movers)
            m.x_pos, m.y_pos = rng.randrange(-5, 90), rng.randrange(-5, 60)
        surfer.tick()
        frames.append(screen())
    return frames


def test_fast_scroll_inside_a_scroll_view_draws_what_a_redraw_draws():
    def frames(fast):
        surfer.init(W, H)
        view = surfer.scrollview(5, 5, 60, 40)
        surfer.screen().add(view)
        world = surfer.sprite(pattern(120, 90), 0, 0)
        world.set_src(0, 0, 80, 60)
        view.add(world)
        world.fast_scroll(fast)
        out = []
        for i in range(12):
            world.set_src(i * 3, i * 2, 80, 60)
            view.scroll_to(i, i // 2)
            surfer.tick()
            out.append(screen())
        return out
    assert frames(True) == frames(False)


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_fast_scroll_draws_what_a_redraw_draws(seed):
    assert scrolling_scene(True, seed) == scrolling_scene(False, seed)
