"""surfer's input: real SDL events through tick (keys, Ctrl, text, the mouse
as touch 0, the wheel, close and resize, a virtual game controller), touch
dispatch to on_touch, the rings, the pads, hitboxes and collisions."""
import os
import time

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")
# The dummy window never has focus; controller input counts anyway.
os.environ["SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS"] = "1"

import pytest
import surfer

import sdl_events as sdl

W, H = 64, 48


@pytest.fixture(autouse=True)
def display():
    surfer.init(W, H)
    surfer.tick()
    surfer.keys()
    surfer.wheel()
    yield
    surfer.init(W, H)


def argb_image(w, h, solid):
    """An ARGB8888 image whose pixel (x, y) is opaque where solid(x, y)."""
    img = surfer.image_new(w, h, 1)
    px = memoryview(img).cast("I")
    row = img.stride // 4
    for y in range(h):
        for x in range(w):
            px[y * row + x] = 0xFF00FF00 if solid(x, y) else 0
    img.flush()
    return img


def touchable(x, y, w, h, log, name=None):
    r = surfer.rect(x, y, w, h, 0xF800)
    surfer.screen().add(r)
    r.on_touch = lambda t, tx, ty: log.append((name, t, tx, ty) if name else (t, tx, ty))
    return r


# Keys through SDL.

SDLK_a, SDLK_c, SDLK_z, SDLK_TAB, SDLK_RETURN = ord("a"), ord("c"), ord("z"), 9, 13
SC_A, SC_C, SC_Z, SC_TAB, SC_RETURN, SC_LEFT = 4, 6, 29, 43, 40, 80
SDLK_LEFT = 0x40000000 | SC_LEFT


def test_keys_from_sdl_events():
    sdl.key(SDLK_LEFT, SC_LEFT, sdl.KMOD_LCTRL)
    sdl.key(SDLK_a, SC_A, sdl.KMOD_LCTRL | sdl.KMOD_LSHIFT)
    sdl.key(SDLK_z, SC_Z, sdl.KMOD_LCTRL)
    sdl.key(SDLK_TAB, SC_TAB, sdl.KMOD_LSHIFT)
    sdl.key(SDLK_RETURN, SC_RETURN)
    sdl.text(b"hello world")
    sdl.text(b"\x07bell")  # a control byte first: dropped
    sdl.text("h\u00e9\u20ac\U0001F600".encode())
    sdl.text(b"\xff\xfeok")  # malformed bytes come out replaced
    assert surfer.tick()
    assert surfer.keys() == [
        (surfer.KEY_LEFT, "", False, True),
        (surfer.KEY_HOME, "", True, False),
        (surfer.KEY_TEXT, "\x1a", False, False),
        (surfer.KEY_TEXT, "\t", True, False),
        (surfer.KEY_ENTER, "", False, False),
        (surfer.KEY_TEXT, "hello w", False, False),
        (surfer.KEY_TEXT, "orld", False, False),
        (surfer.KEY_TEXT, "h\u00e9\u20ac", False, False),
        (surfer.KEY_TEXT, "\U0001F600", False, False),
        (surfer.KEY_TEXT, "\ufffd\ufffdok", False, False),
    ]
    assert surfer.keys() == []


def test_ctrl_c_raises_keyboard_interrupt_and_pushes_no_key():
    sdl.key(SDLK_c, SC_C, sdl.KMOD_LCTRL)
    with pytest.raises(KeyboardInterrupt):
        surfer.tick()
        for _ in range(1000):  # raised at the interpreter's next check
            pass
    assert surfer.keys() == []


def test_mouse_is_touch_zero_through_tick():
    log = []
    touchable(10, 10, 20, 20, log)
    sdl.button(True, 12, 14)
    sdl.motion(40, 30)
    sdl.button(True, 1, 1, sdl.BUTTON_RIGHT)  # only the left button touches
    assert surfer.tick()
    assert surfer.touches() == ((0, 40, 30),)
    sdl.button(False, 41, 31)
    assert surfer.tick()
    assert log == [(surfer.TOUCH_DOWN, 12, 14), (surfer.TOUCH_MOVE, 40, 30), (surfer.TOUCH_UP, 41, 31)]
    assert surfer.touches() == ()


