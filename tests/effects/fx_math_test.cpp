/*
 * Checks the float helpers at the edges of their input: clamped truncation, floor with a lattice
 * index that wraps modulo 2^32, and narrowing from double to float. Infinities and NaN have
 * defined results here.
 */
#include "fx_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Clamping has to come first because converting an out-of-range float such as 3e9 to int is
// undefined. NaN counts as 0 and is then clamped, so the range 4 to 9 gives 4.
TEST(EffectsMath, TruncClampsBeforeConverting) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct {
        float v;
        int lo, hi, want;
    } cases[] = {
        {2.9f, 0, 31, 2},
        {-2.9f, -5, 5, -2},
        {31.0f, 0, 31, 31},
        {1e30f, 0, 31, 31},
        {-1e30f, 0, 31, 0},
        {INFINITY, -7, 7, 7},
        {-INFINITY, -7, 7, -7},
        {nan, 0, 31, 0},
        {nan, -3, 3, 0},
        {nan, 4, 9, 4},
        {3e9f, 0, 1 << 30, 1 << 30},
        {2147483520.0f, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 2147483520},
    };
    for (const auto& c : cases) EXPECT_EQ(fx_trunc(c.v, c.lo, c.hi), c.want) << c.v;
}

TEST(EffectsMath, FloorAndLatticeWrap) {
    struct {
        float v;
        float whole;
        // The floor modulo 2^32: -0.25 floors to -1, which becomes 0xFFFFFFFF. Infinity gives 0.
        uint32_t index;
    } cases[] = {
        {2.5f, 2.0f, 2u},
        {-0.25f, -1.0f, 0xFFFFFFFFu},
        {-3.0f, -3.0f, 0xFFFFFFFDu},
        {8388607.5f, 8388607.0f, 8388607u},
        {3e9f, 3e9f, 3000000000u},
        {8589935616.0f, 8589935616.0f, 1024u},          // 2^33 + 1024 wraps to 1024
        {-4294968320.0f, -4294968320.0f, 0xFFFFFC00u},  // -(2^32 + 1024)
        {1e38f, 1e38f, static_cast<uint32_t>(std::fmod(1e38, 4294967296.0))},
        {INFINITY, INFINITY, 0u},
    };
    for (const auto& c : cases) {
        const fx_cell cell = fx_cell_of(c.v);
        EXPECT_EQ(cell.whole, c.whole) << c.v;
        EXPECT_EQ(cell.index, c.index) << c.v;
        // Flooring and indexing in separate calls must agree with fx_cell_of.
        EXPECT_EQ(fx_lattice(fx_floor(c.v)), c.index) << c.v;
    }
    // NaN is kept out of the table because it never compares equal to itself.
    const fx_cell nan = fx_cell_of(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(nan.whole));
    EXPECT_EQ(nan.index, 0u);
}

TEST(EffectsMath, FloatArgumentsBeyondFloatRangeBecomeInfinite) {
    EXPECT_EQ(fx_f32(1e300), INFINITY);
    EXPECT_EQ(fx_f32(-1e300), -INFINITY);
    EXPECT_EQ(fx_f32(0.1), 0.1f);
    EXPECT_TRUE(std::isnan(fx_f32(std::nan(""))));
}
