"""surfer's Image type: buffer, attributes, drawing methods and image functions."""
import gc
import math
import os

os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("SDL_AUDIODRIVER", "dummy")

import pytest
import surfer

W, H = 64, 48


@pytest.fixture(autouse=True)
def display():
    surfer.init(W, H)
    surfer.tick()
    yield
    surfer.init()


def a8(w=32, h=24):
    return surfer.image_new(w, h, surfer.A8)


def rows(img):
    """The image's pixel bytes, row by row, without the stride padding."""
    bpp = (2, 4, 1)[img.format]
    b = bytes(img)
    return [b[y * img.stride:y * img.stride + img.w * bpp] for y in range(img.h)]


def lit(img):
    """{(x, y): value} of the non-zero pixels of an A8 image."""
    return {(x, y): v for y, r in enumerate(rows(img)) for x, v in enumerate(r) if v}


def square(x, y, s=1.0):
    return ((x, y), (x + s, y), (x + s, y + s), (x, y + s))


# Creation and attributes.

@pytest.mark.parametrize("args,fmt,stride", [((4, 2), 0, 64), ((4, 2, 1), 1, 64), ((4, 2, 2), 2, 64),
                                              ((40, 3, 1), 1, 192), ((33, 1, 0, True), 0, 128)])
def test_image_new(args, fmt, stride):
    img = surfer.image_new(*args)
    assert (img.w, img.h, img.format, img.stride) == (args[0], args[1], fmt, stride)
    assert bytes(img) == bytes(stride * args[1])
    assert img.tint == 0xFFFF and img.addr != 0


@pytest.mark.parametrize("args", [(0, 5), (4, 0), (-1, 5), (4, 2, 3), (4, 2, -1), (40000, 1), (1, 2 ** 40)])
def test_image_new_refusals(args):
    with pytest.raises(ValueError, match="^image_new failed$"):
        surfer.image_new(*args)


def test_image_new_before_init_fails():
    import subprocess, sys
    r = subprocess.run([sys.executable, "-c", "import surfer\ntry:\n    surfer.image_new(4, 4)\n"
                        "except ValueError as e:\n    print(e)\n"], capture_output=True, text=True, timeout=30)
    assert r.stdout == "image_new failed\n", r.stderr


def test_buffer_is_the_pixel_memory():
    img = surfer.image_new(4, 2)
    m = memoryview(img)
    assert (len(m), m.format, m.readonly, m.itemsize) == (img.stride * img.h, "B", False, 1)
    m[img.stride + 2] = 0x34
    m[img.stride + 3] = 0x12
    assert rows(img)[1][2:4] == b"\x34\x12"
    img.fill(0xF800, 1, 0, 1, 1)
    assert m[2:4].tobytes() == b"\x00\xf8"  # little-endian RGB565, no copy in between


def test_attributes():
    img = surfer.image_new(5, 3, 2)
    img.tint = 0x1234
    assert img.tint == 0x1234
    img.tint = 0x12345
    assert img.tint == 0x2345
    for name in ("w", "h", "stride", "format", "addr"):
        with pytest.raises(AttributeError):
            setattr(img, name, 1)
    with pytest.raises(AttributeError):
        img.colour = 5
    with pytest.raises(TypeError):
        img.tint = 1.5