def test_wheel_steps_from_sdl():
    sdl.wheel(0, 1)
    sdl.wheel(1, -2)
    assert surfer.tick()
    steps = surfer.wheel()
    assert [(dx, dy) for _, _, dx, dy in steps] == [(0, -48), (-48, 96)]
    assert surfer.wheel() == []


def test_close_request_returns_false_and_still_transfers_keys():
    sdl.text(b"x")
    sdl.quit_request()
    sdl.text(b"y")
    assert surfer.tick() is False
    assert surfer.keys() == [(surfer.KEY_TEXT, "x", False, False)]
    assert surfer.tick() is True
    assert surfer.keys() == [(surfer.KEY_TEXT, "y", False, False)]


def test_resize_snaps_back_to_the_aspect():
    surfer.tick()
    start = sdl.window_size()
    assert start[0] * H == start[1] * W
    sdl.set_window_size(start[0] * 3, start[1])  # dragged wider
    assert surfer.tick()
    time.sleep(0.2)
    surfer.tick()
    assert sdl.window_size() == (start[0] * 3, start[1] * 3)
    time.sleep(0.2)
    surfer.tick()  # the snap's own size change settles without a change
    assert sdl.window_size() == (start[0] * 3, start[1] * 3)


def test_virtual_controller_drives_pad_zero():
    pad = surfer.pad(0)
    pad.set_buttons(surfer.BTN_Y)
    pad_c = sdl.VirtualController()
    try:
        pad_c.press(sdl.BUTTON_A)
        pad_c.press(sdl.BUTTON_START)
        pad_c.press(sdl.DPAD_RIGHT)
        pad_c.axis(sdl.AXIS_LEFTX, 32767)
        pad_c.axis(sdl.AXIS_LEFTY, -32768)
        surfer.tick()
        surfer.tick()
        assert pad.buttons == surfer.BTN_A | surfer.BTN_START  # the setter was overwritten
        assert pad.a and pad.start and not pad.y
        assert pad.right and pad.dpad == surfer.DPAD_RIGHT
        assert pad.lx == pytest.approx(65534 / 65536)
        assert pad.ly == -1.0
        pad.set_buttons(surfer.BTN_B)
        surfer.tick()
        assert pad.buttons == surfer.BTN_A | surfer.BTN_START
    finally:
        pad_c.detach()
    surfer.tick()
    assert (pad.buttons, pad.dpad, pad.lx, pad.ly) == (0, 0, 0.0, 0.0)


# Touch dispatch.

def test_touch_dispatch_keeps_a_touch_with_its_node():
    log = []
    touchable(0, 0, 10, 10, log, "a")
    touchable(20, 0, 10, 10, log, "b")
    surfer._touch(5, 5, surfer.TOUCH_DOWN)
    surfer._touch(25, 5, surfer.TOUCH_DOWN, 1)
    surfer._touch(26, 6, surfer.TOUCH_MOVE)  # touch 0 over b is still a's
    surfer._touch(26, 6, surfer.TOUCH_UP, 1)
    surfer._touch(26, 6, surfer.TOUCH_UP)
    assert log == [("a", 0, 5, 5), ("b", 0, 25, 5), ("a", 1, 26, 6), ("b", 2, 26, 6), ("a", 2, 26, 6)]


def test_a_none_callback_still_takes_the_touch():
    log = []
    touchable(0, 0, 30, 30, log)
    over = surfer.rect(0, 0, 10, 10)
    surfer.screen().add(over)
    over.on_touch = None
    assert over.on_touch is None
    surfer._touch(5, 5, surfer.TOUCH_DOWN)
    surfer._touch(5, 5, surfer.TOUCH_UP)
    assert log == []


def test_callback_destroying_its_node_ends_the_touch():
    log = []
    r = touchable(0, 0, 10, 10, log)

    def cb(t, x, y):
        log.append(t)
        r.destroy()
    r.on_touch = cb
    surfer._touch(1, 1, surfer.TOUCH_DOWN)
    surfer._touch(2, 2, surfer.TOUCH_MOVE)
    surfer._touch(2, 2, surfer.TOUCH_UP)
    assert log == [surfer.TOUCH_DOWN]
    with pytest.raises(AttributeError):
        r.on_touch


