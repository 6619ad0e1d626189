// Vector drawing: edges, the scan converter's coverage and winding, clipping,
// strokes, ellipses and Béziers.
#include <algorithm>
#include <random>

#include "test_draw_fixture.h"

namespace {

using SurfDraw = SurfDrawTest;

TEST_F(SurfDraw, UnitSquareOnPixelGridSetsExactlyOnePixel) {
    surf_image* img = make(20, 20, SURF_FMT_A8);
    poly(img, rect_points(10, 10, 11, 11), solid(0xFFFF));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(a8(img, x, y), x == 10 && y == 10 ? 255 : 0) << x << "," << y;
}

TEST_F(SurfDraw, SquareStraddlingPixelCentresGivesHalves) {
    // Half of each of two pixels, horizontally and vertically.
    struct {
        std::vector<double> pts;
        int ax, ay, bx, by;
    } cases[] = {
        {rect_points(10.5, 10, 11.5, 11), 10, 10, 11, 10},
        {rect_points(10, 10.5, 11, 11.5), 10, 10, 10, 11},
    };
    for (const auto& c : cases) {
        surf_image* img = make(20, 20, SURF_FMT_A8);
        poly(img, c.pts, solid(0xFFFF));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool half = (x == c.ax && y == c.ay) || (x == c.bx && y == c.by);
                ASSERT_EQ(a8(img, x, y), half ? 128 : 0) << x << "," << y;
            }
    }
}

// Polygons whose orientation, starting point or both are changed must draw
// the same bytes, whatever the format.
TEST_F(SurfDraw, OrientationAndStartPointDoNotMatter) {
    const std::vector<std::vector<double>> shapes = {
        {3.3, 2.1, 27.7, 5.2, 20.1, 28.9, 5.5, 19.4},                                    // convex quad
        {2, 2, 28, 2, 28, 28, 15, 12.5, 2, 28},                                          // concave
        {15, 1, 19.4, 28.6, 1.2, 10.1, 28.8, 10.1, 10.6, 28.6},                          // pentagram
        {0.5, 0.5, 29.5, 0.5, 29.5, 29.5, 0.5, 29.5, 0.5, 10, 20, 10, 20, 20, 0.5, 20},  // touching itself
    };
    for (int format : {SURF_FMT_A8, SURF_FMT_RGB565, SURF_FMT_ARGB8888}) {
        for (size_t s = 0; s < shapes.size(); ++s) {
            SCOPED_TRACE(testing::Message() << "format " << format << " shape " << s);
            const std::vector<double>& pts = shapes[s];
            const int n = int(pts.size() / 2);
            surf_image* ref = make(30, 30, format);
            poly(ref, pts, solid(0xF81F, 200));
            for (int start = 0; start < n; ++start)
                for (bool reverse : {false, true}) {
                    std::vector<double> q;
                    for (int i = 0; i < n; ++i) {
                        const int k = reverse ? (start - i + n) % n : (start + i) % n;
                        q.push_back(pts[2 * k]);
                        q.push_back(pts[2 * k + 1]);
                    }
                    surf_image* img = make(30, 30, format);
                    poly(img, q, solid(0xF81F, 200));
                    ASSERT_EQ(bytes(img), bytes(ref)) << "start " << start << " reverse " << reverse;
                }
        }
    }
}

