// Fixed-point functions, the soft clip and the band-limited table choice.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "yva.h"

namespace {

// One call and its exact expected result. Numbers are Q23, so 0x800000 is 1.0; for sine and cosine
// the input is a phase with 0x800000 as one whole cycle, which makes 0x200000 a quarter.
struct FnCase {
    const char* name;
    int32_t (*fn)(int32_t);
    int32_t in, out;
};

TEST(SynthFixedPoint, EdgeValues) {
    // Out-of-range results are pinned too: 2^9 in Q23 would need 2^32 and is held at INT32_MAX.
    // The logarithm raises its input to at least 8, and 8 / 2^23 is 2^-20, hence -20 for an input
    // of 0.
    const FnCase cases[] = {
        {"exp2(0)", yva_exp2, 0, 0x800000},
        {"exp2(-1)", yva_exp2, -0x800000, 0x400000},
        {"exp2(1)", yva_exp2, 0x800000, 0x1000000},
        {"exp2(-31) underflows to 0", yva_exp2, -31 * 0x800000, 0},
        {"exp2(-200) underflows to 0", yva_exp2, -200 * 0x800000, 0},
        {"exp2(9) saturates", yva_exp2, 9 * 0x800000, INT32_MAX},
        {"exp2(200) saturates", yva_exp2, 200 * 0x800000 / 2 * 2, INT32_MAX},
        {"log2(1)", yva_log2, 0x800000, 0},
        {"log2(1/2)", yva_log2, 0x400000, -0x800000},
        {"log2(4)", yva_log2, 0x2000000, 2 * 0x800000},
        {"log2 below 8 counts as 8", yva_log2, 0, -20 * 0x800000},
        {"sin(0)", yva_sin, 0, 0},
        {"sin(quarter)", yva_sin, 0x200000, 0x800000},
        {"sin(half)", yva_sin, 0x400000, 0},
        {"sin(three quarters)", yva_sin, 0x600000, -0x800000},
        {"cos(0)", yva_cos, 0, 0x800000},
        {"cos(half)", yva_cos, 0x400000, -0x800000},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.name;
}

TEST(SynthFixedPoint, InterpStopsAtTheLastEntry) {
    // An entry spans 0x8000 of input, so 0x800000 lands on index 256, the last one; reading its
    // right-hand neighbour would leave the table. The factor 256 brings the entry to the scale of
    // the result.
    EXPECT_EQ(yva_interp(0x800000, yva_sine_table), yva_sine_table[256] * 256);
    EXPECT_EQ(yva_interp(0x7FFFFFFF, yva_exp2_table), yva_exp2_table[256] * 256);
}

TEST(SynthFixedPoint, AccuracyAgainstTheMathLibrary) {
    double worst_exp = 0, worst_log = 0, worst_sin = 0;
    for (int i = -4 * 1024; i <= 4 * 1024; i++) {
        double x = i / 1024.0;
        // The exponential is judged by relative error, since its results run from 1/16 to 16; the
        // logarithm below by absolute error.
        double e = yva_exp2((int32_t)std::lround(x * 8388608.0)) / 8388608.0;
        worst_exp = std::max(worst_exp, std::fabs(e / std::exp2(x) - 1));
        double v = std::exp2(x);
        double l = yva_log2((int32_t)std::lround(v * 8388608.0)) / 8388608.0;
        worst_log = std::max(worst_log, std::fabs(l - std::log2(v)));
    }
    // 997 is odd, so the phases fall at varying distances between table entries.
    for (int p = 0; p < 0x800000; p += 997) {
        double s = yva_sin(p) / 8388608.0;
        worst_sin = std::max(worst_sin, std::fabs(s - std::sin(2 * M_PI * p / 8388608.0)));
    }
    EXPECT_LT(worst_exp, 4e-5);
    EXPECT_LT(worst_log, 6e-5);
    EXPECT_LT(worst_sin, 4e-5);
}

TEST(SynthSoftClip, Edges) {
    // Sums carry 8 fractional bits, so 100 << 8 gives 100. Values pass unchanged up to 29491, then
    // follow the curve to 32767 at 34405. The negative side mirrors this, so INT32_MIN ends at
    // -32767, not -32768.
    struct {
        int32_t sum;
        int16_t out;
    } cases[] = {
        {0, 0},
        {100 << 8, 100},
        {29490 << 8, 29490},
        {29491 << 8, 29491},
        {34404 << 8, 32766},
        {34405 << 8, 32767},
        {INT32_MAX, 32767},
        {-(29490 << 8), -29490},
        {-(34405 << 8), -32767},
        {INT32_MIN, -32767},
    };
    for (const auto& c : cases) EXPECT_EQ(yva_soft_clip(c.sum), c.out) << c.sum;
    // The curve rises monotonically with slope 1 at its start and flattens at its end.
    for (int d = 1; d < YVA_SOFT_CLIP_LEN; d++) EXPECT_GE(yva_soft_clip_table[d], yva_soft_clip_table[d - 1]);
    EXPECT_EQ(yva_soft_clip_table[0], 29491);
    EXPECT_EQ(yva_soft_clip_table[100] - yva_soft_clip_table[0], 99);
    EXPECT_EQ(yva_soft_clip_table[YVA_SOFT_CLIP_LEN - 1], yva_soft_clip_table[YVA_SOFT_CLIP_LEN - 2]);
}

TEST(SynthWaveTables, ChoiceByFrequency) {
    struct {
        const yva_wave_table* set;
        float hz;
        int length, harmonics;
    } cases[] = {
        {yva_saw_tables, 440, 512, 44},  {yva_saw_tables, 20, 2048, 255},     {yva_saw_tables, 19845, 8, 1},
        {yva_saw_tables, 21000, 8, 1},   {yva_triangle_tables, 440, 512, 44}, {yva_triangle_tables, 30000, 8, 1},
        {yva_sine_tables, 5000, 256, 1},
    };
    for (const auto& c : cases) {
        // The second argument is the period in samples: 440 Hz gives about 100.2 and picks 44
        // harmonics, the highest at 19360 Hz, below half the sample rate. Even 30000 Hz still gets
        // the 8-entry table.
        const yva_wave_table* t = yva_wave_table_find(c.set, 44100.0f / c.hz);
        EXPECT_EQ(t->length, c.length) << c.hz;
        EXPECT_EQ(t->harmonics, c.harmonics) << c.hz;
    }
}

TEST(SynthWaveTables, TablesEndWithTheirGuardAndTerminator) {
    for (const yva_wave_table* set : {yva_saw_tables, yva_sine_tables, yva_triangle_tables}) {
        for (const yva_wave_table* t = set; t->length; t++) {
            EXPECT_EQ(1 << t->log2_length, t->length);
            EXPECT_EQ(t->table[t->length], 0);
            EXPECT_GT(t->peak, 0.0f);
        }
    }
}

// Linear and cubic renders of the coarsest saw table (8 entries of one sine cycle): the
// cubic render follows the curve far more closely than the linear one.
TEST(SynthWaveTables, CubicInterpolationFollowsTheCurve) {
    const yva_wave_table* t = &yva_saw_tables[14];
    ASSERT_EQ(t->length, 8);
    // A cycle is 2^31, so entries lie 2^28 apart and a step of 1210717 needs about 222 samples to
    // cross one gap. The 64 samples run from about 0.07 to 0.36 of the first gap, where the two
    // interpolations differ.
    const uint32_t step = 0x7FFFFFFF / 256 / 7 + 12345;  // between entries
    int32_t lin[64] = {}, cub[64] = {}, peak;
    yva_render_table_linear(lin, 0x1234567, step, YVA_ONE, YVA_ONE, t, &peak);
    yva_render_table_cubic(cub, 0x1234567, step, YVA_ONE, YVA_ONE, t, &peak);
    double err_lin = 0, err_cub = 0;
    for (int i = 0; i < 64; i++) {
        double ph = ((0x1234567u + (uint64_t)step * i) & 0x7FFFFFFF) / 2147483648.0;
        double want = -std::sin(2 * M_PI * ph);
        err_lin = std::max(err_lin, std::fabs(lin[i] / 8388608.0 - want));
        err_cub = std::max(err_cub, std::fabs(cub[i] / 8388608.0 - want));
    }
    EXPECT_LT(err_cub, 0.012);
    EXPECT_LT(err_cub, err_lin / 4);
}

}  // namespace