def test_exception_from_on_touch_leaves_tick_and_the_next_tick_works():
    log = []
    r = touchable(0, 0, 30, 30, log)

    def boom(t, x, y):
        log.append(t)
        if t == surfer.TOUCH_DOWN:
            raise ZeroDivisionError("boom")
    r.on_touch = boom
    sdl.button(True, 5, 5)
    sdl.button(False, 6, 6)
    with pytest.raises(ZeroDivisionError):
        surfer.tick()
    assert log == [surfer.TOUCH_DOWN]
    assert surfer.tick() is True  # the rest of the events: the up
    assert log == [surfer.TOUCH_DOWN, surfer.TOUCH_UP]
    with pytest.raises(ZeroDivisionError):
        surfer._touch(5, 5, surfer.TOUCH_DOWN)
    surfer._touch(5, 5, surfer.TOUCH_UP)


# Rings and pads.

def test_key_injection_and_the_ring_of_sixty_three():
    surfer._key(surfer.KEY_TEXT, "abcdefghij")
    surfer._key(surfer.KEY_ENTER)
    surfer._key(surfer.KEY_LEFT, "", True, 1)
    assert surfer.keys() == [(0, "abcdefg", False, False), (11, "", False, False), (1, "", True, True)]
    for i in range(64):
        surfer._key(surfer.KEY_TEXT, str(i))
    assert [int(t) for _, t, _, _ in surfer.keys()] == list(range(63))
    surfer._key(256 + surfer.KEY_ESC)  # the low 8 bits
    assert surfer.keys()[0][0] == surfer.KEY_ESC
    assert surfer.keys_held() == ()


def test_wheel_injection_queues_with_the_position():
    for i in range(33):
        surfer._wheel(i, 2, 0, -48)
    got = surfer.wheel()
    assert len(got) == 31
    assert got[5] == (5, 2, 0, -48)


def test_pads():
    assert surfer.pad().buttons == 0
    for bad in (4, -1):
        with pytest.raises(ValueError, match="pad index out of range"):
            surfer.pad(bad)
    p = surfer.pad(1)
    p.set_buttons(surfer.BTN_A | surfer.BTN_START)
    assert (p.a, p.start, p.b, p.buttons) == (True, True, False, 65)
    p.set_dpad(0xFF)
    assert p.dpad == 15 and p.up and p.down and p.left and p.right
    p.set_stick(0, 2.0, -2.0)
    p.set_stick(1, 0.5, 0.25)
    assert (p.lx, p.ly, p.rx, p.ry) == (1.0, -1.0, 0.5, 0.25)
    p.set_stick(2, 1.0, 1.0)  # no such stick: ignored
    with pytest.raises(AttributeError):
        p.a = True
    with pytest.raises(AttributeError):
        p.colour
    assert surfer.pad(1).buttons == 65  # another Pad object, the same pad
    p.reset()
    assert (p.buttons, p.dpad, p.lx) == (0, 0, 0.0)
    p.set_buttons(surfer.BTN_B)
    surfer.init(W, H)
    assert p.buttons == 0  # init clears the pads


# Hitboxes and collisions.

def sprite_at(img, x, y, parent=None):
    s = surfer.sprite(img, x, y)
    (parent or surfer.screen()).add(s)
    return s


