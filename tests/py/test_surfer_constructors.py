"""surfer's node constructors, Node.set_image, and a randomised scene that must
look the same after random changes as when built again from scratch."""
import os
import random

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

W, H = 96, 64
BG = bytes((16, 20, 24))


@pytest.fixture(autouse=True)
def display():
    surfer.init(W, H)
    surfer.tick()
    yield
    surfer.init()


def px(x, y):
    return surfer.fb_read(x, y, 1, 1)


def rgb888(c):
    return bytes(((c >> 11) << 3 | c >> 13, ((c >> 5) & 63) << 2 | (c >> 9) & 3, (c & 31) << 3 | (c >> 2) & 7))


def striped(w, h, colours):
    """An RGB565 image whose columns cycle through the colours."""
    img = surfer.image_new(w, h)
    for x in range(w):
        img.fill(colours[x % len(colours)], x, 0, 1, h)
    return img


def test_rect_and_group():
    g = surfer.Group(10, 5)
    assert surfer.Group is surfer.group
    r = surfer.rect(2, 3, 4, 5)
    assert (r.x_pos, r.y_pos, r.w, r.h) == (2, 3, 4, 5)
    g.add(r)
    surfer.screen().add(g)
    surfer.tick()
    assert px(12, 8) == rgb888(0x632F)  # the default colour
    assert px(11, 8) == BG
    r.set_color(0xFFFF)
    surfer.tick()
    assert px(15, 12) == rgb888(0xFFFF) and px(16, 12) == BG
    assert surfer.rect(70000, 0, 1, 1).x_pos == 70000 - 65536  # 16-bit fields
    for bad in ((1.5, 0, 1, 1), (0, 0, 1, 1, "red")):
        with pytest.raises(TypeError):
            surfer.rect(*bad)
    with pytest.raises(TypeError):
        surfer.rect(0, 0, 1, 1, color=5)  # positional only
    with pytest.raises(TypeError):
        surfer.group(0)


def test_sprite_filmstrip_layer():
    img = striped(8, 4, [0xF800, 0x07E0, 0x001F, 0xFFFF])
    s = surfer.sprite(img, 1, 1)
    assert (s.w, s.h) == (8, 4)
    f = surfer.filmstrip(img, 2, 4, 20, 1)
    assert (f.w, f.h) == (2, 4)
    lay = surfer.layer(img, 40, 1, 5)
    assert (lay.w, lay.h) == (5, 4)
    for n in (s, f, lay):
        surfer.screen().add(n)
    surfer.tick()
    assert [px(1 + i, 2) for i in range(4)] == [rgb888(c) for c in (0xF800, 0x07E0, 0x001F, 0xFFFF)]
    assert [px(20 + i, 2) for i in range(3)] == [rgb888(0xF800), rgb888(0x07E0), BG]
    lay.set_offset(2)
    surfer.tick()
    assert px(40, 2) == rgb888(0x001F)


@pytest.mark.parametrize("make", [lambda i: surfer.sprite(i, 0, 0), lambda i: surfer.filmstrip(i, 1, 1, 0, 0),
                                  lambda i: surfer.layer(i, 0, 0, 1)])
def test_image_nodes_check_their_image(make):
    for bad in (None, b"pixels", surfer.rect(0, 0, 1, 1)):
        with pytest.raises(TypeError, match="^expected surfer Image$"):
            make(bad)
    img = surfer.image_new(2, 2)
    img.destroy()
    with pytest.raises(ValueError, match="^image destroyed$"):
        make(img)


def test_filmstrip_errors():
    img = surfer.image_new(8, 4)
    for fw, fh in ((0, 4), (2, -1), (65536, 4), (2, 0x10000)):
        with pytest.raises(ValueError, match="^frame size must be positive$"):
            surfer.filmstrip(img, fw, fh, 0, 0)
    with pytest.raises(ValueError, match="^filmstrip create failed$"):
        surfer.filmstrip(img, 9, 4, 0, 0)  # a frame wider than the image
    with pytest.raises(RuntimeError, match="^node pool exhausted$"):
        surfer.layer(img, 0, 0, 0)  # the engine refuses a layer without width


