"""c_fire: the simplex-noise fire against an independent numpy computation,
the image checks, the benchmarks and the device-only calls."""
import math

import numpy as np
import pytest

import c_fire
from fx_images import Img, lattice_hash

F = np.float32


def simplex(x, y):
    s = (x + y) * F(0.36602542)
    fi, fj = np.floor(x + s), np.floor(y + s)
    i, j = fi.astype(np.int64).astype(np.uint32), fj.astype(np.int64).astype(np.uint32)
    t = (fi + fj) * F(0.21132487)
    x0, y0 = x - fi + t, y - fj + t
    i1 = (x0 >= y0).astype(np.uint32)
    j1 = np.uint32(1) - i1
    x1, y1 = x0 - i1.astype(F) + F(0.21132487), y0 - j1.astype(F) + F(0.21132487)
    x2, y2 = x0 - F(1) + F(0.42264974), y0 - F(1) + F(0.42264974)

    def corner(ci, cj, xk, yk):
        f = F(0.5) - xk * xk - yk * yk
        f = np.where(f > 0, f, F(0))
        h = lattice_hash(ci, cj)
        gx = (h & np.uint32(0xFFFF)).astype(F) * F(2.0 ** -15) - F(1)
        gy = (h >> np.uint32(16)).astype(F) * F(2.0 ** -15) - F(1)
        f2 = f * f
        return f2 * f2 * (gx * xk + gy * yk)

    total = corner(i, j, x0, y0) + corner(i + i1, j + j1, x1, y1) + corner(i + np.uint32(1), j + np.uint32(1), x2, y2)
    return F(70) * total


def fbm(x, y):
    octaves = [simplex(x, y)]
    for _ in range(3):
        x, y = F(1.6) * x + F(1.2) * y, F(-1.2) * x + F(1.6) * y
        octaves.append(simplex(x, y))
    a, b, c, d = octaves
    return (F(0.5) * a + F(0.25) * b + F(0.125) * c + F(0.0625) * d) * F(0.5) + F(0.5)


def fire_reference(w, h, t, warp):
    t = F(t)
    a, b, c = F(-0.01) * t, F(-0.3) * t, F(-0.5) * t
    dx, dy = F(1) / F(w), F(1) / F(h)
    y, x = np.meshgrid(np.arange(h, dtype=F) * dy, np.arange(w, dtype=F) * dx, indexing="ij")
    yw = y
    if warp:
        u, v = x + a, F(0.3) * y + b
        m, mx, my = fbm(u, v), fbm(u + dx, v), fbm(u, v + dy)
        ox = np.clip(((m - mx) * F(40) + F(0.5) - F(0.5)) * F(0.1), F(-1), F(1))
        oy = np.clip(((m - my) * F(40) + F(0.5) - F(0.5)) * F(0.1), F(-1), F(1))
        x, yw = x + ox, y + oy
    n = fbm(F(8) * (x + a), F(8) * (F(0.5) * yw + c))
    yy = F(1) - (F(1) - y)
    heat = F(5) * (yy * yy) * n
    red = np.clip(F(2) * heat * n, 0, 1)
    green = np.clip(F(2) * heat * (n * n * n), 0, 1)
    blue = np.clip(heat * (n * n * n * n), 0, 1)
    level = lambda v, top: (v * F(top) + F(0.5)).astype(np.int64)
    return np.stack([level(red, 31), level(green, 63), level(blue, 31)], axis=-1)


def channels(px):
    px = px.astype(np.int64)
    return np.stack([px >> 11, (px >> 5) & 63, px & 31], axis=-1)