def test_destroy():
    img = surfer.image_new(4, 2)
    src = surfer.image_new(1, 1)
    img.destroy()
    with pytest.raises(ValueError, match="^image destroyed$"):
        memoryview(img)
    for name in ("w", "h", "stride", "format", "addr", "tint"):
        with pytest.raises(AttributeError):
            getattr(img, name)
    with pytest.raises(AttributeError):
        img.tint = 1
    assert img.destroy() is None
    calls = [lambda: img.fill(0), lambda: img.blit(src, 0, 0), lambda: img.line(0, 0, 1, 1, 0),
             lambda: img.lines(((0, 0),), 0), lambda: img.poly(square(0, 0), 0), lambda: img.circle(1, 1, 1, 0),
             lambda: img.ellipse(1, 1, 1, 1, 0), lambda: img.bezier(((0, 0), (1, 1), (2, 0)), 0), img.flush,
             lambda: src.blit(img, 0, 0), lambda: surfer.write_png(img), lambda: surfer.sprite(img, 0, 0)]
    for call in calls:
        with pytest.raises(ValueError, match="^image destroyed$"):
            call()
    # The image is checked before anything else.
    with pytest.raises(ValueError, match="^image destroyed$"):
        img.poly("not points", "not a paint")


def test_types_are_hidden():
    img = surfer.image_new(1, 1)
    assert type(img).__name__ == "Image"
    assert not hasattr(surfer, "Image")
    with pytest.raises(TypeError):
        type(img)()


# Memory stays valid while a view or a node still uses a destroyed image.

def test_view_outlives_destroy():
    img = surfer.image_new(8, 8)
    m = memoryview(img)
    img.destroy()
    m[0] = 7  # the memory is still there (AddressSanitizer watches this)
    assert m[0] == 7 and len(m) == 64 * 8
    m.release()
    del m
    gc.collect()


def test_node_outlives_destroyed_image():
    img = surfer.image_new(4, 4)
    img.fill(0xFFFF)
    s = surfer.sprite(img, 10, 10)
    surfer.screen().add(s)
    img.destroy()
    del img
    gc.collect()
    surfer.tick()
    assert surfer.fb_read(10, 10, 1, 1) == b"\xff\xff\xff"
    s.x_pos = 20  # redraws from the image after its destroy()
    surfer.tick()
    assert surfer.fb_read(20, 10, 1, 1) == b"\xff\xff\xff"
    s.destroy()
    surfer.tick()
    assert surfer.fb_read(20, 10, 1, 1) == bytes((16, 20, 24))


def test_set_image_and_reinit_release_users():
    a, b = surfer.image_new(4, 4), surfer.image_new(2, 2)
    b.fill(0x07E0)
    s = surfer.sprite(a, 0, 0)
    f = surfer.filmstrip(a, 2, 2, 0, 0)
    lay = surfer.layer(a, 0, 0, 3)
    surfer.screen().add(s)
    a.destroy()
    s.set_image(b)
    assert (s.w, s.h) == (2, 2)
    surfer.tick()
    assert surfer.fb_read(1, 1, 1, 1) == bytes((0, 255, 0))
    b.destroy()
    surfer.init(W, H)  # frees every node and with them the last users
    del f, lay
    gc.collect()
    surfer.tick()


# fill and blit.

def test_fill():
    img = surfer.image_new(4, 3)
    img.fill(0xF800, 0, 0, 2)  # fewer than four rectangle values: the whole image
    assert rows(img) == [b"\x00\xf8" * 4] * 3
    img.fill(0x001F, 1, 1, 2, 5)  # clipped to the image
    assert rows(img) == [b"\x00\xf8" * 4] + [b"\x00\xf8" + b"\x1f\x00" * 2 + b"\x00\xf8"] * 2
    argb = surfer.image_new(2, 1, 1)
    argb.fill(0xFFFF)  # opaque, channels widened by shifts
    assert rows(argb) == [bytes((0xF8, 0xFC, 0xF8, 0xFF)) * 2]
    with pytest.raises(TypeError):
        img.fill(0, 0, 0, 1, 1, 1)
    with pytest.raises(TypeError):
        img.fill(0.5)


