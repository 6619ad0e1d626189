"""The vector scan converter against an independent rasteriser (cairo, A8).

surf_draw_dump draws each shape into an A8 image; cairo fills or strokes the
same geometry with the non-zero rule. Pixels deep inside or outside a shape
must agree exactly, edge pixels closely, and the coverage sums closely.
"""
import math
import os
import random
import subprocess

import pytest

cairo = pytest.importorskip("cairo")
np = pytest.importorskip("numpy")

W, H = 64, 48


def tool():
    path = os.path.join(os.environ.get("VELKO_BUILD_DIR", "../../build"), "tests", "engine", "surf_draw_dump")
    if not os.path.exists(path):
        pytest.fail("surf_draw_dump is not built: " + path)
    return path


def ours(lines):
    """Our A8 rendering of each shape line, as arrays of H x W."""
    text = "".join(line + "\n" for line in lines)
    out = subprocess.run([tool(), str(W), str(H)], input=text.encode(), stdout=subprocess.PIPE, check=True).stdout
    assert len(out) == len(lines) * W * H
    return [np.frombuffer(out[i * W * H:(i + 1) * W * H], dtype=np.uint8).reshape(H, W) for i in range(len(lines))]


def theirs(draw):
    surface = cairo.ImageSurface(cairo.FORMAT_A8, W, H)
    ctx = cairo.Context(surface)
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
    ctx.set_source_rgba(1, 1, 1, 1)
    draw(ctx)
    surface.flush()
    stride = surface.get_stride()
    data = np.frombuffer(bytes(surface.get_data()), dtype=np.uint8).reshape(H, stride)
    return data[:, :W].copy()


def polygon_path(ctx, pts):
    ctx.move_to(*pts[0])
    for p in pts[1:]:
        ctx.line_to(*p)
    ctx.close_path()


def ellipse_points(cx, cy, rx, ry):
    n = min(128, max(12, int(0.9 * max(rx, ry))))
    f = np.float32
    return [(float(f(cx) + f(rx) * np.cos(f(2 * 3.1415927) * f(i) / f(n))),
             float(f(cy) + f(ry) * np.sin(f(2 * 3.1415927) * f(i) / f(n)))) for i in range(n)]


def random_polygons(count, seed):
    rnd = random.Random(seed)
    shapes = []
    for _ in range(count):
        cx, cy = rnd.uniform(-5, W + 5), rnd.uniform(-5, H + 5)
        angles = sorted(rnd.uniform(0, 2 * math.pi) for _ in range(rnd.randint(3, 12)))
        shapes.append([(cx + r * math.cos(a), cy + r * math.sin(a))
                       for a in angles for r in [rnd.uniform(4, 30)]])
    return shapes


FILLS = [
    ("unit square", [(10, 10), (11, 10), (11, 11), (10, 11)]),
    ("straddling square", [(10.5, 10), (11.5, 10), (11.5, 11), (10.5, 11)]),
    ("triangle", [(3.3, 2.7), (60.1, 12.4), (20.8, 45.2)]),
    ("thin sliver", [(2, 5), (62, 7.5), (2, 6)]),
    ("concave", [(2, 2), (60, 2), (60, 44), (31, 16.5), (2, 44)]),
    ("pentagram", [(32, 1), (45.4, 44.6), (10.2, 15.1), (53.8, 15.1), (18.6, 44.6)]),
    ("partly outside", [(-20, -10), (50, 5), (80, 60), (10, 30)]),
    ("fractional rectangle", [(5.25, 3.75), (40.6, 3.75), (40.6, 30.1), (5.25, 30.1)]),
] + [("random %d" % i, p) for i, p in enumerate(random_polygons(12, 5))]


def fmt(values):
    return " ".join(repr(float(v)) for v in values)


