"""c_shade: generators and filters against independent numpy / scipy
computations of their formulas, the error texts and the argument defaults."""
import math

import numpy as np
import pytest
from scipy import ndimage

import c_shade
from fx_images import Img, lattice_hash

F = np.float32


def split(px):
    px = np.asarray(px).astype(np.int64)
    return px >> 11, (px >> 5) & 63, px & 31


def pack(r, g, b):
    return ((np.asarray(r) << 11) | (np.asarray(g) << 5) | np.asarray(b)).astype(np.uint16)


def random_image(w, h, seed):
    return np.random.default_rng(seed).integers(0, 65536, size=(h, w), dtype=np.uint16)


def assert_close(got, want, exact_share=0.98):
    """Within one step per channel, nearly all pixels exact."""
    diff = np.stack([np.abs(a - b) for a, b in zip(split(got), split(want))])
    assert diff.max() <= 1
    assert (diff.max(axis=0) == 0).mean() >= exact_share


# ---- reference building blocks ----

SINES = np.sin(np.arange(257, dtype=np.float64) * np.float64(F(0.024543693)) ).astype(F)
BAYER = np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]], dtype=F)


def tsin(x):
    x = np.asarray(x, dtype=F)
    p = F(256) * (x - np.floor(x))
    k = np.clip(p, 0, 255).astype(np.int64)
    lo = SINES[k]
    return lo + (SINES[k + 1] - lo) * (p - k.astype(F))


def dither(r, g, b):
    h, w = r.shape
    e = (BAYER[np.arange(h)[:, None] & 3, np.arange(w)[None, :] & 3] - F(7.5)) * F(0.0625)
    level = lambda v, top: np.clip(np.where(v > 0, v, F(0)), 0, top).astype(np.int64)
    return pack(level(F(31) * r + e + F(0.5), 31), level(F(63) * g + F(2) * e + F(0.5), 63),
                level(F(31) * b + e + F(0.5), 31))


def fractions(color):
    return F(color >> 11) / F(31), F((color >> 5) & 63) / F(63), F(color & 31) / F(31)


def cells(x, y):
    X, Y = np.floor(x), np.floor(y)
    return x - X, y - Y, X.astype(np.int64).astype(np.uint32), Y.astype(np.int64).astype(np.uint32)


def lerp(a, b, t):
    return a + (b - a) * t


def value_noise(x, y):
    fx, fy, i, j = cells(x, y)
    one = np.uint32(1)
    v = lambda a, b: (lattice_hash(a, b) >> np.uint32(8)).astype(F) * F(2.0 ** -24)
    sx, sy = fx * fx * (F(3) - F(2) * fx), fy * fy * (F(3) - F(2) * fy)
    return lerp(lerp(v(i, j), v(i + one, j), sx), lerp(v(i, j + one), v(i + one, j + one), sx), sy)


def gradient_noise(x, y):
    fx, fy, i, j = cells(x, y)
    one = np.uint32(1)

    def dot(a, b, ox, oy):
        h = lattice_hash(a, b)
        gx = (h & np.uint32(0xFFFF)).astype(F) * F(2.0 ** -15) - F(1)
        gy = (h >> np.uint32(16)).astype(F) * F(2.0 ** -15) - F(1)
        return gx * ox + gy * oy

    fade = lambda f: f * f * f * (f * (F(6) * f - F(15)) + F(10))
    sx, sy = fade(fx), fade(fy)
    d00, d10 = dot(i, j, fx, fy), dot(i + one, j, fx - F(1), fy)
    d01, d11 = dot(i, j + one, fx, fy - F(1)), dot(i + one, j + one, fx - F(1), fy - F(1))
    return lerp(lerp(d00, d10, sx), lerp(d01, d11, sx), sy) * F(0.5) + F(0.5)


def grid(w, h):
    r, q = np.meshgrid(np.arange(h, dtype=F), np.arange(w, dtype=F), indexing="ij")
    return q, r