TEST_F(SurfDraw, CoverageSumMatchesPolygonArea) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-10, 110);
    for (int trial = 0; trial < 40; ++trial) {
        // A random star-shaped polygon around a random centre: simple, often
        // concave, sometimes partly outside the image.
        const double cx = coord(rng), cy = coord(rng);
        const int n = 3 + int(rng() % 12);
        std::vector<double> pts, ang;
        for (int i = 0; i < n; ++i) ang.push_back(std::uniform_real_distribution<double>(0, 6.283185)(rng));
        std::sort(ang.begin(), ang.end());
        for (double a : ang) {
            const double r = std::uniform_real_distribution<double>(5, 45)(rng);
            pts.push_back(cx + r * std::cos(a));
            pts.push_back(cy + r * std::sin(a));
        }
        // The area inside the image: clip the polygon to the image square
        // (Sutherland-Hodgman) and take the shoelace sum.
        std::vector<double> clipped;
        for (int i = 0; i < n; ++i) {
            clipped.push_back(double(float(fx(pts[2 * i]) / 65536.0)));
            clipped.push_back(double(float(fx(pts[2 * i + 1]) / 65536.0)));
        }
        for (int side = 0; side < 4; ++side) {
            auto inside = [&](double x, double y) {
                return side == 0 ? x >= 0 : side == 1 ? x <= 100 : side == 2 ? y >= 0 : y <= 100;
            };
            auto cut = [&](double ax, double ay, double bx, double by, std::vector<double>& out) {
                const double t =
                    side < 2 ? ((side == 0 ? 0 : 100) - ax) / (bx - ax) : ((side == 2 ? 0 : 100) - ay) / (by - ay);
                out.push_back(ax + (bx - ax) * t);
                out.push_back(ay + (by - ay) * t);
            };
            std::vector<double> out;
            const size_t m = clipped.size() / 2;
            for (size_t i = 0; i < m; ++i) {
                const size_t j = (i + 1) % m;
                const double ax = clipped[2 * i], ay = clipped[2 * i + 1], bx = clipped[2 * j], by = clipped[2 * j + 1];
                const bool ia = inside(ax, ay), ib = inside(bx, by);
                if (ia) out.insert(out.end(), {ax, ay});
                if (ia != ib) cut(ax, ay, bx, by, out);
            }
            clipped.swap(out);
        }
        double area = 0;
        const size_t m = clipped.size() / 2;
        for (size_t i = 0; i < m; ++i) {
            const size_t j = (i + 1) % m;
            area += clipped[2 * i] * clipped[2 * j + 1] - clipped[2 * j] * clipped[2 * i + 1];
        }
        area = std::fabs(area) / 2;

        surf_image* img = make(100, 100, SURF_FMT_A8);
        poly(img, pts, solid(0xFFFF));
        // Truncating each span end to 1/64 of a pixel loses well under a
        // pixel over the whole shape.
        EXPECT_NEAR(coverage_sum(img), area, 1.5) << "trial " << trial;
        surf_image_free(img);
        images_.pop_back();
    }
}

TEST_F(SurfDraw, NonZeroWindingFillsOverlapsOnce) {
    // A pentagram's centre winds twice; it is filled, and drawn only once.
    surf_image* star = make(30, 30, SURF_FMT_A8);
    poly(star, {15, 1, 19.4, 28.6, 1.2, 10.1, 28.8, 10.1, 10.6, 28.6}, solid(0xFFFF, 128));
    EXPECT_EQ(a8(star, 15, 15), 128);
    // A stroke that doubles back over itself, and two overlapping squares
    // given in opposite orientations as one stroke's quads would be.
    surf_image* back = make(60, 20, SURF_FMT_A8);
    lines(back, {5, 10, 50, 10, 25, 10}, 4, solid(0xFFFF, 128));
    for (int x : {6, 20, 30, 45}) EXPECT_EQ(a8(back, x, 10), 128) << x;
    EXPECT_EQ(a8(back, 30, 9), 128);
}

// Shapes wholly or partly outside the image: nothing is written outside and
// nothing inside changes but the covered part.
TEST_F(SurfDraw, ClippingAtEveryEdge) {
    struct {
        const char* name;
        std::vector<double> pts;
        int x0, y0, x1, y1;
    } cases[] = {
        {"right of the image", rect_points(21, 2, 25, 6), 0, 0, 0, 0},
        {"far right", rect_points(1000, 2, 2000, 6), 0, 0, 0, 0},
        {"touching the right edge", rect_points(20, 2, 24, 6), 0, 0, 0, 0},
        {"left of the image", rect_points(-9, 2, -1, 6), 0, 0, 0, 0},
        {"above", rect_points(2, -9, 6, -1), 0, 0, 0, 0},
        {"below", rect_points(2, 20, 6, 29), 0, 0, 0, 0},
        {"huge, far away", rect_points(-32767, -32767, -30000, 32767), 0, 0, 0, 0},
        {"over the top-left corner", rect_points(-5, -5, 3, 3), 0, 0, 3, 3},
        {"over the bottom-right corner", rect_points(17, 18, 40, 40), 17, 18, 20, 20},
        {"over the whole image", rect_points(-32768, -32768, 32767.99, 32767.99), 0, 0, 20, 20},
    };
    for (int format : {SURF_FMT_A8, SURF_FMT_RGB565, SURF_FMT_ARGB8888}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", format " << format);
            surf_image* img = make(20, 20, format);
            poly(img, c.pts, solid(0xFFFF));
            surf_image* want = make(20, 20, format);
            for (int y = c.y0; y < c.y1; ++y)
                for (int x = c.x0; x < c.x1; ++x) {
                    if (format == SURF_FMT_A8)
                        static_cast<uint8_t*>(want->pixels)[y * want->stride + x] = 255;
                    else if (format == SURF_FMT_RGB565)
                        px16(want, x, y) = 0xFFFF;
                    else
                        px32(want, x, y) = 0xFFFFFFFF;
                }
            EXPECT_EQ(bytes(img), bytes(want));
        }
    }
}