def compare(mine, ref, edge_tolerance):
    """Interiors exact; everything else within the tolerance."""
    padded = np.pad(ref, 1, mode="edge").astype(int)
    lo = np.full(ref.shape, 255)
    hi = np.zeros(ref.shape, dtype=int)
    for dy in range(3):
        for dx in range(3):
            window = padded[dy:dy + H, dx:dx + W]
            lo = np.minimum(lo, window)
            hi = np.maximum(hi, window)
    flat = (lo == hi) & ((ref == 0) | (ref == 255))
    diff = np.abs(mine.astype(int) - ref.astype(int))
    bad = np.argwhere(flat & (diff != 0))
    assert len(bad) == 0, "interior pixels differ at %s" % bad[:5].tolist()
    worst = int(diff.max())
    assert worst <= edge_tolerance, "edge pixel off by %d at %s" % (worst, np.argwhere(diff == worst)[:3].tolist())


@pytest.mark.parametrize("name,pts", FILLS, ids=[f[0] for f in FILLS])
def test_polygon_fill_matches_cairo(name, pts):
    (mine,) = ours(["poly " + fmt(v for p in pts for v in p)])

    def draw(ctx):
        polygon_path(ctx, pts)
        ctx.fill()

    ref = theirs(draw)
    # Four sub-scanlines put a nearly horizontal edge up to 1/8 pixel off
    # (32 of 255); a sliver thinner than a quarter row can be missed or
    # caught by one sub-scanline.
    compare(mine, ref, 64 if name == "thin sliver" else 40)
    # The same 1/8 row bounds the area error along horizontal edges.
    run = sum(abs(pts[i][0] - pts[i - 1][0]) for i in range(len(pts)))
    assert abs(int(mine.sum()) - int(ref.sum())) / 255.0 <= 1 + run / 8


def test_ellipse_fill_matches_cairo():
    cx, cy, rx, ry = 31.3, 23.6, 27.2, 18.9
    (mine,) = ours(["ellipse " + fmt([cx, cy, rx, ry, 0])])
    pts = ellipse_points(cx, cy, rx, ry)

    def draw(ctx):
        polygon_path(ctx, pts)
        ctx.fill()

    ref = theirs(draw)
    compare(mine, ref, 40)
    assert abs(int(mine.sum()) / 255.0 - int(ref.sum()) / 255.0) <= 3


STROKES = [
    ("polyline", 3.0, [(4, 4), (40, 10), (20, 40), (60, 44)]),
    ("doubling back", 2.5, [(5, 20), (58, 20), (30, 24.5)]),
    ("wide", 9.0, [(12, 12), (52, 36)]),
]


@pytest.mark.parametrize("name,width,pts", STROKES, ids=[s[0] for s in STROKES])
def test_stroke_matches_cairo(name, width, pts):
    (mine,) = ours(["lines " + fmt([width] + [v for p in pts for v in p])])

    def draw(ctx):
        ctx.set_line_width(width)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        ctx.move_to(*pts[0])
        for p in pts[1:]:
            ctx.line_to(*p)
        ctx.stroke()

    ref = theirs(draw)
    # Joins and caps are polygons of 8 to 64 sides, not true circles: an
    # octagon of radius 4.5 lies up to 0.34 pixel inside its circle.
    compare(mine, ref, 96)
    assert abs(int(mine.sum()) - int(ref.sum())) / 255.0 <= 0.03 * int(ref.sum()) / 255.0 + 1


def test_bezier_matches_cairo():
    ctrl = [(4, 44), (14, -10), (50, 60), (60, 4)]
    width = 3.0
    (mine,) = ours(["bezier " + fmt([width] + [v for p in ctrl for v in p])])

    def draw(ctx):
        ctx.set_line_width(width)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        ctx.move_to(*ctrl[0])
        ctx.curve_to(*ctrl[1], *ctrl[2], *ctrl[3])
        ctx.stroke()

    ref = theirs(draw)
    compare(mine, ref, 80)
    assert abs(int(mine.sum()) - int(ref.sum())) / 255.0 <= 0.03 * int(ref.sum()) / 255.0 + 1