def noise_reference(noise, w, h, t, p, color):
    S = F(0.09) * F(p[0]) + F(0.004)
    octaves = int(4 * F(p[1])) + 1
    q, r = grid(w, h)
    x, y = q * S, r * S + F(0.5) * F(p[2]) * F(t)
    amp, total, amps = F(0.5), np.zeros_like(x), F(0)
    for _ in range(octaves):
        total = total + amp * noise(x, y)
        amps, amp = amps + amp, amp * F(0.5)
        x, y = F(1.7) * x + y, F(1.7) * y - x
    v = total / amps if amps > 0 else np.zeros_like(x)
    cr, cg, cb = fractions(color)
    return dither(cr * v, cg * v, cb * v)


def plasma_reference(w, h, t, p, color):
    t = F(t)
    U = F(0.05) * F(p[0]) + F(0.004)
    q, r = grid(w, h)
    xa, ya = q * U, r * U
    s1 = tsin(F(0.5) * ya + F(0.31) * t)
    s2 = tsin(xa + F(0.17) * t)
    s3 = tsin(F(0.5) * (xa + ya) + F(0.23) * t)
    s4 = tsin((xa * xa + ya * ya) * F(p[1]) * F(0.02) - F(0.11) * t)
    v = F(0.5) + F(0.125) * (s1 + s2 + s3 + s4)
    cr, cg, cb = fractions(color)
    return dither(cr * (F(0.5) * tsin(v) + F(0.5)), cg * (F(0.5) * tsin(v + F(0.333)) + F(0.5)),
                  cb * (F(0.5) * tsin(v + F(0.666)) + F(0.5)))


def gradient_reference(w, h, t, p, color):
    ar, ag, ab = fractions(color)
    br, bg, bb = fractions(int(min(max(F(p[2]) * F(65535), 0), 65535)))
    c, s = tsin(F(p[0]) + F(0.25)), tsin(F(p[0]))
    k = F(1) / F(max(w, h))
    q, r = grid(w, h)
    rx, ry = q - F(w) * F(0.5), r - F(h) * F(0.5)
    if F(p[1]) < F(0.5):
        d = F(0.5) + k * (rx * c + ry * s)
    else:
        d = F(2) * np.sqrt((k * rx) ** 2 + (k * ry) ** 2)
    d = np.clip(d, 0, 1)
    return dither(ar + (br - ar) * d, ag + (bg - ag) * d, ab + (bb - ab) * d)


def sdf_reference(w, h, t, p, color):
    p1, p2, p3, p4 = (F(v) for v in p)
    m = F(min(w, h)) * F(0.5) * (F(0.85) * p2 + F(0.1))
    V = F(24) * p4 + F(1)
    q, r = grid(w, h)
    dx, dy = q - F(w) * F(0.5), r - F(h) * F(0.5)
    if p1 < F(0.34):
        d = np.sqrt(dx * dx + dy * dy) - m
    else:
        rho = F(0) if p1 < F(0.67) else m * p3
        qx, qy = np.abs(dx) - (m - rho), np.abs(dy) - (m - rho)
        ox, oy = np.maximum(qx, F(0)), np.maximum(qy, F(0))
        d = np.sqrt(ox * ox + oy * oy) + np.minimum(np.maximum(qx, qy), F(0)) - rho
    a = np.clip(F(0.5) - d / V, 0, 1)
    cr, cg, cb = fractions(color)
    return dither(cr * a, cg * a, cb * a)


