// Geometry clipped to the image before scanning: the coverage inside the
// image is that of the unclipped edges, and far or absurd geometry leaves
// only the few edges that matter.
#include <random>

#include "test_draw_fixture.h"

namespace {

// The unclipped drawing: the same edges, filled as they were built.
void reference_poly(surf_image* img, const std::vector<float>& pts, const surf_paint& paint) {
    surf_edge_list list{};
    ASSERT_TRUE(surf_edges_add_polygon(&list, pts.data(), int(pts.size() / 2)));
    surf_poly_fill(img, &list, paint);
    surf_edges_free(&list);
}

void reference_stroke(surf_image* img, const std::vector<float>& pts, float width, const surf_paint& paint) {
    surf_edge_list list{};
    ASSERT_TRUE(surf_edges_add_stroke(&list, pts.data(), int(pts.size() / 2), width / 2));
    surf_poly_fill(img, &list, paint);
    surf_edges_free(&list);
}

std::vector<int32_t> fixed(const std::vector<float>& pts) {
    std::vector<int32_t> out;
    for (float v : pts) out.push_back(int32_t(std::lround(double(v) * 65536)));
    return out;
}

// Fixed-point coordinates rounded back to the floats the drawing sees.
std::vector<float> as_drawn(const std::vector<float>& pts) {
    std::vector<float> out;
    for (int32_t v : fixed(pts)) out.push_back(float(v) / 65536);
    return out;
}

class SurfDrawClip : public SurfDrawTest {
protected:
    // Pixels may differ by the rounding of a cut point; anything more is a fault.
    static void expect_same_coverage(const surf_image* got, const surf_image* want, const char* what, int round) {
        int off = 0;
        for (int y = 0; y < got->h; ++y)
            for (int x = 0; x < got->w; ++x) {
                const int d = std::abs(int(a8(got, x, y)) - int(a8(want, x, y)));
                ASSERT_LE(d, 2) << what << " round " << round << " at " << x << "," << y;
                off += d != 0;
            }
        EXPECT_LE(off, got->w * got->h / 50) << what << " round " << round;
    }
};

TEST_F(SurfDrawClip, FarGeometryCoversWhatTheUnclippedEdgesCover) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> far(-80, 100), near(-6, 30), width(0.5f, 40);
    const surf_paint paint = solid(0xFFFF, 255);
    for (int round = 0; round < 300; ++round) {
        std::vector<float> pts;
        const int n = 3 + int(rng() % 12);
        for (int i = 0; i < n; ++i) {
            auto& d = rng() % 3 ? far : near;
            pts.push_back(d(rng));
            pts.push_back(d(rng));
        }
        pts = as_drawn(pts);
        const std::vector<int32_t> fx_pts = fixed(pts);
        surf_image* got = make(24, 16, SURF_FMT_A8);
        surf_image* want = make(24, 16, SURF_FMT_A8);
        if (round % 2) {
            surf_image_poly(got, fx_pts.data(), n, paint);
            reference_poly(want, pts, paint);
            expect_same_coverage(got, want, "polygon", round);
        } else {
            const float w = float(fx(width(rng))) / 65536;
            surf_image_lines(got, fx_pts.data(), n, fx(w), paint);
            reference_stroke(want, pts, w, paint);
            expect_same_coverage(got, want, "stroke", round);
        }
    }
}

TEST_F(SurfDrawClip, SidesBecomeSummedBands) {
    // A rectangle around the whole image, wound twice, and a triangle inside.
    surf_edge_list list{};
    const float big[8] = {-500, -500, 900, -500, 900, 700, -500, 700};
    const float tri[6] = {4, 2, 12, 2, 8, 9};
    ASSERT_TRUE(surf_edges_add_polygon(&list, big, 4));
    ASSERT_TRUE(surf_edges_add_polygon(&list, big, 4));
    ASSERT_TRUE(surf_edges_add_polygon(&list, tri, 3));
    ASSERT_TRUE(surf_edges_clip(&list, 16, 10));
    // The triangle's two slanted edges and, on each side, one band of
    // winding 2 as two vertical edges.
    ASSERT_EQ(list.count, 2 + 2 + 2);
    for (int i = 0; i < list.count; ++i) {
        const surf_edge& e = list.edges[i];
        EXPECT_GE(std::min(e.x0, e.x1), 0.0f);
        EXPECT_LE(std::max(e.x0, e.x1), 16.0f);
        EXPECT_GE(std::min(e.y0, e.y1), 0.0f);
        EXPECT_LE(std::max(e.y0, e.y1), 10.0f);
    }
    surf_edges_free(&list);

    // Pieces above and below the image, and a shape that winds out and back,
    // leave nothing.
    const float above[6] = {0, -50, 10, -40, 5, -1};
    const float away[8] = {-90, 0, -50, 0, -50, 10, -90, 10};  // left of the image: a band of winding 0
    surf_edge_list none{};
    ASSERT_TRUE(surf_edges_add_polygon(&none, above, 3));
    ASSERT_TRUE(surf_edges_add_polygon(&none, away, 4));
    ASSERT_TRUE(surf_edges_clip(&none, 16, 10));
    EXPECT_EQ(none.count, 0);
    surf_edges_free(&none);
}

TEST_F(SurfDrawClip, AbsurdWidthsAndFarPointListsCostOnlyWhatTheyCover) {
    // The sizes that once took seconds to minutes; a fault shows as a test
    // that does not end.
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> x(-1000, 1000), y(-1000, 33767);
    std::vector<float> pts;
    for (int i = 0; i < 4096; ++i) pts.push_back(x(rng)), pts.push_back(y(rng));
    const std::vector<int32_t> fx_pts = fixed(pts);
    surf_image* tall = make(1, 32767, SURF_FMT_A8);
    surf_image_lines(tall, fx_pts.data(), 4096, INT32_MAX, solid(0xFFFF));  // the widest width
    for (int r = 0; r < 32767; ++r) ASSERT_EQ(a8(tall, 0, r), 255) << r;
    surf_image* poly_img = make(1, 32767, SURF_FMT_A8);
    surf_image_poly(poly_img, fx_pts.data(), 4096, solid(0xFFFF));

    // The same far polygon on a short image against the unclipped edges.
    std::vector<float> short_pts = pts;
    for (size_t i = 1; i < short_pts.size(); i += 2) short_pts[i] /= 100;
    short_pts = as_drawn(short_pts);
    const std::vector<int32_t> fx_short = fixed(short_pts);
    surf_image* got = make(3, 300, SURF_FMT_A8);
    surf_image* want = make(3, 300, SURF_FMT_A8);
    surf_image_poly(got, fx_short.data(), 4096, solid(0xFFFF));
    reference_poly(want, short_pts, solid(0xFFFF));
    expect_same_coverage(got, want, "far polygon", 0);

    // A wide stroke that passes beside the image still covers it.
    surf_image* small = make(8, 8, SURF_FMT_A8);
    const std::vector<int32_t> beside = fixed({-15000, -100, -15000, 100});
    surf_image_lines(small, beside.data(), 2, INT32_MAX, solid(0xFFFF));
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) ASSERT_EQ(a8(small, c, r), 255);
}

}  // namespace