// A row whose second span lies wholly right of the image: that span adds
// nothing, and the last column stays as the first span leaves it.
TEST_F(SurfDraw, SpanRightOfTheImageIsSkipped) {
    for (int format : {SURF_FMT_A8, SURF_FMT_RGB565, SURF_FMT_ARGB8888}) {
        surf_image* img = make(20, 12, format);
        poly(img, {2, 2, 5, 2, 5, 8, 22, 8, 22, 2, 26, 2, 26, 10, 2, 10}, solid(0xFFFF));
        surf_image* want = make(20, 12, format);
        poly(want, rect_points(2, 2, 5, 8), solid(0xFFFF));
        poly(want, rect_points(2, 8, 20, 10), solid(0xFFFF));
        EXPECT_EQ(bytes(img), bytes(want)) << "format " << format;
    }
}

// Rows crossed by a few spans and rows crossed by many are summed in two
// ways; a comb of 24 slanted teeth on a bar must equal its pieces drawn one
// by one (the pieces share no pixel).
TEST_F(SurfDraw, RowsWithManySpansPaintLikeRowsWithFew) {
    for (int format : {SURF_FMT_A8, SURF_FMT_RGB565, SURF_FMT_ARGB8888}) {
        std::vector<double> comb = {1, 30, 1, 20};
        std::vector<std::vector<double>> teeth;
        for (int i = 0; i < 24; ++i) {
            const double x = 1 + 4 * i;
            comb.insert(comb.end(), {x, 20, x + 0.3, 2.2, x + 1.9, 2.2, x + 2.6, 20});
            teeth.push_back({x, 20, x + 0.3, 2.2, x + 1.9, 2.2, x + 2.6, 20});
        }
        comb.insert(comb.end(), {97, 20, 97, 30});
        surf_image* one = make(100, 32, format);
        poly(one, comb, solid(0x07FF, 230));
        surf_image* parts = make(100, 32, format);
        for (const auto& t : teeth) poly(parts, t, solid(0x07FF, 230));
        poly(parts, rect_points(1, 20, 97, 30), solid(0x07FF, 230));
        EXPECT_EQ(bytes(one), bytes(parts)) << "format " << format;
    }
}

TEST_F(SurfDraw, NothingIsDrawnForMissingOrDegenerateArguments) {
    surf_image* img = make(20, 20, SURF_FMT_A8);
    const std::vector<int32_t> tri = fixed_points({1, 1, 15, 2, 8, 15});
    const surf_paint p = solid(0xFFFF);
    surf_image_poly(img, tri.data(), 2, p);
    surf_image_poly(img, nullptr, 3, p);
    surf_image_poly(nullptr, tri.data(), 3, p);
    surf_image_lines(img, tri.data(), 3, 0, p);
    surf_image_lines(img, tri.data(), 3, -fx(2), p);
    surf_image_lines(img, tri.data(), 0, fx(2), p);
    surf_image_ellipse(img, fx(10), fx(10), 0, fx(5), 0, p);
    surf_image_ellipse(img, fx(10), fx(10), fx(5), -fx(5), fx(1), p);
    const std::vector<int32_t> curve = fixed_points({1, 1, 5, 18, 15, 18, 19, 1});
    surf_image_bezier(img, curve.data(), 0, p);
    surf_image_poly(img, tri.data(), 3, solid(0xFFFF, 0));  // fully transparent
    EXPECT_EQ(bytes(img), std::vector<uint8_t>(400, 0));
    // A collapsed polygon (all points on one line) covers nothing.
    poly(img, {2, 2, 10, 10, 18, 18}, p);
    EXPECT_EQ(bytes(img), std::vector<uint8_t>(400, 0));
}

TEST_F(SurfDraw, OneBitImagesAreNotDrawnInto) {
    uint8_t bits[64 * 4] = {};
    surf_image img{bits, 16, 4, 64, SURF_FMT_1BIT, 0, 0xFFFF};
    poly(&img, rect_points(0, 0, 16, 4), solid(0xFFFF));
    for (uint8_t b : bits) ASSERT_EQ(b, 0);
}

