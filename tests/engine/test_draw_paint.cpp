// Vector drawing paints: solid colours and linear gradients blended into each
// pixel format, and the hit-mask drop before drawing.
#include "blend.h"
#include "test_draw_fixture.h"

namespace {

using SurfDrawPaint = SurfDrawTest;

// Draws shapes with solid and gradient paints into small images and compares the stored pixels
// with values worked out by hand, with a formula, or with a second drawing. The blending tests run
// over RGB565, ARGB8888 and A8, choosing the pixel reader by the image's format. Gradients are
// sampled at pixel centres, which fixes where the end colours begin to hold. The last test
// alternates drawing with reading the hit mask, because a mask cached before a draw must not
// survive it.
TEST_F(SurfDrawPaint, UnitSquareIsOpaqueInEveryFormat) {
    struct {
        int format;
        uint32_t pixel;
    } cases[] = {
        {SURF_FMT_RGB565, 0xFFFF},
        {SURF_FMT_ARGB8888, 0xFFFFFFFF},
        {SURF_FMT_A8, 0xFF},
    };
    for (auto c : cases) {
        surf_image* img = make(20, 20, c.format);
        poly(img, rect_points(10, 10, 11, 11), solid(0xFFFF));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const uint32_t got = c.format == SURF_FMT_RGB565     ? px16(img, x, y)
                                     : c.format == SURF_FMT_ARGB8888 ? px32(img, x, y)
                                                                     : a8(img, x, y);
                ASSERT_EQ(got, x == 10 && y == 10 ? c.pixel : 0u) << "format " << c.format << " " << x << "," << y;
            }
    }
}

// Half coverage (128) of a paint onto a destination pixel, for each format;
// the same result comes from full coverage of a paint with alpha 128.
TEST_F(SurfDrawPaint, PartialCoverageBlendsByFormat) {
    // White over black at 128 gives 128 per channel, cut to 5, 6 and 5 bits: 16, 32, 16, which is
    // 0x8410. In A8 the colour plays no part and coverage accumulates: 128 + 127 * 100 / 255 = 128
    // + 49 = 177.
    struct {
        int format;
        uint16_t colour;
        uint32_t before, after;
    } cases[] = {
        // The shared RGB565 channel blend, paint colours widened to 255.
        {SURF_FMT_RGB565, 0xFFFF, 0x0000, 0x8410},
        {SURF_FMT_RGB565, 0xF800, 0x001F, uint32_t(surf_blend565(0x001F, 255, 0, 0, 128))},
        {SURF_FMT_RGB565, 0x07E0, 0xFFFF, 0x7FEF},
        // Straight-alpha over: a transparent pixel takes the colour at alpha a.
        {SURF_FMT_ARGB8888, 0xFFFF, 0x00000000, 0x80FFFFFF},
        {SURF_FMT_ARGB8888, 0xF800, 0x00123456, 0x80FF0000},
        {SURF_FMT_ARGB8888, 0xFFFF, 0xFF000000, 0xFF808080},
        {SURF_FMT_A8, 0xFFFF, 0, 128},
        {SURF_FMT_A8, 0x0000, 100, 128 + 127 * 100 / 255},
    };
    for (auto c : cases) {
        for (bool by_alpha : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "format " << c.format << " colour " << c.colour << " alpha " << by_alpha);
            surf_image* img = make(20, 20, c.format);
            // Both columns get the same start value, as each of the two drawings below touches
            // pixels 10 and 11.
            for (int x : {10, 11}) {
                if (c.format == SURF_FMT_RGB565)
                    px16(img, x, 10) = uint16_t(c.before);
                else if (c.format == SURF_FMT_ARGB8888)
                    px32(img, x, 10) = c.before;
                else
                    static_cast<uint8_t*>(img->pixels)[10 * img->stride + x] = uint8_t(c.before);
            }
            // With alpha, the rectangle covers both pixels whole. Without it, the rectangle from
            // 10.5 to 11.5 covers the right half of pixel 10 and the left half of pixel 11, so
            // both edges are tested.
            if (by_alpha)
                poly(img, rect_points(10, 10, 12, 11), solid(c.colour, 128));
            else
                poly(img, rect_points(10.5, 10, 11.5, 11), solid(c.colour));
            for (int x : {10, 11}) {
                const uint32_t got = c.format == SURF_FMT_RGB565     ? px16(img, x, 10)
                                     : c.format == SURF_FMT_ARGB8888 ? px32(img, x, 10)
                                                                     : a8(img, x, 10);
                EXPECT_EQ(got, c.after) << "x " << x;
            }
        }
    }
}

