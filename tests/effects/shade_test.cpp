/*
 * Feeds the effect code NaN, infinities and huge numbers as well as ordinary values, and checks
 * return values, exact pixels and, for the generators, bytes lying outside the pixels. Test images
 * come from odd_image, whose contents depend on the seed and size, so two images built alike start
 * equal and can be sent down two routes and compared. The blur has a capacity that outlasts a
 * call, so the test that measures it releases it first and again at the end.
 */
#include "shade_common.h"
#include "shade_filter.h"
#include "shade_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

const float nan_f = std::numeric_limits<float>::quiet_NaN();

// An image of exactly h rows of `stride` bytes at an odd address.
struct odd_image {
    std::vector<uint8_t> bytes;
    // Points into bytes, so a copied odd_image would still view the buffer of the one it was
    // copied from.
    shade_view view;
    // The random fill also covers the leading byte and the row padding, so a test can record those
    // bytes and look for changes. With an odd stride the rows alternate between odd and even
    // addresses.
    odd_image(int w, int h, size_t stride, uint32_t seed = 1) : bytes(stride * h + 1) {
        std::mt19937 rng(seed);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        view = {bytes.data() + 1, w, h, stride};
    }
    // Goes through fx_load because the pixel address may be odd, where a plain uint16_t read would
    // be misaligned.
    uint16_t at(int x, int y) const { return fx_load(view.row(y) + 2 * x); }
};

}  // namespace

TEST(EffectsShade, TableSineLanesMatchAndStayInTheTable) {
    shade_sin_init();
    // Values just below a whole turn make 256 f round to 256.
    std::vector<float> xs = {0.0f, 0.25f, -1e-9f,   -1e-30f,   0.99999997f, -0.5f,    1e7f,  -8388609.0f,
                             3e9f, 1e38f, INFINITY, -INFINITY, nan_f,       123.456f, -77.7f};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1e4f, 1e4f);
    for (int i = 0; i < 4000; ++i) xs.push_back(d(rng));
    while (xs.size() % 4) xs.push_back(0.5f);
    // The 15 fixed values and 4000 random ones make 4015, so one 0.5 pads the list to 4016 and the
    // four-lane read stays within it.
    for (size_t i = 0; i < xs.size(); i += 4) {
        const fx_f4 v = shade_sin(fx_f4{xs[i], xs[i + 1], xs[i + 2], xs[i + 3]});
        for (int k = 0; k < 4; ++k) {
            const float one = shade_sin(xs[i + k]), lane = v[k];
            // Comparing bytes lets a NaN match an identical NaN, which a float comparison would
            // reject, and tells 0.0 from -0.0.
            ASSERT_EQ(std::memcmp(&one, &lane, 4), 0) << xs[i + k];
            // For infinite and NaN inputs the two versions need only agree; the bound of one
            // applies to finite inputs.
            if (std::isfinite(xs[i + k])) {
                ASSERT_LE(std::fabs(one), 1.0f) << xs[i + k];
            }
        }
    }
    EXPECT_NEAR(shade_sin(-1e-9f), 0.0f, 1e-6f);
    // The argument counts whole turns, so a quarter turn gives the peak.
    EXPECT_NEAR(shade_sin(0.25f), 1.0f, 1e-6f);
}