TEST_F(SurfDraw, StrokeCoversItsWidthWithRoundEnds) {
    surf_image* img = make(40, 20, SURF_FMT_A8);
    lines(img, {10, 10, 30, 10}, 4, solid(0xFFFF));
    // The body: rows 8..11 covered between the ends.
    for (int x = 10; x < 30; ++x)
        for (int y = 0; y < 20; ++y) ASSERT_EQ(a8(img, x, y), y >= 8 && y < 12 ? 255 : 0) << x << "," << y;
    // Round caps reach past both ends, less at the corners than on the axis.
    EXPECT_GT(a8(img, 8, 10), 200);
    EXPECT_GT(a8(img, 31, 10), 200);
    EXPECT_LT(a8(img, 8, 8), a8(img, 8, 10));
    EXPECT_EQ(a8(img, 6, 10), 0);
    EXPECT_EQ(a8(img, 33, 10), 0);
}

TEST_F(SurfDraw, RoundJoinsOnlyAboveWidthOnePointFive) {
    // A single point is only a dot, and only strokes wider than 1.5 get dots.
    struct {
        double width;
        bool dot;
    } cases[] = {{1.5, false}, {1.6, true}, {6, true}};
    for (auto c : cases) {
        surf_image* img = make(20, 20, SURF_FMT_A8);
        lines(img, {10, 10}, c.width, solid(0xFFFF));
        EXPECT_EQ(a8(img, 10, 10) > 0, c.dot) << c.width;
        // A zero-length segment adds no quad either.
        surf_image* same = make(20, 20, SURF_FMT_A8);
        lines(same, {10, 10, 10, 10}, c.width, solid(0xFFFF));
        EXPECT_EQ(bytes(same) == std::vector<uint8_t>(400, 0), !c.dot) << c.width;
    }
    // The outer corner of a right-angled turn is filled only by a join.
    surf_image* thin = make(20, 20, SURF_FMT_A8);
    surf_image* thick = make(20, 20, SURF_FMT_A8);
    lines(thin, {2, 10, 10, 10, 10, 2}, 1.5, solid(0xFFFF));
    lines(thick, {2, 10, 10, 10, 10, 2}, 1.6, solid(0xFFFF));
    EXPECT_EQ(a8(thin, 10, 10), 0);
    EXPECT_GT(a8(thick, 10, 10), 0);
}

TEST_F(SurfDraw, EllipsesFillAndStroke) {
    surf_image* disc = make(100, 60, SURF_FMT_A8);
    surf_image_ellipse(disc, fx(50), fx(30), fx(40), fx(20), 0, solid(0xFFFF));
    // 36 segments of a 40 x 20 ellipse: the inscribed polygon's area.
    const double n = 36, poly_area = 0.5 * n * 40 * 20 * std::sin(2 * M_PI / n);
    EXPECT_NEAR(coverage_sum(disc), poly_area, 2);
    EXPECT_EQ(a8(disc, 50, 30), 255);
    EXPECT_EQ(a8(disc, 88, 30), 255);
    EXPECT_EQ(a8(disc, 90, 30), 0);
    EXPECT_EQ(a8(disc, 50, 9), 0);

    surf_image* ring = make(100, 60, SURF_FMT_A8);
    surf_image_ellipse(ring, fx(50), fx(30), fx(40), fx(20), fx(4), solid(0xFFFF));
    EXPECT_EQ(a8(ring, 50, 30), 0);  // hollow
    EXPECT_EQ(a8(ring, 88, 30), 255);
    EXPECT_EQ(a8(ring, 50, 10), 255);
    EXPECT_EQ(a8(ring, 50, 49), 255);
    EXPECT_EQ(a8(ring, 50, 53), 0);
}

TEST_F(SurfDraw, HugeCircleAroundTheImageCoversIt) {
    // Radii at the top of the 16.16 range: every computation stays defined.
    surf_image* img = make(16, 16, SURF_FMT_A8);
    surf_image_ellipse(img, fx(8), fx(8), INT32_MAX, INT32_MAX, 0, solid(0xFFFF));
    EXPECT_EQ(bytes(img), std::vector<uint8_t>(256, 255));
    // Centre and radii at the ends of the range, stroked: clean, whatever it draws.
    surf_image* ring = make(16, 16, SURF_FMT_A8);
    surf_image_ellipse(ring, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, solid(0xFFFF));
}