TEST_F(SurfDrawPaint, LinearGradientRunsBetweenItsPointsAndHoldsBeyond) {
    surf_image* img = make(100, 4, SURF_FMT_ARGB8888);
    // Black to white from x = 10 to x = 90, the alpha from 255 down to 55.
    poly(img, rect_points(0, 0, 100, 4), gradient(10, 2, 0x0000, 255, 90, 2, 0xFFFF, 55));
    for (int y = 0; y < 4; ++y) {
        // Restarts on each row, since the ramp runs along x only.
        uint32_t prev = 0;
        for (int x = 0; x < 100; ++x) {
            const uint32_t p = px32(img, x, y);
            const uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255, a = p >> 24;
            ASSERT_TRUE(r == g && g == b) << x;
            ASSERT_GE(r, prev) << x;
            prev = r;
            // Pixel 9 has its centre at 9.5, still before the start point, so it keeps the first
            // colour unmixed. Pixel 90, at 90.5, is past the end and holds alpha 55, or 0x37.
            if (x < 10) {
                ASSERT_EQ(p, 0xFF000000u) << x;
            }
            if (x >= 90) {
                ASSERT_EQ(p, 0x37FFFFFFu) << x;
            }
            // Pixel centres: t = (x + 0.5 - 10) / 80, channels truncated.
            const double t = std::clamp((x + 0.5 - 10) / 80, 0.0, 1.0);
            // The tolerance of 1 absorbs truncation: pixel 10 has t = 0.5 / 80, so red is 1.59
            // before it is cut to a whole number.
            ASSERT_NEAR(double(r), 255 * t, 1.0) << x;
            ASSERT_NEAR(double(a), 255 - 200 * t, 1.0) << x;
        }
    }
}

TEST_F(SurfDrawPaint, GradientDirectionIsPerpendicularToItsIsolines) {
    // Along the diagonal: pixels with the same x + y take the same value.
    surf_image* img = make(32, 32, SURF_FMT_A8);
    // Only alpha varies, and A8 stores it directly. At a pixel centre t = (x + y + 1) / 64, so the
    // corners come to about 4 and 251, within the bounds checked below.
    poly(img, rect_points(0, 0, 32, 32), gradient(0, 0, 0xFFFF, 0, 32, 32, 0xFFFF, 255));
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Both comparisons read column x + 1, which the last column lacks.
            if (x + 1 == 32) continue;
            if (y > 0) {
                ASSERT_NEAR(a8(img, x, y), a8(img, x + 1, y - 1), 1) << x << "," << y;
            }
            ASSERT_LE(a8(img, x, y), a8(img, x + 1, y)) << x << "," << y;
        }
    EXPECT_LT(a8(img, 0, 0), 8);
    EXPECT_GT(a8(img, 31, 31), 247);
    // Red to blue in RGB565 reaches both ends exactly.
    surf_image* rgb = make(40, 1, SURF_FMT_RGB565);
    // The end points lie 2 pixels inside the image, so the centres of pixels 0 and 39 fall beyond
    // them and take the pure end colours.
    poly(rgb, rect_points(0, 0, 40, 1), gradient(2, 0, 0xF800, 255, 38, 0, 0x001F, 255));
    EXPECT_EQ(px16(rgb, 0, 0), 0xF800);
    EXPECT_EQ(px16(rgb, 39, 0), 0x001F);
}

TEST_F(SurfDrawPaint, GradientWithCoincidingPointsIsSolidColourZero) {
    const std::vector<double> tri = {2, 2, 30, 5, 10, 28};
    for (int format : {SURF_FMT_RGB565, SURF_FMT_ARGB8888, SURF_FMT_A8}) {
        surf_image* grad = make(32, 32, format);
        surf_image* flat = make(32, 32, format);
        // With no length between the points there is no direction to project on. The second colour
        // and its alpha of 255 differ from the first pair, so any trace of them would break the
        // byte comparison.
        poly(grad, tri, gradient(5, 5, 0xF81F, 160, 5, 5, 0x07E0, 255));
        poly(flat, tri, solid(0xF81F, 160));
        EXPECT_EQ(bytes(grad), bytes(flat)) << "format " << format;
    }
}

TEST_F(SurfDrawPaint, DrawingDropsTheCachedHitMask) {
    surf_image* img = make(32, 32, SURF_FMT_ARGB8888);
    int32_t words = 0;
    const uint32_t* mask = nullptr;
    using draw_fn = void (*)(surf_image*);
    // Each shape covers pixel (6, 6) whole, the one pixel whose mask bit is checked. The line and
    // the curve run along y = 6 with width 4, so they span y from 4 to 8.
    const draw_fn draws[] = {
        [](surf_image* i) { poly(i, rect_points(4, 4, 8, 8), solid(0xFFFF)); },
        [](surf_image* i) {
            lines(i, {4, 6, 8, 6}, 4, solid(0xFFFF));
        },
        [](surf_image* i) { surf_image_ellipse(i, fx(6), fx(6), fx(3), fx(3), 0, solid(0xFFFF)); },
        [](surf_image* i) {
            const std::vector<int32_t> c = fixed_points({4, 6, 5, 6, 7, 6, 8, 6});
            surf_image_bezier(i, c.data(), fx(4), solid(0xFFFF));
        },
    };
    for (draw_fn draw : draws) {
        // Clearing the memory directly bypasses the drawing calls, so surf_image_changed has to
        // report it before the mask is read.
        std::memset(img->pixels, 0, size_t(img->stride) * img->h);
        surf_image_changed(img);
        // This read also builds the mask for the empty image; without it the draw would have no
        // stale mask to drop.
        mask = surf_image_mask(img, &words);
        ASSERT_NE(mask, nullptr);
        // words is the row length of the mask in 32-bit words, so this picks the first word of row
        // 6 and its bit for x = 6.
        ASSERT_EQ(mask[6 * words] & (1u << 6), 0u);
        draw(img);
        mask = surf_image_mask(img, &words);
        ASSERT_NE(mask, nullptr);
        EXPECT_NE(mask[6 * words] & (1u << 6), 0u);
    }
}

}  // namespace