def test_blit_turns():
    src = surfer.image_new(2, 1)
    memoryview(src)[0:4] = b"\x01\x00\x02\x00"  # pixels 1, 2 side by side
    outs = {}
    for rot in (0, 90, -90, 270, 450, 180):
        dst = surfer.image_new(2, 2)
        dst.blit(src, 0, 0, rot)
        outs[rot] = rows(dst)
    assert outs[0] == [b"\x01\x00\x02\x00", bytes(4)]
    assert outs[-90] == outs[270]
    assert outs[450] == outs[90]
    assert outs[90] != outs[270] and outs[180] == [b"\x02\x00\x01\x00", bytes(4)]
    with pytest.raises(ValueError, match="^rot must be a multiple of 90$"):
        dst.blit(src, 0, 0, 30)
    with pytest.raises(TypeError, match="^expected surfer Image$"):
        dst.blit(b"xx", 0, 0)


# Vector drawing through the methods.

def test_unit_square_sets_exactly_one_pixel():
    img = a8()
    img.poly(square(10, 10), 0xFFFF)
    assert lit(img) == {(10, 10): 255}


def test_square_straddling_pixel_centres_gives_halves():
    img = a8()
    img.poly(square(10.5, 10), 0xFFFF)
    assert lit(img) == {(10, 10): 128, (11, 10): 128}
    img2 = a8()
    img2.poly(square(3, 4.5), 0xFFFF)
    assert lit(img2) == {(3, 4): 128, (3, 5): 128}


def test_winding_direction_does_not_matter():
    star = [(16 + 10 * math.cos(a * 4 * math.pi / 5), 12 + 10 * math.sin(a * 4 * math.pi / 5)) for a in range(5)]
    shapes = [square(2.3, 3.7, 6.2), [(1, 1), (30, 4), (12, 22)], star]
    for pts in shapes:
        cw, ccw = a8(), a8()
        cw.poly(pts, 0xFFFF)
        ccw.poly(list(reversed(pts)), 0xFFFF)
        assert bytes(cw) == bytes(ccw) and lit(cw)


@pytest.mark.parametrize("shape", [
    lambda i: i.poly(square(40, 5, 3), 0xFFFF),            # right of the image
    lambda i: i.poly(square(32, 5, 3), 0xFFFF),            # starting exactly at its right edge
    lambda i: i.poly(square(-10, 5, 3), 0xFFFF),           # left
    lambda i: i.poly(square(5, -10, 3), 0xFFFF),           # above
    lambda i: i.poly(square(5, 24, 3), 0xFFFF),            # below
    lambda i: i.poly(square(1e6, 1e6, 5), 0xFFFF),         # far away
    lambda i: i.poly(((1e9, 1), (2e9, 1), (2e9, 3)), 0xFFFF),
    lambda i: i.circle(100, 10, 5, 0xFFFF),
    lambda i: i.ellipse(10, -50, 8, 4, 0xFFFF, 2),
    lambda i: i.line(40, -5, 90, 60, 0xFFFF, 3),
    lambda i: i.bezier(((-50, 0), (-40, 30), (-30, 0)), 0xFFFF),
])
def test_shapes_outside_change_nothing(shape):
    img = a8()
    shape(img)
    assert not lit(img)


def test_partly_outside_is_clipped():
    img = a8()
    img.poly(((-5, -5), (5, -5), (5, 5), (-5, 5)), 0xFFFF)
    assert lit(img) == {(x, y): 255 for x in range(5) for y in range(5)}
    img2 = a8()
    img2.poly(((29, 2), (40, 2), (40, 3), (29, 3)), 0xFFFF)
    assert lit(img2) == {(29, 2): 255, (30, 2): 255, (31, 2): 255}


def test_degenerate_shapes_draw_nothing():
    img = a8()
    img.poly(((1, 1), (5, 5)), 0xFFFF)
    img.line(1, 1, 9, 9, 0xFFFF, 0)
    img.line(1, 1, 9, 9, 0xFFFF, -1)
    img.circle(5, 5, 0, 0xFFFF)
    img.ellipse(5, 5, 3, -1, 0xFFFF)
    img.bezier(((0, 0), (5, 5), (9, 0)), 0xFFFF, 0)
    img.poly(square(3, 3), (0xFFFF, 0))
    assert not lit(img)