def static_reference(w, h, t, p, color):
    R, G, B = color >> 11, (color >> 5) & 63, color & 31
    ramp = [(i * B // 255) | (i * G // 255) << 5 | (i * R // 255) << 11 for i in range(256)]
    run, block = max(int(23 * F(p[0])) + 1, 1), max(int(23 * F(p[1])) + 1, 1)
    ts = F(t) * F(65536)
    state = (int(ts) % 2 ** 32 if ts > 0 else 0) ^ 0x5BD1E995 or 0x9E3779B9
    out = np.zeros((h, w), dtype=np.uint16)
    for y0 in range(0, h, block):
        x = 0
        while x < w:
            state ^= (state << 13) & 0xFFFFFFFF
            state ^= state >> 17
            state ^= (state << 5) & 0xFFFFFFFF
            n = min(run, w - x)
            out[y0, x:x + n] = ramp[state & 0xFF]
            x += n
        out[y0:y0 + block] = out[y0]
    return out


REFERENCES = {
    c_shade.VALUE: lambda *a: noise_reference(value_noise, *a),
    c_shade.PERLIN: lambda *a: noise_reference(gradient_noise, *a),
    c_shade.PLASMA: plasma_reference,
    c_shade.GRADIENT: gradient_reference,
    c_shade.SDF: sdf_reference,
}


def test_constants():
    names = ["STATIC", "VALUE", "PERLIN", "PLASMA", "GRADIENT", "SDF"]
    assert [getattr(c_shade, n) for n in names] == list(range(6))
    names = ["BLUR", "BLOOM", "FEEDBACK", "CRT", "GRADE", "SOBEL"]
    assert [getattr(c_shade, n) for n in names] == list(range(6))


@pytest.mark.parametrize("gen,t,p,color", [
    (c_shade.VALUE, 0.0, (0.5, 0.5, 0.5, 0.5), 0xFFFF),
    (c_shade.VALUE, 3.7, (0.9, 1.0, 0.3, 0.5), 0xF81F),
    (c_shade.PERLIN, 1.5, (0.5, 0.5, 0.5, 0.5), 0xFFFF),
    (c_shade.PERLIN, -20.0, (0.2, 0.1, 1.0, 0.0), 0x07E0),
    (c_shade.PLASMA, 0.0, (0.5, 0.5, 0.5, 0.5), 0xFFFF),
    (c_shade.PLASMA, 12.3, (1.0, 0.9, 0.0, 0.0), 0xFC10),
    (c_shade.PLASMA, 3.0e7, (0.5, 0.5, 0.5, 0.5), 0xFFFF),  # sine arguments beyond 2^22
    (c_shade.GRADIENT, 0.0, (0.1, 0.2, 0.6, 0.5), 0xF800),  # linear
    (c_shade.GRADIENT, 0.0, (0.0, 0.7, 0.0, 0.5), 0x001F),  # radial
    (c_shade.SDF, 0.0, (0.1, 0.5, 0.5, 0.1), 0xFFFF),       # circle
    (c_shade.SDF, 0.0, (0.5, 0.6, 0.5, 0.0), 0x07FF),       # box
    (c_shade.SDF, 0.0, (0.9, 0.8, 0.4, 0.3), 0xFFE0),       # box with curved corners
])
def test_generator_matches_formula(gen, t, p, color):
    w, h = 37, 23  # not a multiple of four: lanes and single pixels both run
    img = Img(w, h, 2 * w + 1)
    us = c_shade.render(img, gen, t, *p, color)
    assert isinstance(us, int) and us >= 0 and img.flushes == 1
    assert_close(img.pixels(), REFERENCES[gen](w, h, t, p, color))


@pytest.mark.parametrize("t,p,color", [
    (0.0, (0.5, 0.5), 0xFFFF),
    (2.5, (0.1, 0.3), 0xF81F),
    (0.0, (0.0, 0.0), 0x07E0),   # every pixel its own run, every row its own block
    (-4.0, (1.0, 1.0), 0xFFFF),  # negative time seeds like t = 0
    (70000.0, (0.2, 0.2), 0x1234),  # t x 65536 wraps past 32 bits
])
def test_static_matches_formula(t, p, color):
    img = Img(53, 31)
    c_shade.render(img, c_shade.STATIC, t, p[0], p[1], 0.5, 0.5, color)
    assert (img.pixels() == static_reference(53, 31, t, p, color)).all()


def test_static_seed_at_time_zero():
    # One pixel per run: the first pixel comes from the first step of the seed.
    img = Img(3, 1)
    c_shade.render(img, c_shade.STATIC, 0, 0, 0, 0.5, 0.5, 0xFFFF)
    s = 0x5BD1E995
    s ^= (s << 13) & 0xFFFFFFFF
    s ^= s >> 17
    s ^= (s << 5) & 0xFFFFFFFF
    i = s & 0xFF
    assert img.pixels()[0, 0] == (i * 31 // 255) | (i * 63 // 255) << 5 | (i * 31 // 255) << 11


def test_render_defaults_and_colour_bits():
    a, b, c = Img(16, 12), Img(16, 12), Img(16, 12)
    for gen in range(6):
        c_shade.render(a, gen, 1.0)
        c_shade.render(b, gen, 1.0, 0.5, 0.5, 0.5, 0.5, 0xFFFF)
        c_shade.render(c, gen, 1, 0.5, 0.5, 0.5, 0.5, 0x7FFFF)  # only the low 16 bits count
        assert (a.pixels() == b.pixels()).all() and (a.pixels() == c.pixels()).all()


def test_octaves_are_capped():
    # A huge octave count must neither hang nor change the picture beyond the cap.
    a, b = Img(20, 10), Img(20, 10)
    c_shade.render(a, c_shade.PERLIN, 0, 0.5, 1e9)
    c_shade.render(b, c_shade.PERLIN, 0, 0.5, 3.75)  # 16 octaves
    assert (a.pixels() == b.pixels()).all()
    c_shade.render(a, c_shade.VALUE, 0, 0.5, -5)  # no octaves at all: zero, dithered
    assert (a.pixels() == noise_reference(value_noise, 20, 10, 0, (0.5, -5, 0.5, 0.5), 0xFFFF)).all()


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf, 1e30, -1e30])
def test_extreme_parameters_finish(value):
    img = Img(9, 7)
    for gen in range(6):
        c_shade.render(img, gen, value, value, value, value, value)
        c_shade.render(img, gen, 1.0, value, value, value, value)
        c_shade.render(img, gen, value)
    src = Img.of(random_image(9, 7, 1))
    for kind in range(6):
        c_shade.filter(img, src, kind, value, value, value)
    assert img.flushes == 24


# ---- filters ----

def blur_pass(px):
    out = []
    for ch in split(px):
        for axis in (1, 0):
            pad = np.pad(ch, [(2, 2) if a == axis else (0, 0) for a in (0, 1)], mode="edge")
            n = ch.shape[axis]
            take = lambda k: np.take(pad, np.arange(k, k + n), axis=axis)
            ch = (take(0) + 4 * take(1) + 6 * take(2) + 4 * take(3) + take(4)) >> 4
        out.append(ch)
    return pack(*out)


def crt_reference(src, p1, p2, p3):
    h, w = src.shape
    r, g, b = split(src)
    s = int(F(4) * F(p3) + F(0.5))
    cols = np.arange(w)
    red = r[:, np.clip(cols - s, 0, w - 1)]
    blue = b[:, np.clip(cols + s, 0, w - 1)]
    q, y = grid(w, h)
    hw, hh = F(w) * F(0.5), F(h) * F(0.5)
    f = np.maximum(F(0), F(1) - F(2) * F(p2) * ((q - hw) ** 2 + (y - hh) ** 2) / (hw * hw + hh * hh))
    f = np.where((np.arange(h) % 2 == 1)[:, None], f * (F(1) - F(p1)), f)
    level = lambda c, top: np.clip((c.astype(F) * f), 0, top).astype(np.int64)
    return pack(level(red, 31), level(g, 63), level(blue, 31))


def grade_reference(src, p1, p2):
    gain = F(1.5) * F(p2) + F(0.5)
    L = int(F(14) * F(p1)) + 1

    def level(c, top, M):
        c = np.clip((c.astype(F) * gain), 0, top).astype(np.int64)
        div = lambda a, b: np.sign(a) * np.sign(b) * (np.abs(a) // abs(b))  # C division
        return np.zeros_like(c) if L == 0 else div(div(L * c, M) * M, L)

    r, g, b = split(src)
    return pack(level(r, 31, 32), level(g, 63, 64), level(b, 31, 32))


def sobel_reference(src, p1):
    r, g, b = split(src)
    grey = (r + (g >> 1) + b).astype(np.float64)
    gx = ndimage.sobel(grey, axis=1, mode="nearest")
    gy = ndimage.sobel(grey, axis=0, mode="nearest")
    mag = (np.abs(gx) + np.abs(gy)).astype(F) * (F(0.5) * F(p1) + F(0.05))
    e = np.clip(mag, 0, 31).astype(np.int64)
    return pack(e, e << 1, e)


def bloom_reference(src, p1, p2, p3):
    r, g, b = split(src)
    bright = np.where((r + (g >> 1) + b) // 3 > int(F(31) * F(p1)), src, 0).astype(np.uint16)
    for _ in range(int(F(3) * F(p2)) + 1):
        bright = blur_pass(bright)
    dr, dg, db = split(bright)
    add = lambda s, d, top: np.clip(s + (d.astype(F) * (F(2) * F(p3))).astype(np.int64), 0, top)
    return pack(add(r, dr, 31), add(g, dg, 63), add(b, db, 31))


def feedback_reference(src, dst, p1):
    k = min(max(int(F(256) * F(p1)), 0), 255)
    (sr, sg, sb), (dr, dg, db) = split(src), split(dst)
    return pack(np.minimum(sr + (dr * k >> 8), 31), np.minimum(sg + (dg * k >> 8), 63), np.minimum(sb + (db * k >> 8), 31))


@pytest.mark.parametrize("w,h", [(1, 1), (2, 7), (23, 17), (64, 3)])
@pytest.mark.parametrize("p1", [0.0, 0.5, 1.0])
def test_blur_is_separable_kernel(w, h, p1):
    src_px = random_image(w, h, w * h)
    src, dst = Img.of(src_px), Img(w, h, 2 * w + 3)
    c_shade.filter(dst, src, c_shade.BLUR, p1)
    want = src_px
    for _ in range(int(3 * p1) + 1):
        want = blur_pass(want)
    assert (dst.pixels() == want).all()
    assert (src.pixels() == src_px).all() and dst.flushes == 1


def test_blur_in_place_and_wider_images():
    # Same object as source and destination; images grow and shrink between calls.
    for w, h in [(8, 8), (200, 9), (16, 30)]:
        px = random_image(w, h, w)
        img = Img.of(px)
        c_shade.filter(img, img, c_shade.BLUR, 0.0)
        assert (img.pixels() == blur_pass(px)).all()


@pytest.mark.parametrize("p", [(0.5, 0.5, 0.5), (0.0, 0.0, 1.0), (0.9, 1.0, 0.25), (0.3, 0.2, -1.0)])
def test_bloom_matches_formula(p):
    src_px = random_image(21, 14, 5)
    dst = Img(21, 14)
    c_shade.filter(dst, Img.of(src_px), c_shade.BLOOM, *p)
    assert (dst.pixels() == bloom_reference(src_px, *p)).all()


@pytest.mark.parametrize("p1", [0.0, 0.3, 1.0, 2.0, -1.0])
def test_feedback_matches_formula(p1):
    src_px, dst_px = random_image(13, 9, 1), random_image(13, 9, 2)
    dst = Img.of(dst_px)
    c_shade.filter(dst, Img.of(src_px), c_shade.FEEDBACK, p1)
    assert (dst.pixels() == feedback_reference(src_px, dst_px, p1)).all()
    if p1 == 0.0:
        assert (dst.pixels() == src_px).all()


@pytest.mark.parametrize("p", [
    (0.5, 0.5, 0.5), (0.0, 0.0, 0.0), (1.0, 1.0, 1.0), (0.3, 0.1, 2.0),
    (0.2, 0.3, -3.0),    # negative shift: columns still clamped inside the row
    (0.5, 0.5, 400.0),   # shift far beyond the width
    (-1.0, -0.5, 0.5),   # factors above one: channels saturate, never spill
])
def test_crt_matches_formula(p):
    src_px = random_image(19, 11, 3)
    dst = Img(19, 11)
    c_shade.filter(dst, Img.of(src_px), c_shade.CRT, *p)
    assert (dst.pixels() == crt_reference(src_px, *p)).all()


def test_crt_saturates_each_channel():
    src = Img.of(np.full((4, 4), 0xF800, dtype=np.uint16))  # pure red
    dst = Img(4, 4)
    c_shade.filter(dst, src, c_shade.CRT, -3.0, 0.0, 0.0)
    assert (dst.pixels() == 0xF800).all()


@pytest.mark.parametrize("p", [(0.5, 0.5), (0.0, 0.5), (1.0, 1 / 3), (0.4, 1.0), (0.7, -1.0), (-0.2, 0.5)])
def test_grade_matches_formula(p):
    src_px = random_image(17, 8, 4)
    dst = Img(17, 8)
    c_shade.filter(dst, Img.of(src_px), c_shade.GRADE, *p)
    assert (dst.pixels() == grade_reference(src_px, *p)).all()


def test_grade_cases():
    dst = Img(2, 1)
    src = Img.of(np.array([[0xF800, 0xFFFF]], dtype=np.uint16))
    c_shade.filter(dst, src, c_shade.GRADE, 0.0)
    assert (dst.pixels() == 0).all()  # one level: black
    c_shade.filter(dst, src, c_shade.GRADE, 1.0, 1 / 3)
    assert dst.pixels()[0, 0] >> 11 == 29  # fifteen levels at gain 1


@pytest.mark.parametrize("p1", [0.5, 0.0, 1.0, 0.1])
def test_sobel_matches_scipy(p1):
    src_px = random_image(16, 12, 6) & 0x39E7  # keep magnitudes mostly below saturation
    dst = Img(16, 12)
    c_shade.filter(dst, Img.of(src_px), c_shade.SOBEL, p1)
    assert (dst.pixels() == sobel_reference(src_px, p1)).all()


def test_sobel_flat_and_step():
    dst = Img(10, 6)
    c_shade.filter(dst, Img.of(np.full((6, 10), 0x7BEF, dtype=np.uint16)), c_shade.SOBEL)
    assert (dst.pixels() == 0).all()
    step = np.zeros((6, 10), dtype=np.uint16)
    step[:, 5:] = 0xFFFF
    c_shade.filter(dst, Img.of(step), c_shade.SOBEL, 1.0)
    e = dst.pixels() >> 11
    assert (e[:, 4] == e.max()).all() and (e[:, 5] == e.max()).all() and e.max() > 0
    assert (e[:, :4] == 0).all() and (e[:, 6:] == 0).all()


def sequential(src, fn):
    """In place, left to right and top to bottom, as the filter runs."""
    img = src.astype(np.int64)
    h, w = img.shape
    for y in range(h):
        for x in range(w):
            img[y, x] = fn(img, x, y, w, h)
    return img.astype(np.uint16)


def test_sobel_and_crt_in_place():
    px = random_image(9, 7, 8) & 0x39E7
    img = Img.of(px)
    c_shade.filter(img, img, c_shade.SOBEL, 0.5)

    def sobel_at(a, x, y, w, h):
        r, g, b = a >> 11, (a >> 5) & 63, a & 31
        grey = r + (g >> 1) + b
        at = lambda i, j: grey[min(max(j, 0), h - 1), min(max(i, 0), w - 1)]
        gx = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x - 1, y) - at(x - 1, y + 1)
        gy = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) - at(x - 1, y - 1) - 2 * at(x, y - 1) - at(x + 1, y - 1)
        e = min(int(F(abs(gx) + abs(gy)) * (F(0.5) * F(0.5) + F(0.05))), 31)
        return e << 11 | e << 6 | e

    assert (img.pixels() == sequential(px, sobel_at)).all()

    px = random_image(9, 7, 9)
    img = Img.of(px)
    c_shade.filter(img, img, c_shade.CRT, 0.0, 0.0, 0.5)  # shift 2, no vignette or scanlines

    def crt_at(a, x, y, w, h):
        return (a[y, max(x - 2, 0)] >> 11) << 11 | (a[y, x] & 0x07E0) | (a[y, min(x + 2, w - 1)] & 31)

    assert (img.pixels() == sequential(px, crt_at)).all()


def test_filter_defaults():
    src = Img.of(random_image(12, 9, 11))
    for kind in range(6):
        a, b = Img.of(random_image(12, 9, 12)), Img.of(random_image(12, 9, 12))
        c_shade.filter(a, src, kind)
        c_shade.filter(b, src, kind, 0.5, 0.5, 0.5)
        assert (a.pixels() == b.pixels()).all()


# ---- errors ----

def test_render_errors():
    img = Img(10, 10, fill=0x22)
    for gen in (6, -1, 2 ** 40):
        with pytest.raises(ValueError, match="^no such generator$"):
            c_shade.render(img, gen, 0)
    bad = Img(10, 10, 19)
    with pytest.raises(ValueError, match="^image too small for its size$"):
        c_shade.render(bad, 6, 0)  # the image is checked first
    for args in [(img, 0), (img, 0, 0, 1, 2, 3, 4, 5, 6)]:
        with pytest.raises(TypeError):
            c_shade.render(*args)
    with pytest.raises(TypeError):
        c_shade.render(img, 1.0, 0)  # gen is an int
    assert img.flushes == 0 and bytes(img) == b"\x22" * 200


def test_filter_errors():
    a, b = Img(10, 10, fill=0x33), Img(10, 10)
    with pytest.raises(ValueError, match="^no such filter$"):
        c_shade.filter(a, b, 9)
    with pytest.raises(ValueError, match="^filter needs matching sizes$"):
        c_shade.filter(a, Img(10, 11), c_shade.BLUR)
    with pytest.raises(ValueError, match="^filter needs matching sizes$"):
        c_shade.filter(a, Img(11, 10), 9)  # sizes are checked before the kind
    with pytest.raises(ValueError, match="^image too small for its size$"):
        c_shade.filter(a, Img(10, 10, 19), c_shade.BLUR)
    with pytest.raises(ValueError, match="^image too small for its size$"):
        c_shade.filter(Img(10, 10, 19), b, 9)
    for args in [(a, b), (a, b, 0, 1, 2, 3, 4)]:
        with pytest.raises(TypeError):
            c_shade.filter(*args)
    assert a.flushes == 0 and bytes(a) == b"\x33" * 200


def test_source_may_be_read_only():
    src = random_image(6, 4, 13)

    class RoBytes(bytes):
        pass

    dst = Img(6, 4)
    ro = RoBytes(src.tobytes())
    ro.w, ro.h, ro.stride = 6, 4, 12
    c_shade.filter(dst, ro, c_shade.FEEDBACK, 0.0)
    assert (dst.pixels() == src).all()
    with pytest.raises(TypeError):
        c_shade.filter(ro, dst, c_shade.FEEDBACK)  # destinations must be writable