TEST(EffectsShade, GeneratorsWithExtremeParametersStayInsideTheImage) {
    const float values[] = {nan_f, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, 0.5f, 1e9f};
    for (int gen = SHADE_STATIC; gen <= SHADE_SDF; ++gen)
        for (float v : values) {
            const float all[4] = {v, v, v, v};
            // Puts the extreme value in the second parameter alone, so that it is also tried
            // beside ordinary ones.
            const float octaves[4] = {0.5f, v, 0.5f, 0.5f};
            for (const float* p : {all, octaves})
                for (float t : {v, 1.0f}) {
                    odd_image img(7, 5, 17);
                    const uint8_t guard = img.bytes[0];
                    // Seven pixels take 14 of the 17 bytes in a row, so byte 15 is padding that a
                    // generator must leave alone.
                    const uint8_t pad = img.view.row(2)[15];
                    ASSERT_TRUE(shade_render(img.view, gen, t, p, 0xFFFF));
                    EXPECT_EQ(img.bytes[0], guard);
                    EXPECT_EQ(img.view.row(2)[15], pad);
                }
        }
    odd_image img(4, 4, 8);
    const float p[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // Values just past either end of the generator range are refused with false.
    EXPECT_FALSE(shade_render(img.view, 6, 0, p, 0));
    EXPECT_FALSE(shade_render(img.view, -1, 0, p, 0));
}

TEST(EffectsShade, StaticSeedWrapsWithTime) {
    // t x 65536 beyond 32 bits wraps: t = 65537 seeds like t = 1.
    const float p[4] = {0.0f, 0.0f, 0.5f, 0.5f};
    odd_image a(16, 2, 32), b(16, 2, 32);
    shade_render(a.view, SHADE_STATIC, 1.0f, p, 0xFFFF);
    // 65537 x 65536 is 2^32 + 65536, which leaves 65536 in 32 bits, the same as 1 x 65536.
    shade_render(b.view, SHADE_STATIC, 65537.0f, p, 0xFFFF);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(a.at(x, 0), b.at(x, 0));
}

TEST(EffectsShade, FiltersWithExtremeParametersStayInsideTheImage) {
    const float values[] = {nan_f, INFINITY, -INFINITY, 1e30f, -1e30f, -3.0f, 0.0f, 1.0f, 40.0f};
    // A side of one pixel leaves a filter no neighbour inside the image along that axis.
    const int sizes[][2] = {{1, 1}, {2, 2}, {9, 1}, {1, 9}, {6, 5}};
    for (int kind = SHADE_BLUR; kind <= SHADE_SOBEL; ++kind)
        for (float v : values)
            for (const auto& s : sizes) {
                // The strides differ by two bytes, so stepping through one image with the other's
                // stride would reach the wrong bytes.
                odd_image dst(s[0], s[1], 2 * s[0] + 1, 1), src(s[0], s[1], 2 * s[0] + 3, 2);
                ASSERT_TRUE(shade_filter(dst.view, src.view, kind, v, v, v));
                ASSERT_TRUE(shade_filter(dst.view, dst.view, kind, v, 0.5f, v));  // in place
                ASSERT_TRUE(shade_filter(dst.view, src.view, kind, 0.5f, v, 0.5f));
            }
    odd_image a(3, 3, 6), b(3, 3, 6);
    EXPECT_FALSE(shade_filter(a.view, b.view, 6, 0, 0, 0));
    EXPECT_FALSE(shade_filter(a.view, b.view, -1, 0, 0, 0));
}

TEST(EffectsShade, CrtChannelsNeverSpill) {
    // Factors far above one saturate each channel instead of carrying into the next.
    odd_image src(8, 4, 16), dst(8, 4, 16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) fx_store(src.view.row(y) + 2 * x, x & 1 ? 0x001F : 0x0400);
    // Scanline factor 1 - p1 far above one on odd rows, no vignette.
    shade_filter(dst.view, src.view, SHADE_CRT, -1e6f, 0.0f, 0.0f);
    // On odd rows the factor is 1 + 1e6: green 32 saturates at 63, giving 0x07E0, and blue,
    // already 31, stays 0x001F. Even rows keep their source value.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dst.at(x, y), x & 1 ? 0x001F : y & 1 ? 0x07E0 : 0x0400) << x << "," << y;
}

TEST(EffectsShade, BlurRingGrowsToTheWidestImage) {
    // Capacity may remain from an earlier test in the same process, so zero can be expected only
    // after a release.
    shade_blur_release();
    EXPECT_EQ(shade_blur_capacity(), 0);
    odd_image wide(300, 6, 600), narrow(10, 40, 21);
    shade_blur_pass(wide.view);
    EXPECT_EQ(shade_blur_capacity(), 300);
    shade_blur_pass(narrow.view);
    // The narrower image needs less, yet the capacity stays at 300 instead of shrinking.
    EXPECT_EQ(shade_blur_capacity(), 300);
    // A flat image stays flat through any number of passes, edges included.
    odd_image flat(5, 7, 10);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x) fx_store(flat.view.row(y) + 2 * x, 0xA5A5);
    for (int i = 0; i < 3; ++i) shade_blur_pass(flat.view);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(flat.at(x, y), 0xA5A5);
    shade_blur_release();
}

TEST(EffectsShade, BlurPassesAreCapped) {
    // A huge pass count runs the capped number of passes and returns.
    odd_image a(12, 12, 24, 9), b(12, 12, 24, 9);
    shade_filter(a.view, a.view, SHADE_BLUR, 1e30f, 0, 0);
    // The reference starts from the same seed and runs exactly the capped number of single passes.
    for (int i = 0; i < shade_max_blur_passes; ++i) shade_blur_pass(b.view);
    EXPECT_EQ(std::memcmp(a.view.pixels, b.view.pixels, 12 * 24), 0);
}
