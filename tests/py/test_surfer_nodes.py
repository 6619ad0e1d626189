"""surfer's Node type, the node registry and argument conversion."""
import os
import subprocess
import sys

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

W, H = 64, 48
BG = bytes((16, 20, 24))  # the background 0x10A3 as RGB888



@pytest.fixture(autouse=True)
def display():
    surfer.init(W, H)
    surfer.tick()
    yield
    surfer.init()


def rgb888(c):
    return bytes(((c >> 11) << 3 | c >> 13, ((c >> 5) & 63) << 2 | (c >> 9) & 3, (c & 31) << 3 | (c >> 2) & 7))


def test_screen_before_init():
    r = subprocess.run([sys.executable, "-c",
                        "import surfer\n"
                        "try:\n"
                        "    surfer.screen()\n"
                        "except RuntimeError as e:\n"
                        "    print(e)\n"], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0, r.stderr
    assert r.stdout == "node pool exhausted\n"


def test_screen_is_one_wrapper():
    s = surfer.screen()
    assert s is surfer.screen()
    assert type(s).__name__ == "Node"
    assert (s.x_pos, s.y_pos, s.w, s.h) == (0, 0, W, H)
    # The root group has no opacity or transform of its own: neutral values.
    assert (s.opacity, s.scale, s.rot, s.mirror_x, s.mirror_y) == (1.0, 1.0, 0, False, False)


def test_types_are_not_module_attributes_nor_constructible():
    for name in ("Node", "Widget", "Image", "Font", "Mesh", "Pad", "Hitbox", "Hitboxes"):
        assert not hasattr(surfer, name)
    with pytest.raises(TypeError):
        type(surfer.screen())()


def test_attribute_rules():
    s = surfer.screen()
    with pytest.raises(AttributeError):
        s.hidden  # write-only
    with pytest.raises(AttributeError):
        s.w = 5  # read-only
    with pytest.raises(AttributeError):
        s.colour
    with pytest.raises(AttributeError):
        s.anything = 1


@pytest.mark.parametrize("attr,value", [("rot", 90), ("rot", 45), ("scale", 2.0), ("mirror_x", True), ("mirror_y", 1)])
def test_transform_writes_on_a_group_are_refused_first(attr, value):
    s = surfer.screen()
    with pytest.raises(TypeError, match="^only a sprite or filmstrip can scale/rot/mirror - a group cannot; transform each child$"):
        setattr(s, attr, value)
    assert (s.scale, s.rot, s.mirror_x, s.mirror_y) == (1.0, 0, False, False)


def test_opacity_write_on_a_group():
    with pytest.raises(TypeError, match=r"^only a sprite, filmstrip, ninepatch, layer or label has opacity - a group cannot \(it would need an offscreen target\); fade the children$"):
        surfer.screen().opacity = 0.5
    assert surfer.screen().opacity == 1.0


def test_int_conversion():
    s = surfer.screen()
    s.x_pos = 65536 + 7  # positions keep 16 bits
    assert s.x_pos == 7
    s.y_pos = 40000
    assert s.y_pos == 40000 - 65536
    s.x_pos = True
    assert s.x_pos == 1
    with pytest.raises(TypeError):
        s.x_pos = 1.5
    with pytest.raises(TypeError):
        s.set_clip("1", 2)


def test_positional_arguments_only():
    s = surfer.screen()
    with pytest.raises(TypeError):
        s.set_clip(w=1, h=2)
    with pytest.raises(TypeError):
        surfer.rgb(r=1, g=2, b=3)
    with pytest.raises(TypeError):
        s.add()


def test_non_nodes_are_refused_as_nodes():
    for bad in (None, 5, "node", object()):
        with pytest.raises(TypeError, match="^expected a surfer node or widget$"):
            surfer.screen().add(bad)


@pytest.mark.parametrize("r,g,b,want", [
    (255, 255, 255, 0xFFFF), (0, 0, 0, 0), (8, 4, 8, 0x0821), (255, 128, 0, 0xFC00),
    (256, 0, 0, 0), (-1, 0, 0, 0xF800), (0, 0, 7, 0), (0, 0, 300, 0x05),
])
def test_rgb(r, g, b, want):
    assert surfer.rgb(r, g, b) == want


def test_rgb_takes_ints_only():
    with pytest.raises(TypeError):
        surfer.rgb(1.0, 2, 3)


def test_destroying_the_root_empties_its_wrapper_until_init():
    s = surfer.screen()
    s.destroy()
    assert surfer.screen() is s
    with pytest.raises(AttributeError):
        s.x_pos
    with pytest.raises(AttributeError):
        s.hidden = True
    # Methods of an emptied wrapper do nothing.
    assert s.add(s) is None
    s.detach(); s.damage(); s.set_color(1); s.set_clip(1, 1); s.set_src(0, 0, 1, 1); s.set_offset(1.0)
    s.fast_scroll(True); s.destroy()
    # The engine kept its root: frames still draw.
    assert surfer.tick() is True
    assert surfer.fb_read(0, 0, 1, 1) == BG
    surfer.init(W, H)
    fresh = surfer.screen()
    assert fresh is not s
    assert fresh.w == W


def test_reinit_leaves_old_nodes_inert():
    old = surfer.screen()
    surfer.init(W, H)
    with pytest.raises(AttributeError):
        old.w
    old.add(surfer.screen())
    old.damage()
    assert surfer.screen() is not old


def test_wrapper_survives_while_held_after_its_node_is_gone():
    import gc
    old = surfer.screen()
    surfer.init(W, H)
    gc.collect()
    assert type(old).__name__ == "Node"
    with pytest.raises(AttributeError):
        old.opacity


def test_pool_holds_4095_nodes_besides_the_root():
    nodes = [surfer.rect(0, 0, 1, 1) for _ in range(4095)]
    with pytest.raises(RuntimeError, match="^node pool exhausted$"):
        surfer.rect(0, 0, 1, 1)
    nodes[17].destroy()
    surfer.rect(0, 0, 1, 1)  # the freed slot is taken again
    assert len({id(n) for n in nodes}) == 4095


def test_destroying_a_group_empties_every_descendant():
    g = surfer.group(0, 0)
    inner = surfer.group(2, 2)
    r = surfer.rect(1, 1, 4, 4, 0xFFFF)
    g.add(inner)
    inner.add(r)
    surfer.screen().add(g)
    surfer.tick()
    assert surfer.fb_read(3, 3, 1, 1) == rgb888(0xFFFF)
    g.destroy()
    for n in (g, inner, r):
        with pytest.raises(AttributeError):
            n.x_pos
    r.set_color(0)
    inner.add(r)
    surfer.tick()
    assert surfer.fb_read(3, 3, 1, 1) == BG


def test_nodes_are_drawn_and_changes_redrawn():
    r = surfer.rect(10, 10, 6, 4, 0xF800)
    surfer.screen().add(r)
    surfer.tick()
    assert surfer.fb_read(10, 10, 6, 4) == rgb888(0xF800) * 24
    r.set_color(0x07E0)
    r.x_pos = 20
    surfer.tick()
    assert surfer.fb_read(10, 10, 6, 4) == BG * 24
    assert surfer.fb_read(20, 10, 6, 4) == rgb888(0x07E0) * 24
    r.hidden = True
    surfer.tick()
    assert surfer.fb_read(20, 10, 6, 4) == BG * 24
    assert surfer.rect(0, 0, 1, 1) is not r


def test_adds_that_would_make_a_cycle_are_refused():
    a = surfer.group(0, 0)
    b = surfer.group(0, 0)
    a.add(b)
    b.add(a)
    a.add(a)
    b.add(surfer.screen())
    surfer.screen().add(a)
    surfer.tick()  # the tree is still a tree


@pytest.mark.parametrize("deg,want", [(270, 270), (-90, 270), (450, 90), (0, 0), (-360, 0)])
def test_rot_degrees(deg, want):
    s = surfer.sprite(surfer.image_new(4, 2), 0, 0)
    s.rot = deg
    assert s.rot == want
    assert (s.w, s.h) == ((2, 4) if want % 180 else (4, 2))


def test_rot_must_be_a_multiple_of_90():
    s = surfer.sprite(surfer.image_new(4, 2), 0, 0)
    with pytest.raises(ValueError, match="^rot must be a multiple of 90$"):
        s.rot = 45
    assert s.rot == 0


@pytest.mark.parametrize("value,want", [(2.0, 1.0), (-1, 0.0), (0.5, 128 / 255), (1, 1.0)])
def test_opacity_conversion(value, want):
    s = surfer.sprite(surfer.image_new(4, 2), 0, 0)
    s.opacity = value
    assert s.opacity == pytest.approx(want)