def test_set_image():
    a, b = striped(4, 4, [0xF800]), striped(6, 2, [0x07E0])
    s = surfer.sprite(a, 0, 0)
    surfer.screen().add(s)
    s.set_image(b)
    assert (s.w, s.h) == (6, 2)
    surfer.tick()
    assert px(5, 1) == rgb888(0x07E0) and px(0, 3) == BG
    f = surfer.filmstrip(a, 4, 4, 0, 0)
    msg = "^set_image wants a sprite or a filmstrip big enough for its frame$"
    with pytest.raises(ValueError, match=msg):
        f.set_image(b)  # 6 x 2 holds no 4 x 4 frame
    for node in (surfer.rect(0, 0, 1, 1), surfer.group(0, 0), surfer.layer(a, 0, 0, 2)):
        with pytest.raises(ValueError, match=msg):
            node.set_image(b)
    gone = surfer.sprite(a, 0, 0)
    gone.destroy()
    with pytest.raises(ValueError, match=msg):
        gone.set_image(b)
    with pytest.raises(TypeError, match="^expected surfer Image$"):
        s.set_image(5)


def test_constructors_make_new_registered_wrappers():
    img = surfer.image_new(2, 2)
    made = [surfer.rect(0, 0, 1, 1), surfer.group(0, 0), surfer.sprite(img, 0, 0),
            surfer.filmstrip(img, 1, 1, 0, 0), surfer.layer(img, 0, 0, 1)]
    assert len({id(n) for n in made}) == len(made)
    g = surfer.group(0, 0)
    for n in made:
        g.add(n)
    g.destroy()
    for n in made:
        with pytest.raises(AttributeError):
            n.x_pos


# The randomised scene.

class Scene:
    """A model of the scene: enough to apply random changes to the live nodes
    and to build the same scene again from scratch."""

    def __init__(self, images, rng):
        self.images, self.rng = images, rng
        self.nodes = []  # dicts; "parent" is None for the screen

    def make(self, desc):
        k = desc["kind"]
        img = self.images[desc.get("img", 0)]
        if k == "rect":
            n = surfer.rect(desc["x"], desc["y"], desc["w"], desc["h"], desc["color"])
        elif k == "group":
            n = surfer.group(desc["x"], desc["y"])
            if desc.get("clip"):
                n.set_clip(*desc["clip"])
        elif k == "sprite":
            n = surfer.sprite(img, desc["x"], desc["y"])
            if desc.get("src"):
                n.set_src(*desc["src"])
        elif k == "filmstrip":
            n = surfer.filmstrip(img, desc["fw"], desc["fh"], desc["x"], desc["y"])
        else:
            n = surfer.layer(img, desc["x"], desc["y"], desc["w"])
            n.set_offset(desc.get("offset", 0))
        if k in ("sprite", "filmstrip"):
            if desc.get("rot"):
                n.rot = desc["rot"]
            if desc.get("mirror"):
                n.mirror_x = True
        if k in ("sprite", "filmstrip", "layer") and "opacity" in desc:
            n.opacity = desc["opacity"]
        if desc.get("hidden"):
            n.hidden = True
        desc["node"] = n
        return n

    def children(self, parent):
        return [s for s in self.nodes if s["parent"] is parent]

    def parent_node(self, desc):
        return surfer.screen() if desc["parent"] is None else desc["parent"]["node"]

    def place(self, parent):
        """A position: anywhere on the screen, or near the origin of a group."""
        r = self.rng
        if parent is None:
            return r.randrange(-10, W - 10), r.randrange(-10, H - 10)
        return r.randrange(-8, 30), r.randrange(-8, 24)

    def random_spec(self, parent):
        r = self.rng
        k = r.choice(["rect", "rect", "group", "sprite", "filmstrip", "layer"])
        x, y = self.place(parent)
        desc = {"kind": k, "x": x, "y": y, "parent": parent}
        if k == "rect":
            desc.update(w=r.randrange(1, 40), h=r.randrange(1, 30), color=r.randrange(0x10000))
        elif k == "group":
            if r.random() < 0.4:
                desc["clip"] = (r.randrange(5, 60), r.randrange(5, 40))
        else:
            desc["img"] = r.randrange(len(self.images))
            if k == "filmstrip":
                desc.update(fw=r.choice([4, 8]), fh=r.choice([4, 8]))
            if k == "layer":
                desc["w"] = r.randrange(1, 40)
        return desc

    def groups(self, avoid=None):
        def inside(s, a):
            while s is not None:
                if s is a:
                    return True
                s = s["parent"]
            return False
        return [None] + [s for s in self.nodes if s["kind"] == "group" and not (avoid and inside(s, avoid))]

    def add(self):
        desc = self.random_spec(self.rng.choice(self.groups()))
        self.nodes.append(desc)
        self.parent_node(desc).add(self.make(desc))

    def reparent(self, desc):
        """Moves a node to the top of a group (possibly its own)."""
        desc["node"].detach()
        self.nodes.remove(desc)
        desc["parent"] = self.rng.choice(self.groups(avoid=desc))
        self.nodes.append(desc)
        self.parent_node(desc).add(desc["node"])

    def destroy(self, desc):
        gone = [desc]
        while gone:
            s = gone.pop()
            gone += self.children(s)
            self.nodes.remove(s)
        desc["node"].destroy()

    def change(self):
        r = self.rng
        if not self.nodes or r.random() < 0.15:
            return self.add()
        desc = r.choice(self.nodes)
        n, k = desc["node"], desc["kind"]
        op = r.randrange(8)
        if op == 0:
            desc["x"], desc["y"] = self.place(desc["parent"])
            n.x_pos, n.y_pos = desc["x"], desc["y"]
        elif op == 1:
            desc["hidden"] = not desc.get("hidden")
            n.hidden = desc["hidden"]
        elif op == 2:
            self.reparent(desc)
        elif op == 3 and r.random() < 0.5:
            self.destroy(desc)
        elif op == 4 and k == "rect":
            desc["color"] = r.randrange(0x10000)
            n.set_color(desc["color"])
        elif op == 4 and k in ("sprite", "filmstrip", "layer"):
            desc["opacity"] = r.choice([0.0, 0.25, 0.5, 1.0])
            n.opacity = desc["opacity"]
        elif op == 5 and k == "sprite":
            img = self.images[desc["img"]]
            x, y = r.randrange(img.w), r.randrange(img.h)
            desc["src"] = (x, y, r.randrange(1, img.w - x + 1), r.randrange(1, img.h - y + 1))
            n.set_src(*desc["src"])
        elif op == 5 and k == "layer":
            desc["offset"] = r.randrange(self.images[desc["img"]].w)
            n.set_offset(desc["offset"])
        elif op == 6 and k in ("sprite", "filmstrip"):
            desc["rot"] = r.choice([0, 90, 180, 270])
            desc["mirror"] = r.random() < 0.5
            n.rot, n.mirror_x = desc["rot"], desc["mirror"]
        elif op == 7 and k in ("sprite", "filmstrip"):
            desc["img"] = r.randrange(len(self.images))
            desc.pop("src", None)
            n.set_image(self.images[desc["img"]])
        elif op == 7 and k == "group":
            desc["clip"] = (r.randrange(5, 60), r.randrange(5, 40))
            n.set_clip(*desc["clip"])

    def rebuild(self):
        """Starts the engine afresh and builds the modelled scene again."""
        surfer.init(W, H)
        def build(parent):
            for s in self.children(parent):
                self.parent_node(s).add(self.make(s))
                build(s)
        build(None)


