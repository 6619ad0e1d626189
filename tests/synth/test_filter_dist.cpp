// Distortion stages (clip, fold, crush) and the three-band bus EQ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "synth_test_util.h"

namespace {

// Samples are fixed point with full scale at 2^23, so an int32_t reaches almost 256 times full
// scale. That headroom is why tests can feed values such as 3.0 or 16.0.
constexpr double kOne = 8388608.0;

// Rounds to the nearest step, so q23(0.5) is 4194304. There is no range check: v must lie from
// -256 to just below 256 to fit the result.
int32_t q23(double v) { return (int32_t)std::lround(v * kOne); }

// One sample through fresh distortion state.
double dist_of(double x, uint8_t flags, float drive, float mix, uint8_t bits = 24, uint16_t rate = 1) {
    int32_t v = q23(x);
    // Zeroed for each call, so cases cannot affect one another. A crush result from here is that
    // of a first sample, before any hold or DC decay shows.
    yva_crush_state st{};
    yva_dist_run(&v, 1, yva_dist{flags, drive, bits, rate, mix}, &st);
    return v / kOne;
}

// Inputs and expected outputs are in units of full scale, where 1.0 is 2^23.
struct TransferCase {
    uint8_t flags;
    float drive, mix;
    double in, out;
};

TEST(SynthDist, TransferValues) {
    // The clip values follow x - x^3 / 3 with the driven x limited to +-1: 0.5 gives 0.4583, while
    // 0.5 with drive 4 is limited to 1 and gives 2/3. The fold is a triangle of period 4 through
    // 0, 1, 0, -1, so 3.0 gives -1. Mix blends linearly with the dry input: half of 1.0 and half
    // of 2/3 is 0.8333.
    const TransferCase cases[] = {
        {YVA_DIST_CLIP, 1, 1, 1.0, 2.0 / 3},
        {YVA_DIST_CLIP, 1, 1, -1.0, -2.0 / 3},
        {YVA_DIST_CLIP, 1, 1, 0.5, 0.5 - 0.125 / 3},
        {YVA_DIST_CLIP, 1, 1, 3.0, 2.0 / 3},
        {YVA_DIST_CLIP, 4, 1, 0.5, 2.0 / 3},
        {YVA_DIST_CLIP, 1, 0, 0.7, 0.7},
        {YVA_DIST_CLIP, 1, 0.5, 1.0, (1 + 2.0 / 3) / 2},
        {YVA_DIST_FOLD, 1, 1, 0.0, 0.0},
        {YVA_DIST_FOLD, 1, 1, 1.0, 1.0},
        {YVA_DIST_FOLD, 1, 1, 2.0, 0.0},
        {YVA_DIST_FOLD, 1, 1, 3.0, -1.0},
        {YVA_DIST_FOLD, 1, 1, 0.5, 0.5},
        {YVA_DIST_FOLD, 2, 1, 1.0, 0.0},
        {YVA_DIST_FOLD, 1, 1, -1.5, -0.5},
        {YVA_DIST_FOLD, 1, 0, 3.0, 3.0},
        // Clip then fold, each with the drive: the fold sees the clipped 2/3.
        {YVA_DIST_CLIP | YVA_DIST_FOLD, 1, 1, 1.0, 2.0 / 3},
        {YVA_DIST_CLIP | YVA_DIST_FOLD, 3, 1, 1.0, 0.0},  // fold of 3 x 2/3 = 2.0
    };
    for (const auto& c : cases)
        EXPECT_NEAR(dist_of(c.in, c.flags, c.drive, c.mix), c.out, 2e-3)
            << "flags " << (int)c.flags << " drive " << c.drive << " mix " << c.mix << " in " << c.in;
}

TEST(SynthDist, CrushQuantisesHoldsAndBlocksDc) {
    // The first output of a fresh crusher is the quantised sample itself (the DC blocker's step).
    EXPECT_NEAR(dist_of(0.3, YVA_DIST_CRUSH, 1, 1, 2), 0.5, 1e-6);
    // Two bits give steps of 0.5 with rounding to nearest: 0.3 is 0.6 of a step and goes up to
    // 0.5, 0.2 is 0.4 of a step and goes down to 0.
    EXPECT_NEAR(dist_of(0.2, YVA_DIST_CRUSH, 1, 1, 2), 0.0, 1e-6);
    // One bit gives steps of 1.0, so -0.3 rounds to 0.
    EXPECT_NEAR(dist_of(-0.3, YVA_DIST_CRUSH, 1, 1, 1), 0.0, 1e-6);
    // The drive applies to the crusher too: 0.3 x 2 = 0.6, with steps too fine to matter at 24
    // bits.
    EXPECT_NEAR(dist_of(0.3, YVA_DIST_CRUSH, 2, 1, 24), 0.6, 1e-4);

    // Bits 24 and rate 1: only the DC blocker, a constant decays by 8376656 / 2^23 per sample.
    std::vector<int32_t> x(256, q23(0.5));
    yva_crush_state st{};
    yva_dist_run(x.data(), 256, yva_dist{YVA_DIST_CRUSH, 1, 24, 1, 1}, &st);
    EXPECT_EQ(x[0], q23(0.5));
    // The factor per sample is about 0.998575, which leaves about 0.752 of the start after 200
    // samples.
    EXPECT_NEAR(x[200] / (double)x[0], std::pow(8376656.0 / kOne, 200), 1e-3);

    // Rate 4 holds each taken sample for four samples: a ramp comes out in steps.
    for (int i = 0; i < 256; i++) x[i] = i * 1000;
    // Without this reset the DC blocker's memory of the constant would leak into the ramp.
    st = {};
    yva_dist_run(x.data(), 256, yva_dist{YVA_DIST_CRUSH, 1, 24, 4, 1}, &st);
    for (int i = 0; i < 64; i++) {
        // At multiples of four a new sample is taken and the output may step up, so only the three
        // held samples after it are compared.
        if (i % 4 == 0) continue;
        EXPECT_LE(x[i], x[i - 1]) << "between holds the blocker only decays (" << i << ")";
    }
    // Samples 0 to 3 hold the value 0, and sample 4 takes 4000.
    EXPECT_GT(x[4], x[3]);
    // 256 samples are exactly 64 holds of four, so no hold is carried into a following block.
    EXPECT_EQ(st.left, 0);  // sample 252 was the last hold

    // Mix 0 passes the dry signal whatever the crusher does.
    EXPECT_NEAR(dist_of(0.37, YVA_DIST_CRUSH, 1, 0, 1, 7), 0.37, 1e-4);
}

TEST(SynthDist, PeakIsTheLastStagesLargestOutput) {
    std::vector<int32_t> x(64);
    for (int i = 0; i < 64; i++) x[i] = q23(std::sin(i * 0.3) * 2.5);
    yva_crush_state st{};
    const int32_t peak =
        yva_dist_run(x.data(), 64, yva_dist{YVA_DIST_CLIP | YVA_DIST_FOLD | YVA_DIST_CRUSH, 2, 5, 3, 0.8f}, &st);
    // Exact equality: the returned peak must describe the samples as written back, after the mix,
    // not an earlier stage's level.
    EXPECT_EQ(peak, yva_block_peak(x.data(), 64));
}

using SynthBusDist = SynthEngine;

TEST_F(SynthBusDist, BusLimitsToEightBeforeItsStages) {
    yva_set_bus_dist_flag(1, YVA_DIST_CRUSH, true);
    // With mix 0 the crusher hands on its dry input, so the output shows the limiter alone.
    yva_set_bus_dist_mix(1, 0.0f);
    yva_set_bus_crush_bits(1, 24);
    int32_t block[128];
    // The block holds two runs of 64 samples one after the other; each gets its own sign to test
    // both limits.
    for (int i = 0; i < 128; i++) block[i] = i < 64 ? q23(16.0) : q23(-12.0);
    yva_bus_dist(1, block);
    EXPECT_NEAR(block[0] / kOne, 8.0, 1e-3);
    EXPECT_NEAR(block[64] / kOne, -8.0, 1e-3);
}

TEST_F(SynthBusDist, SettersLimitAndClear) {
    yva_bus_state* s = yva_global.bus_states[2];
    yva_set_bus_dist_drive(2, 100.0f);
    EXPECT_EQ(s->dist_drive, 16.0f);
    yva_set_bus_dist_drive(2, -3.0f);
    EXPECT_EQ(s->dist_drive, 0.0f);
    // NaN ends at the lower limit, as a negative drive does.
    yva_set_bus_dist_drive(2, __builtin_nanf(""));
    EXPECT_EQ(s->dist_drive, 0.0f);
    yva_set_bus_dist_mix(2, 2.0f);
    EXPECT_EQ(s->dist_mix, 1.0f);
    yva_set_bus_crush_bits(2, 0);
    EXPECT_EQ(s->crush_bits, 1);
    yva_set_bus_crush_bits(2, 99);
    EXPECT_EQ(s->crush_bits, 24);
    yva_set_bus_crush_rate(2, 0);
    EXPECT_EQ(s->crush_rate, 1);
    yva_set_bus_crush_rate(2, 5000);
    EXPECT_EQ(s->crush_rate, 1024);
    // A marker value: it survives until something clears the crusher state.
    s->crush[1].held = 5;
    yva_set_bus_dist_flag(2, YVA_DIST_CLIP, true);
    EXPECT_EQ(s->crush[1].held, 5) << "only the crush flag clears the crusher";
    // The crush flag was not set before, yet switching it off still clears the held value.
    yva_set_bus_dist_flag(2, YVA_DIST_CRUSH, false);
    EXPECT_EQ(s->crush[1].held, 0);
    EXPECT_EQ(s->dist_flags, YVA_DIST_CLIP);

    // Must succeed before the oscillator pointer is read below.
    ASSERT_TRUE(yva_osc_check(4, nullptr));
    yva_osc* o = yva_global.oscs[4];
    yva_osc_set_dist_flag(4, YVA_DIST_FOLD, true);
    o->crush.dc = 9;
    yva_osc_set_dist_flag(4, YVA_DIST_CRUSH, true);
    EXPECT_EQ(o->crush.dc, 0);
    EXPECT_EQ(o->dist_flags, YVA_DIST_FOLD | YVA_DIST_CRUSH);
    yva_osc_set_crush_bits(4, -5);
    yva_osc_set_crush_rate(4, 1 << 20);
    EXPECT_EQ(o->crush_bits, 1);
    EXPECT_EQ(o->crush_rate, 1024);
}

TEST_F(SynthBusDist, OscillatorClipThroughTheRenderPath) {
    // A full-scale sine clipped with drive 1 and mix 1 peaks at 2/3.
    yva_osc* o = synth_play(0, YVA_WAVE_SINE, 440.0f);
    yva_osc_set_dist_flag(0, YVA_DIST_CLIP, true);
    auto x = synth_render_osc(0, 50);
    double peak = 0;
    // The first half is skipped so that the onset does not count towards the peak.
    for (size_t i = x.size() / 2; i < x.size(); i++) peak = std::max(peak, std::abs(x[i]));
    EXPECT_NEAR(peak, 2.0 / 3, 5e-3);
    // No drive is set in this test, so this checks the default as it reaches the controls.
    EXPECT_EQ(yva_global.controls[0]->drive, 1.0f);
    (void)o;
}

TEST(SynthDist, ExtremeInputsStayDefined) {
    const int32_t inputs[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX, 0x3FFFFFF};
    const float drives[] = {0.0f, 0.0625f, 1.0f, 16.0f};
    // Runs through each non-zero pattern of the low three flag bits.
    for (uint8_t flags = 1; flags < 8; flags++)
        for (float d : drives)
            for (int bits : {1, 12, 24}) {
                std::vector<int32_t> x(std::begin(inputs), std::end(inputs));
                yva_crush_state st{};
                yva_dist_run(x.data(), (int)x.size(), yva_dist{flags, d, (uint8_t)bits, 1024, 1}, &st);
                // Reuses the state and the processed samples. When crushing, the seven samples
                // before it leave a hold of 1024 unfinished, so this run meets a pending hold
                // after the rate has dropped to 1.
                yva_dist_run(x.data(), (int)x.size(), yva_dist{flags, d, (uint8_t)bits, 1, 0.5f}, &st);
            }
    // No output values are compared; the test is that the arithmetic runs through.
    SUCCEED();
}

// EQ: responses measured with sines on both channels of a bus.
class SynthEq : public SynthEngine {
protected:
    // Correlates the output with a sine and a cosine at the probe frequency, so the amplitude
    // comes out whatever phase shift the EQ adds. An output of twice the input's amplitude reads
    // as 6.02 dB.
    double gain_db(int bus, double hz) {
        // Drops what the previous probe left in the filters.
        yva_eq_clear(bus);
        // One second of samples holds whole cycles of any whole-number frequency, so the
        // correlation has no remainder from a cut cycle.
        const int settle = 8192, n = 44100;
        double sa = 0, ca = 0;
        int32_t block[128];
        for (int i0 = 0; i0 < settle + n; i0 += 64) {
            for (int i = 0; i < 64; i++)
                block[i] = block[64 + i] = (int32_t)(0.25 * kOne * std::sin(2 * M_PI * hz * (i0 + i) / 44100));
            yva_eq_run(bus, block);
            for (int i = 0; i < 64; i++) {
                const int t = i0 + i - settle;
                // Skips the settling time and the end of the last block, which runs past the
                // window because settle + n is not a multiple of 64.
                if (t < 0 || t >= n) continue;
                EXPECT_EQ(block[i], block[64 + i]);
                sa += block[i] * std::sin(2 * M_PI * hz * (i0 + i) / 44100);
                ca += block[i] * std::cos(2 * M_PI * hz * (i0 + i) / 44100);
            }
        }
        return 20 * std::log10(2 * std::hypot(sa, ca) / n / (0.25 * kOne));
    }
};

const double kProbes[] = {30, 100, 300, 800, 1500, 2500, 4000, 7000, 10000, 15000, 19000};

TEST_F(SynthEq, UnityPassesTheSignalUnchanged) {
    std::mt19937 rng(7);
    // The range is +-8 times full scale, so exact passing also holds well above 1.0.
    std::uniform_int_distribution<int32_t> d(-(1 << 26), 1 << 26);
    std::vector<int32_t> x(128), y;
    for (int b = 0; b < 50; b++) {
        for (auto& v : x) v = d(rng);
        y = x;
        yva_eq_run(0, y.data());
        ASSERT_EQ(x, y);
    }
    // 0 dB must convert to exactly YVA_ONE; a gain one step off would no longer be unity.
    yva_set_eq_db(0, 0, 0, 0);
    EXPECT_EQ(yva_global.bus_states[0]->eq_low, YVA_ONE);
    EXPECT_EQ(yva_global.bus_states[0]->eq_high, YVA_ONE);
}

TEST_F(SynthEq, SmallGainChangesStayClose) {
    // +-0.1 dB on any band moves the response by at most about 0.1 dB anywhere: no notch.
    const float sets[][3] = {{0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}, {-0.1f, -0.1f, -0.1f}, {0.1f, -0.1f, 0.1f}};
    for (const auto& g : sets) {
        yva_set_eq_db(1, g[0], g[1], g[2]);
        for (double hz : kProbes) {
            const double db = gain_db(1, hz);
            EXPECT_LE(std::abs(db), 0.12) << hz << " Hz with " << g[0] << "/" << g[1] << "/" << g[2] << " dB";
        }
    }
}

TEST_F(SynthEq, BandsBoostAndCutTheirRanges) {
    struct Case {
        float low, mid, high;
        double hz, want, tol;
    };
    const Case cases[] = {
        {12, 0, 0, 50, 12, 0.3},
        {12, 0, 0, 15000, 0, 0.3},
        {0, 12, 0, 2500, 12, 0.3},
        {0, 12, 0, 50, 0, 0.3},
        {0, 0, 12, 19000, 12, 0.5},
        {0, 0, 12, 100, 0, 0.1},
        {0, -6, 0, 2500, -6, 0.3},
        {0, 0, -12, 100, 0, 0.1},
        // A deep cut shelves less far where the low band's phase has turned.
        {-20, 0, 0, 30, -19.0, 0.5},
    };
    for (const auto& c : cases) {
        // Sets all three bands each time, as the bus keeps its gains from the case before.
        yva_set_eq_db(2, c.low, c.mid, c.high);
        EXPECT_NEAR(gain_db(2, c.hz), c.want, c.tol) << c.low << "/" << c.mid << "/" << c.high << " dB at " << c.hz;
    }
}

TEST_F(SynthEq, ExtremeGainsStayDefined) {
    int32_t block[128];
    for (float db : {-1000.0f, -120.0f, 60.0f, 200.0f, __builtin_inff()}) {
        yva_set_eq_db(3, db, db, db);
        for (int b = 0; b < 10; b++) {
            // Neighbouring samples jump between the two ends of the int32_t range, the largest
            // swing a filter can be fed. The EQ state is not cleared between gains, so each starts
            // from what the last one left.
            for (int i = 0; i < 128; i++) block[i] = (i & 1) ? INT32_MAX : INT32_MIN;
            yva_eq_run(3, block);
        }
    }
    // 1000 dB is a factor of 10^50, which no int32_t can hold, so the gain stops at the maximum;
    // -1000 dB is far below one step and becomes 0.
    EXPECT_EQ(yva_eq_gain_of_db(1000.0f), INT32_MAX);
    EXPECT_EQ(yva_eq_gain_of_db(-1000.0f), 0);
}

}  // namespace
