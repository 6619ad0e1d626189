/*
 * Checks the fire effect's noise functions, renderer and benchmark. The four-lane noise must match
 * the one-lane version bit for bit, and noise and gradient values must stay within their ranges.
 * Rendering goes into an unaligned, padded buffer whose filler bytes reveal stray writes, and the
 * benchmark runs on a fake clock so its results are exact.
 */
#include "fire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// A buffer of exactly h rows of `stride` bytes starting at an odd address, so
// that any access outside the rows or any aligned-access assumption shows.
struct odd_buffer {
    std::vector<uint8_t> bytes;
    int w, h;
    size_t stride;
    odd_buffer(int w_, int h_, size_t stride_) : bytes(stride_ * h_ + 1, 0x5A), w(w_), h(h_), stride(stride_) {}
    uint8_t* pixels() { return bytes.data() + 1; }
    uint16_t at(int x, int y) {
        uint16_t v;
        // Copied bytewise because pixels() starts at an odd address, where reading through a
        // uint16_t pointer would be misaligned.
        std::memcpy(&v, pixels() + y * stride + 2 * x, 2);
        return v;
    }
};

}  // namespace

TEST(EffectsFire, FourLanesMatchOneLane) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> wide(-131072.0f, 131072.0f), narrow(-4.0f, 4.0f);
    for (int n = 0; n < 4000; ++n) {
        float x[4], y[4], out[4];
        for (int k = 0; k < 4; ++k) {
            // The two low bits of n pair the ranges in all four ways: n = 1 gives a wide x with a
            // narrow y, n = 2 the reverse.
            x[k] = n & 1 ? wide(rng) : narrow(rng);
            y[k] = n & 2 ? wide(rng) : narrow(rng);
        }
        fire_fbm4(x, y, out);
        for (int k = 0; k < 4; ++k) {
            const float one = fire_fbm(x[k], y[k]);
            // Comparing bytes is stricter than ==, since it also tells 0.0 from -0.0.
            ASSERT_EQ(std::memcmp(&one, &out[k], sizeof one), 0) << x[k] << ", " << y[k];
        }
    }
}

TEST(EffectsFire, NoiseStaysInRange) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    for (int n = 0; n < 20000; ++n) {
        const float s = fire_simplex(d(rng), d(rng));
        ASSERT_LE(std::fabs(s), 1.0f);
    }
    const fire_gradient g = fire_hash(0xFFFFFFFFu, 12345u);
    EXPECT_GE(g.gx, -1.0f);
    EXPECT_LT(g.gx, 1.0f);
    EXPECT_GE(g.gy, -1.0f);
    EXPECT_LT(g.gy, 1.0f);
}

TEST(EffectsFire, ExtremeTimesStayInsideTheImage) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float times[] = {nan, INFINITY, -INFINITY, 1e30f, -1e30f, 3e9f, 59999.0f, 60001.0f, -1e7f};
    for (float t : times)
        for (bool warp : {true, false}) {
            // 13 pixels of 2 bytes fill 26 of the 29 bytes in a row, so byte 26 is the first
            // padding byte.
            odd_buffer b(13, 5, 29);
            fire_render(b.pixels(), b.w, b.h, b.stride, t, warp);
            EXPECT_EQ(b.bytes[0], 0x5A);
            for (int y = 0; y < b.h; ++y) EXPECT_EQ(b.pixels()[y * b.stride + 26], 0x5A) << "padding of row " << y;
            if (!std::isfinite(t)) {
                for (int y = 0; y < b.h; ++y)
                    for (int x = 0; x < b.w; ++x) ASSERT_EQ(b.at(x, y), 0) << t;
            }
        }
}

namespace {

uint64_t fake_now;
// Each reading is 1000 later than the one before, so two successive readings always measure 1000
// us.
uint64_t fake_clock() {
    const uint64_t now = fake_now;
    fake_now += 1000;
    return now;
}

}  // namespace

TEST(EffectsFire, BenchReportsNanosecondsPerOperation) {
    // Every timed loop sees 1000 us pass, across a wrap of the 32-bit clock.
    fake_now = 0xFFFFFFFFull - 2500;
    double ns[7];
    fire_bench(1000, fake_clock, ns);
    const double single = 1000.0, quad = 250.0;  // 1000 us x 1000 / n, / 4n for the four-chain loops
    const double want[7] = {single, quad, single, quad, single, single, quad};
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(ns[i], want[i]) << i;
    EXPECT_TRUE(std::isfinite(fire_sink_float));
}