@pytest.mark.parametrize("w,h,stride,t,warp", [
    (24, 16, 48, 0.0, True),
    (19, 13, 41, 3.25, True),   # odd stride: rows at odd addresses; width not a multiple of four
    (33, 20, 66, 7, False),
    (16, 30, 40, -12.5, False),
    (20, 8, 40, 59000.0, True),   # far from the origin, on both sides of where
    (20, 8, 40, -61000.0, True),  # the four-pixel path hands over to single pixels
])
def test_render_matches_formula(w, h, stride, t, warp):
    img = Img(w, h, stride, fill=0xAB)
    us = c_fire.render(img, t, warp)
    assert isinstance(us, int) and us >= 0
    assert img.flushes == 1
    got = channels(img.pixels())
    want = fire_reference(w, h, t, warp)
    diff = np.abs(got - want)
    assert diff.max() <= 1
    assert (diff == 0).mean() > 0.99
    # Bytes past each row's last pixel are not touched.
    pad = np.frombuffer(bytes(img), dtype=np.uint8).reshape(h, stride)[:, 2 * w:]
    assert (pad == 0xAB).all()


def test_fire_shape_and_warp_default():
    img, plain, warped = Img(64, 48), Img(64, 48), Img(64, 48)
    c_fire.render(img, 2.0)
    c_fire.render(plain, 2.0, False)
    c_fire.render(warped, 2.0, 1)
    px = img.pixels()
    assert (px[0] == 0).all()  # the top row is black
    bright = channels(px).sum(axis=-1).mean(axis=1)
    assert bright[-8:].mean() > bright[8:16].mean() > 0
    assert (px == warped.pixels()).all()
    assert (px != plain.pixels()).any()


@pytest.mark.parametrize("t", [math.nan, math.inf, -math.inf])
def test_non_finite_time_draws_black(t):
    img = Img(12, 8, fill=0x55)
    c_fire.render(img, t)
    assert (img.pixels() == 0).all()


def test_huge_time_finishes():
    img = Img(16, 8)
    c_fire.render(img, 1e30)
    c_fire.render(img, -3e9, False)
    assert img.flushes == 2


@pytest.mark.parametrize("w,h,stride,size", [
    (10, 10, 19, 200),     # a row shorter than its pixels
    (10, 10, 20, 199),     # a buffer shorter than its rows
    (0, 10, 20, 200),
    (10, -1, 20, 200),
    (2 ** 40, 2 ** 40, 2 ** 41, 16),  # size products past 32 bits
])
def test_image_too_small(w, h, stride, size):
    img = Img(1, 1, size=size, fill=0x11)
    img.w, img.h, img.stride = w, h, stride
    with pytest.raises(ValueError, match="^image too small for its size$"):
        c_fire.render(img, 1.0)
    assert img.flushes == 0
    assert bytes(img) == b"\x11" * size


def test_exact_fit_is_accepted():
    img = Img(10, 10, 20, size=200)
    c_fire.render(img, 1.0)
    assert img.flushes == 1


def test_argument_errors():
    img = Img(4, 4)
    for args in [(), (img,), (img, 1.0, True, 4)]:
        with pytest.raises(TypeError):
            c_fire.render(*args)
    with pytest.raises(TypeError):
        c_fire.render(img, t=1.0)
    with pytest.raises(TypeError):
        c_fire.render(img, "1")

    class NoBuffer:
        w = h = 4
        stride = 8

        def flush(self):
            pass

    with pytest.raises(TypeError):
        c_fire.render(NoBuffer(), 1.0)
    with pytest.raises(TypeError):
        c_fire.render(bytes(32), 1.0)  # read-only buffer
    assert img.flushes == 0


def test_flush_errors_propagate_after_drawing():
    class Failing(Img):
        def flush(self):
            raise RuntimeError("flush failed")

    img = Failing(32, 32)
    with pytest.raises(RuntimeError, match="flush failed"):
        c_fire.render(img, 1.0)
    assert img.pixels().any()


@pytest.mark.parametrize("args", [(), (10,), (5000,)])
def test_bench(args):
    result = c_fire.bench(*args)
    assert isinstance(result, tuple) and len(result) == 7
    assert all(isinstance(v, float) and v >= 0 for v in result)


def test_bench_arity():
    with pytest.raises(TypeError):
        c_fire.bench(1000, 2)


@pytest.mark.parametrize("name", ["pie_bench", "pie_check", "pie_probe"])
def test_device_only(name):
    with pytest.raises(NotImplementedError, match="^PIE is device only$"):
        getattr(c_fire, name)()