TEST_F(SurfDraw, BezierFollowsItsCurve) {
    surf_image* img = make(100, 100, SURF_FMT_A8);
    // A symmetric arch: B(0.5) = (50, 10 + 0.75 x 80) = (50, 70).
    const std::vector<int32_t> c = fixed_points({10, 10, 30, 90, 70, 90, 90, 10});
    surf_image_bezier(img, c.data(), fx(4), solid(0xFFFF));
    EXPECT_EQ(a8(img, 50, 69), 255);
    EXPECT_EQ(a8(img, 10, 10), 255);
    EXPECT_EQ(a8(img, 89, 10), 255);
    EXPECT_EQ(a8(img, 30, 89), 0);  // a control point off the curve
    EXPECT_EQ(a8(img, 50, 40), 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(a8(img, x, y), a8(img, 99 - x, y)) << x << "," << y;
}

TEST_F(SurfDraw, EdgeListGrowsFrom64ByDoubling) {
    surf_edge_list list{};
    std::vector<int32_t> caps;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(surf_edges_add(&list, 0, float(i), 1, float(i) + 2));
        if (caps.empty() || caps.back() != list.capacity) caps.push_back(list.capacity);
    }
    EXPECT_EQ(caps, (std::vector<int32_t>{64, 128, 256, 512}));
    EXPECT_EQ(list.count, 300);
    EXPECT_FLOAT_EQ(list.y_min, 0);
    EXPECT_FLOAT_EQ(list.y_max, 301);
    surf_edges_free(&list);
    EXPECT_EQ(list.edges, nullptr);
    EXPECT_EQ(list.count, 0);
}

TEST_F(SurfDraw, PolygonEdgesShareOneOrientation) {
    // Both orientations enter as the same edges, horizontal ones left out.
    const float cw[] = {0, 0, 4, 0, 4, 3, 0, 3}, ccw[] = {0, 0, 0, 3, 4, 3, 4, 0};
    surf_edge_list a{}, b{};
    ASSERT_TRUE(surf_edges_add_polygon(&a, cw, 4));
    ASSERT_TRUE(surf_edges_add_polygon(&b, ccw, 4));
    ASSERT_EQ(a.count, 2);
    ASSERT_EQ(b.count, 2);
    auto key = [](const surf_edge& e) { return std::vector<float>{e.x0, e.y0, e.x1, e.y1}; };
    std::vector<std::vector<float>> ea = {key(a.edges[0]), key(a.edges[1])}, eb = {key(b.edges[0]), key(b.edges[1])};
    std::sort(ea.begin(), ea.end());
    std::sort(eb.begin(), eb.end());
    EXPECT_EQ(ea, eb);
    surf_edges_free(&a);
    surf_edges_free(&b);
}

// Edge lists reaching the float limits: rows wholly outside the image are not
// visited, and edges whose slope overflows take no part; the rest draws as usual.
TEST_F(SurfDraw, EdgesAtTheFloatLimitsDrawOnlyTheirFinitePart) {
    constexpr float big = 3e38f;
    struct limit_case {
        const char* name;
        std::vector<surf_edge> edges;
        bool with_square;
    };
    const std::vector<limit_case> cases = {
        {"far below", {{0, big, 5, 3.2e38f}, {5, 3.2e38f, 0, big}}, false},
        {"far above", {{0, -3.2e38f, 5, -big}, {5, -big, 0, -3.2e38f}}, false},
        {"overflowing slopes", {{-big, 2.125f, big, 6}, {big, 6, -big, 2.125f}}, true},
    };
    surf_image* want = make(16, 16, SURF_FMT_A8);
    poly(want, rect_points(10, 10, 11, 11), solid(0xFFFF));
    surf_image* blank = make(16, 16, SURF_FMT_A8);
    for (const limit_case& c : cases) {
        surf_image* img = make(16, 16, SURF_FMT_A8);
        surf_edge_list list{};
        for (const surf_edge& e : c.edges) ASSERT_TRUE(surf_edges_add(&list, e.x0, e.y0, e.x1, e.y1));
        if (c.with_square) {
            const float square[] = {10, 10, 11, 10, 11, 11, 10, 11};
            ASSERT_TRUE(surf_edges_add_polygon(&list, square, 4));
        }
        surf_poly_fill(img, &list, solid(0xFFFF));
        surf_edges_free(&list);
        EXPECT_EQ(bytes(img), bytes(c.with_square ? want : blank)) << c.name;
    }
}

TEST_F(SurfDraw, CrossingOrderIsTotal) {
    const surf_crossing up{3, -1}, down{3, 1}, left{2, 1};
    EXPECT_TRUE(surf_crossing_compare(left, up));
    EXPECT_TRUE(surf_crossing_compare(up, down));
    EXPECT_FALSE(surf_crossing_compare(down, up));
    EXPECT_FALSE(surf_crossing_compare(up, up));
}

}  // namespace