def test_line_and_lines():
    img = a8()
    img.line(2, 5, 20, 5, 0xFFFF, 2)  # a 2-pixel band over rows 4 and 5, round ends
    got = lit(img)
    assert all(got[(x, y)] == 255 for x in range(3, 20) for y in (4, 5))
    assert not any(y < 3 or y > 6 for _, y in got)
    poly = a8()
    poly.lines(((2, 5), (11, 5), (20, 5)), 0xFFFF, 2)
    assert all(lit(poly).get((x, y)) == 255 for x in range(3, 20) for y in (4, 5))
    thin = a8()
    thin.line(0, 10.5, 32, 10.5, 0xFFFF)  # the default width is 1
    assert lit(thin) == {(x, 10): 255 for x in range(32)}
    # A polyline that doubles back covers its overlap once.
    back = a8()
    back.lines(((2, 10.5), (20, 10.5), (8, 10.5)), 0xFFFF, 1)
    assert set(lit(back).values()) == {255}
    dot = a8()
    dot.lines(((10, 10),), 0xFFFF, 4)  # one point: a round dot
    assert dot_sum(dot) == pytest.approx(math.pi * 4 * 255, rel=0.1)


def dot_sum(img):
    return sum(lit(img).values())


def test_circle_and_ellipse():
    disc = a8()
    disc.circle(16, 12, 8, 0xFFFF)
    area = sum(lit(disc).values()) / 255
    n = 12  # int(0.9 * 8) is below the minimum segment count
    assert area == pytest.approx(0.5 * n * 64 * math.sin(2 * math.pi / n), rel=0.02)
    assert lit(disc)[(16, 12)] == 255
    ring = a8()
    ring.circle(16, 12, 8, 0xFFFF, 2)
    assert (16, 12) not in lit(ring) and lit(ring)[(16, 4)] > 0
    oval = a8()
    oval.ellipse(16, 12, 12, 4, 0xFFFF)
    got = lit(oval)
    assert got[(5, 12)] == 255 and got[(26, 12)] == 255 and (16, 6) not in got
    with pytest.raises(TypeError):
        oval.circle(1, 1, "r", 0xFFFF)


def test_bezier():
    quad, cubic = a8(), a8()
    quad.bezier(((0, 0), (16, 20), (31, 0)), 0xFFFF)

    def third(end, mid):  # truncating 16.16 division, as the controls are computed
        e, m = int(end * 65536), int(mid * 65536)
        return (int(e / 3) + int(2 * m / 3)) / 65536
    cubic.bezier(((0, 0), (third(0, 16), third(0, 20)), (third(31, 16), third(0, 20)), (31, 0)), 0xFFFF)
    assert bytes(quad) == bytes(cubic) and lit(quad)
    assert (16, 10) in lit(quad) and (16, 2) not in lit(quad)
    for pts in (((0, 0), (1, 1)), ((0, 0),) * 5):
        with pytest.raises(ValueError, match="^bezier takes 3 or 4 points$"):
            quad.bezier(pts, 0xFFFF)