def scene_images():
    imgs = [striped(16, 16, [0xF800, 0x07E0, 0x001F, 0xFFE0, 0x0000]),
            striped(24, 8, [0xFFFF, 0x8410]),
            surfer.image_new(12, 12, 1),
            surfer.image_new(8, 16, surfer.A8)]
    imgs[2].circle(6, 6, 5, (0x07FF, 180))
    imgs[2].flush()
    imgs[3].tint = 0xFD20
    imgs[3].poly(((0, 0), (8, 4), (0, 16)), 0xFFFF)
    return imgs


@pytest.mark.parametrize("seed", range(6))
def test_random_changes_match_a_fresh_build(seed):
    rng = random.Random(seed)
    scene = Scene(scene_images(), rng)
    for _ in range(20):
        scene.add()
    surfer.tick()
    for round_ in range(5):
        for _ in range(rng.randrange(1, 12)):
            scene.change()
            if rng.random() < 0.3:
                surfer.tick()
        surfer.tick()
        changed = surfer.fb_read(0, 0, W, H)
        scene.rebuild()
        surfer.tick()
        fresh = surfer.fb_read(0, 0, W, H)
        if changed != fresh:
            diff = [(i // 3 % W, i // 3 // W) for i in range(0, len(fresh), 3) if changed[i:i + 3] != fresh[i:i + 3]]
            pytest.fail(f"round {round_}: {len(diff)} pixels differ, first {diff[:5]}")