def test_hitbox_sequence_rules():
    s = sprite_at(argb_image(16, 16, lambda x, y: True), 10, 20)
    hb = s.hitboxes
    assert len(hb) == 0 and not hb
    boxes = [hb.add(i, 0, 4, 4) for i in range(3)]
    assert len(hb) == 3 and hb
    assert hb[-1].index == 2 and hb[0].x == 0
    with pytest.raises(IndexError, match="hitbox index"):
        hb[3]
    with pytest.raises(TypeError, match="edit a hitbox through its item"):
        hb[0] = 1
    with pytest.raises(TypeError, match="edit a hitbox through its item"):
        del hb[0]
    with pytest.raises(ValueError, match=r"hitbox add failed \(32 max, w/h > 0\)"):
        hb.add(0, 0, 0, 4)
    for i in range(29):
        hb.add(0, 0, 1, 1)
    with pytest.raises(ValueError, match="hitbox add failed"):
        hb.add(0, 0, 1, 1)
    boxes[0].remove()
    with pytest.raises(ValueError, match="hitbox removed"):
        boxes[0].x
    with pytest.raises(ValueError, match="hitbox removed"):
        boxes[0].remove()
    assert boxes[1].x == 2  # the hitbox that moved into its place
    hb.clear()
    assert len(hb) == 0
    with pytest.raises(IndexError, match="hitbox removed or out of range"):
        boxes[1].x
    with pytest.raises(TypeError, match="only a sprite or filmstrip has hitboxes"):
        surfer.screen().hitboxes
    box = hb.add(1, 2, 3, 4)
    box.w = 0  # refused by the engine, silently
    box.h = 7
    assert (box.x, box.y, box.w, box.h) == (1, 2, 3, 7)
    s.destroy()
    with pytest.raises(ValueError, match="node destroyed"):
        box.x
    with pytest.raises(ValueError, match="node destroyed"):
        hb.add(0, 0, 1, 1)
    assert len(hb) == 0


def test_hitbox_transform_example_and_hits():
    s = sprite_at(argb_image(16, 16, lambda x, y: True), 10, 20)
    s.scale = 2.0
    s.rot = 90
    s.hitboxes.add(0, 0, 8, 4)  # screen (10, 36, 8, 16)
    s.hitboxes.add(12, 12, 4, 4)  # far corner, away from the probe
    probe = surfer.rect(12, 40, 2, 2)
    surfer.screen().add(probe)
    assert s.hits(probe) == (0,)
    assert probe.hits(s) is True
    probe.x_pos = 30
    assert s.hits(probe) == ()
    assert probe.hits(s) is False


def test_argb_sprites_touching_only_at_transparent_pixels_do_not_hit():
    left_half = argb_image(8, 8, lambda x, y: x < 4)
    a = sprite_at(left_half, 0, 0)
    b = sprite_at(left_half, 4, 0)
    assert a.hits(b) is False and b.hits(a) is False
    b.x_pos = 3
    assert a.hits(b) is True
    solid = sprite_at(surfer.image_new(2, 8), 20, 0)  # RGB565: its whole rectangle
    c = sprite_at(argb_image(8, 8, lambda x, y: x >= 4), 12, 0)  # solid at 16..19
    assert solid.hits(c) is False and c.hits(solid) is False
    c.x_pos = 13  # one solid column inside
    assert solid.hits(c) is True and c.hits(solid) is True
    c.hidden = True
    assert solid.hits(c) is False
    c.hidden = False
    c.detach()
    assert solid.hits(c) is False


def test_hitbox_outlines():
    g = surfer.group(5, 5)
    surfer.screen().add(g)
    s = sprite_at(argb_image(16, 16, lambda x, y: True), 10, 10, g)
    big = s.hitboxes.add(0, 0, 10, 10)
    small = s.hitboxes.add(0, 0, 3, 3)
    assert big.visible is False and big.visible_color == 0xFFFF
    big.visible_color = 0xF800
    big.visible = True
    small.visible = True
    with pytest.raises(TypeError):
        small.visible_color = "red"  # converted when written
    surfer.tick()
    assert surfer.fb_read(15, 22, 1, 1) == bytes((255, 0, 0))  # big's left edge in red
    assert surfer.fb_read(17, 17, 1, 1) == bytes((255, 255, 255))  # small, one filled rect
    assert surfer.fb_read(20, 20, 1, 1) == bytes((0, 255, 0))  # inside big: the sprite
    s.x_pos = 20  # the outlines follow writes of the position
    surfer.tick()
    assert surfer.fb_read(25, 22, 1, 1) == bytes((255, 0, 0))
    assert surfer.fb_read(15, 22, 1, 1) != bytes((255, 0, 0))
    big.visible = False
    surfer.tick()
    assert surfer.fb_read(25, 22, 1, 1) == bytes((0, 255, 0))
    small.remove()
    s.hitboxes.clear()
    surfer.tick()
    assert surfer.fb_read(27, 17, 1, 1) == bytes((0, 255, 0))