def test_paints():
    img = a8()
    img.poly(square(1, 1), (0xFFFF, 128))
    assert lit(img) == {(1, 1): 128}
    img.poly(square(1, 1), (0xFFFF, 128))  # over 128: 128 + 127 * 128 / 255
    assert lit(img) == {(1, 1): 128 + 127 * 128 // 255}
    rgb = surfer.image_new(8, 1)
    rgb.poly(((0, 0), (8, 0), (8, 1), (0, 1)), ((0, 0, 0xFFFF), (8, 0, 0x0000)))
    reds = [(p >> 11) for p in memoryview(rgb).cast("H")[:8]]
    assert reds == sorted(reds, reverse=True) and reds[0] > 28 and reds[-1] < 3
    same = surfer.image_new(2, 1)
    # Coinciding gradient points: solid colour 0 with alpha 0.
    same.poly(((0, 0), (2, 0), (2, 1), (0, 1)), ((1, 1, 0xF800, 255), (1, 1, 0x001F, 0)))
    assert rows(same) == [b"\x00\xf8" * 2]
    argb = surfer.image_new(1, 1, 1)
    argb.poly(square(0, 0), (0xF800, 100))
    assert rows(argb) == [bytes((0, 0, 255, 100))]


@pytest.mark.parametrize("paint,message", [
    ((1, 2, 3), "bad paint"), ((0xFFFF,), "bad paint"),
    (((0, 0), (1, 1)), r"gradient stop is \(x,y,color\[,alpha\]\)"),
])
def test_paint_errors(paint, message):
    img = a8()
    with pytest.raises(ValueError, match="^" + message + "$"):
        img.poly(square(1, 1), paint)
    assert not lit(img)


@pytest.mark.parametrize("points,message", [
    ((), "bad point list"), ([(0, 0)] * 4097, "bad point list"), (((1, 2, 3),), r"points are \(x, y\)"),
    (((1, "2"),), r"points are \(x, y\)"), (5, "bad point list"), ("ab", "bad point list"),
])
def test_point_errors(points, message):
    img = a8()
    for call in (lambda: img.poly(points, 0xFFFF), lambda: img.lines(points, 0xFFFF),
                 lambda: img.bezier(points, 0xFFFF)):
        with pytest.raises(ValueError, match="^" + message + "$"):
            call()


def test_drawing_into_rgb565_blends():
    img = surfer.image_new(4, 4)
    img.fill(0x001F)
    img.poly(square(0.5, 0, 1), 0xF800)  # half of pixels 0 and 1 red over blue
    p = memoryview(img).cast("H")[0]
    r, b = p >> 11, p & 31
    assert 14 <= r <= 17 and 14 <= b <= 17


# Vector fills against cairo, through the Image methods.

def cairo_a8(draw, w=48, h=40):
    cairo = pytest.importorskip("cairo")
    surface = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    ctx = cairo.Context(surface)
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
    ctx.set_antialias(cairo.ANTIALIAS_BEST)
    draw(ctx)
    surface.flush()
    s, data = surface.get_stride(), bytes(surface.get_data())
    return [data[y * s:y * s + w] for y in range(h)]


def polygon_area(pts):
    return abs(sum(pts[i][0] * pts[i - 1][1] - pts[i - 1][0] * pts[i][1] for i in range(len(pts)))) / 2


@pytest.mark.parametrize("pts,simple", [
    ([(3.25, 4.5), (40.75, 7.1), (30.2, 35.6), (6.6, 28.3)], True),
    ([(24, 2), (45.5, 37.25), (2.5, 37.25)], True),
    ([(5, 5), (43, 5), (43, 35), (24, 12), (5, 35)], True),  # concave
    # A self-intersecting heptagram: its centre winds twice and is still filled once.
    ([(24 + 18 * math.cos(a * 4 * math.pi / 7), 20 + 18 * math.sin(a * 4 * math.pi / 7)) for a in range(7)], False),
])
def test_polygon_fill_matches_cairo(pts, simple):
    img = surfer.image_new(48, 40, surfer.A8)
    img.poly(pts, 0xFFFF)
    mine = rows(img)

    def draw(ctx):
        ctx.move_to(*pts[0])
        for p in pts[1:]:
            ctx.line_to(*p)
        ctx.close_path()
        ctx.fill()
    ref = cairo_a8(draw)
    worst = 0
    for y in range(40):
        for x in range(48):
            a, b = mine[y][x], ref[y][x]
            if b in (0, 255) and all(ref[yy][xx] == b for yy in range(max(0, y - 1), min(40, y + 2))
                                     for xx in range(max(0, x - 1), min(48, x + 2))):
                assert a == b, (x, y, a, b)  # interiors and exteriors agree exactly
            worst = max(worst, abs(a - b))
    assert worst <= 40
    total = sum(map(sum, mine)) / 255
    if simple:
        assert total == pytest.approx(polygon_area(pts), rel=0.01, abs=1.0)
    assert total == pytest.approx(sum(map(sum, ref)) / 255, rel=0.01, abs=1.0)


# Image functions.

def test_png_round_trip():
    img = surfer.image_new(3, 2, 1)
    memoryview(img)[0:12] = bytes((0x10, 0x20, 0x30, 0xFF, 1, 2, 3, 128, 0, 0, 0, 0))
    png = surfer.write_png(img)
    assert isinstance(png, bytes) and png[:8] == b"\x89PNG\r\n\x1a\n"
    back = surfer.image(png)
    assert (back.w, back.h, back.format) == (3, 2, 1)
    assert rows(back)[0][:8] == rows(img)[0][:8]
    alpha = surfer.image(bytearray(png), True)
    assert (alpha.format, alpha.tint) == (2, 0xFFFF)
    assert rows(alpha)[0] == bytes((255, 128, 0))
    for bad in (b"", b"\x89PNG\r\n\x1a\n" + bytes(20), png[:30]):
        with pytest.raises(ValueError, match="^png decode failed$"):
            surfer.image(bad)
    with pytest.raises(TypeError):
        surfer.image("not bytes")
    with pytest.raises(TypeError, match="^expected surfer Image$"):
        surfer.write_png(png)


def test_image_scale():
    src, dst = surfer.image_new(4, 4), surfer.image_new(8, 2)
    src.fill(0x07E0)
    assert surfer.image_scale(dst, src) is True
    assert rows(dst) == [b"\xe0\x07" * 8] * 2
    for args in ((dst, b"x"), (1, src)):
        with pytest.raises(TypeError, match="^image_scale wants two Images$"):
            surfer.image_scale(*args)
    src.destroy()
    assert surfer.image_scale(dst, src) is False


def test_fb_image():
    r = surfer.rect(10, 12, 5, 5, 0xF81F)
    surfer.screen().add(r)
    surfer.tick()
    img = surfer.fb_image(10, 10)
    assert (img.w, img.h, img.format) == (W - 10, H - 10, 0)
    assert memoryview(img).cast("H")[img.stride // 2 * 2] == 0xF81F  # screen (10, 12)
    full = surfer.fb_image()
    assert (full.w, full.h) == (W, H)
    part = surfer.fb_image(9, 11, 2, 2)
    assert rows(part) == [b"\xa3\x10\xa3\x10", b"\xa3\x10\x1f\xf8"]
    for args in ((0, 0, W + 1), (-1, 0), (0, 0, 0), (W, 0), (0, H - 1, 1, 2), (2 ** 40, 0)):
        with pytest.raises(ValueError, match="^region out of bounds$"):
            surfer.fb_image(*args)


# The image protocol as the effects read it.

def test_effects_draw_into_images():
    c_fire = pytest.importorskip("c_fire")
    img = surfer.image_new(16, 8)
    c_fire.render(img, 1.0)
    assert any(rows(img))


@pytest.mark.parametrize("w,h,stride,size", [(0, 4, 32, 128), (4, 0, 32, 128), (4, 4, 7, 128), (4, 4, 32, 64),
                                             (2 ** 31, 4, 2 ** 33, 128), (4, -1, 32, 128)])
def test_protocol_refuses_bad_sizes(w, h, stride, size):
    c_fire = pytest.importorskip("c_fire")

    class Img(bytearray):  # buffer protocol through bytearray (Python 3.11 has no __buffer__)
        flush = lambda self: None
    img = Img(size)
    img.w, img.h, img.stride, img.format = w, h, stride, 0
    with pytest.raises(ValueError):
        c_fire.render(img, 0.0)
