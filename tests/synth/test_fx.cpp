// Bus effects: echo repeats and filter modes, reverb decay and wrap, chorus precision
// and sidebands, the setters' limits and the render path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "synth_test_util.h"

namespace {

constexpr double kOne = 8388608.0;
constexpr float kNaN = __builtin_nanf("");

struct Stereo {
    std::vector<double> left, right;
};

// Runs whole blocks of a stereo signal (fractions of full scale) through a bus's
// effects, rendering the chorus LFO of that bus the way the block render does.
Stereo run_bus(int bus, const std::vector<double>& left, const std::vector<double>& right) {
    Stereo out;
    int32_t block[128];
    const size_t n = left.size() / 64 * 64;
    for (size_t i0 = 0; i0 < n; i0 += 64) {
        yva_bus_state* s = yva_global.bus_states[bus];
        const int slot = yva_global.config.max_oscs + bus;
        if (s->chorus_lfo && yva_global.oscs[slot]) {
            std::fill(s->chorus_lfo, s->chorus_lfo + 64, 0);
            yva_render_osc(slot, s->chorus_lfo);
        }
        for (int i = 0; i < 64; i++) {
            block[i] = (int32_t)std::lround(left[i0 + i] * kOne);
            block[64 + i] = (int32_t)std::lround(right[i0 + i] * kOne);
        }
        yva_bus_effects(bus, block);
        for (int i = 0; i < 64; i++) {
            out.left.push_back(block[i] / kOne);
            out.right.push_back(block[64 + i] / kOne);
        }
        yva_global.block_counter++;
        yva_global.sample_clock = yva_global.block_counter * 64;
    }
    return out;
}

std::vector<double> impulse(size_t n, double amp = 0.5) {
    std::vector<double> x(n, 0.0);
    x[0] = amp;
    return x;
}

using SynthEcho = SynthEngine;

TEST_F(SynthEcho, ImpulseRepeatsEveryDelayScaledByFeedback) {
    yva_set_echo(0, 1.0f, 10.0f, kNaN, 0.5f, 0.0f);  // 10 ms = 441 samples
    const int d = 441;
    auto out = run_bus(0, impulse(64 * 60), impulse(64 * 60, -0.25));
    EXPECT_NEAR(out.left[0], 0.5, 1e-6);
    for (int i = 1; i < 64 * 60; i++) {
        double want = 0;
        if (i % d == 0) want = 0.5 * std::pow(0.5, i / d - 1);
        EXPECT_NEAR(out.left[i], want, 1e-5) << "sample " << i;
        EXPECT_NEAR(out.right[i], -want / 2, 1e-5) << "sample " << i;
    }
}

TEST_F(SynthEcho, DelayOfZeroIsOneSample) {
    yva_set_echo(1, 1.0f, 0.0f, kNaN, 0.0f, 0.0f);
    EXPECT_EQ(yva_global.bus_states[1]->echo_delay, 1u);
    auto out = run_bus(1, impulse(128), impulse(128));
    EXPECT_NEAR(out.left[1], 0.5, 1e-6);
    for (int i = 2; i < 128; i++) EXPECT_EQ(out.left[i], 0.0);
}

TEST_F(SynthEcho, FilterModes) {
    // Above 0 each pass is low-passed: the repeats spread out and their peaks fall faster
    // than the feedback, while their sums (the DC gain) still follow it.
    const int d = 2205;  // 50 ms
    yva_set_echo(2, 1.0f, 50.0f, kNaN, 0.8f, 0.6f);
    auto out = run_bus(2, impulse(64 * 300), impulse(64 * 300));
    for (int k = 1; k <= 4; k++) {
        double sum = 0, peak = 0;
        for (int i = k * d - 2; i < (k + 1) * d - 2; i++) {
            sum += out.left[i];
            peak = std::max(peak, std::abs(out.left[i]));
        }
        const double fb = std::pow(0.8, k - 1);
        EXPECT_NEAR(sum / 0.5, fb, 0.02 * fb) << "repeat " << k;
        if (k > 1) {
            EXPECT_LT(peak / 0.5, 0.5 * fb) << "repeat " << k;
        }
    }

    // Below 0 the tap is high-passed and the stored feedback is divided by (1 - filter).
    yva_set_echo(3, 1.0f, 50.0f, kNaN, 0.6f, -0.5f);
    const yva_bus_state* s = yva_global.bus_states[3];
    EXPECT_NEAR(s->echo_feedback / kOne, 0.6 / 1.5, 1e-6);
    out = run_bus(3, impulse(64 * 200), impulse(64 * 200));
    EXPECT_NEAR(out.left[d], 0.5, 1e-5);
    EXPECT_NEAR(out.left[d + 1], -0.25, 1e-5);
    double sum = 0;
    for (int i = d; i < 2 * d - 2; i++) sum += out.left[i];
    EXPECT_NEAR(sum, 0.25, 1e-4) << "low end thinned by 1 + filter";

    // Changing only the filter keeps the feedback that was asked for.
    yva_set_echo(3, kNaN, kNaN, kNaN, kNaN, 0.0f);
    EXPECT_NEAR(s->echo_feedback / kOne, 0.6, 1e-5);
    yva_set_echo(3, kNaN, kNaN, kNaN, kNaN, -1.0f);
    EXPECT_NEAR(s->echo_filter / kOne, -0.99, 1e-6);
    EXPECT_NEAR(s->echo_feedback / kOne, 0.6 / 1.99, 1e-5);
}

TEST_F(SynthEcho, SettingsAreClampedAndBounded) {
    yva_bus_state* s = yva_global.bus_states[0];
    EXPECT_EQ(s->echo_max_delay, 32768u);
    EXPECT_EQ(s->echo_delay, 22050u);
    yva_set_echo(0, 0.5f, kNaN, kNaN, kNaN, kNaN);
    ASSERT_TRUE(s->echo_lines[0] && s->echo_lines[1]);
    EXPECT_EQ(s->echo_lines[0]->length, 32768);
    yva_set_echo(0, 1.0f, 1e9f, 1e9f, 5.0f, 3.0f);
    EXPECT_EQ(s->echo_max_delay, YVA_ECHO_MAX_LINE);
    EXPECT_EQ(s->echo_lines[0]->length, 32768) << "lines made before keep their length";
    EXPECT_EQ(s->echo_delay, 441000u) << "10 s at most";
    EXPECT_LT(s->echo_feedback, YVA_ONE);
    EXPECT_LE(s->echo_filter, (int32_t)(0.99 * kOne) + 1);
    EXPECT_GE(s->echo_lines[0]->delay, 1);
    EXPECT_LT(s->echo_lines[0]->delay, 32768);

    // A fresh bus allocates its lines at the new, bounded size.
    yva_set_echo(1, kNaN, kNaN, 60000.0f, kNaN, kNaN);
    yva_set_echo(1, 0.5f, 9000.0f, kNaN, -7.0f, kNaN);
    yva_bus_state* s1 = yva_global.bus_states[1];
    ASSERT_TRUE(s1->echo_lines[0]);
    EXPECT_EQ(s1->echo_lines[0]->length, (int32_t)YVA_ECHO_MAX_LINE);
    EXPECT_EQ(s1->echo_delay, 396900u);
    EXPECT_GT(s1->echo_feedback, -YVA_ONE);

    // Full-scale noise with the loop at its limits stays bounded and dies away.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    yva_set_echo(2, 1.0f, 1.0f, 10.0f, 1.0f, -1.0f);
    std::vector<double> x(64 * 700, 0.0);
    for (int i = 0; i < 64 * 100; i++) x[i] = u(rng);
    auto out = run_bus(2, x, x);
    double peak = 0, tail = 0;
    for (size_t i = 0; i < out.left.size(); i++) {
        peak = std::max(peak, std::abs(out.left[i]));
        if (i >= out.left.size() - 64 * 10) tail = std::max(tail, std::abs(out.left[i]));
    }
    EXPECT_LT(peak, 400.0);
    EXPECT_LT(tail, peak * 0.1);
}

TEST_F(SynthEcho, NanKeepsEverySetting) {
    yva_set_echo(0, 0.25f, 100.0f, 2000.0f, 0.3f, 0.2f);
    yva_bus_state* s = yva_global.bus_states[0];
    const yva_bus_state before = *s;
    yva_set_echo(0, kNaN, kNaN, kNaN, kNaN, kNaN);
    EXPECT_EQ(s->echo_level, before.echo_level);
    EXPECT_EQ(s->echo_delay, before.echo_delay);
    EXPECT_EQ(s->echo_max_delay, before.echo_max_delay);
    EXPECT_EQ(s->echo_feedback, before.echo_feedback);
    EXPECT_EQ(s->echo_filter, before.echo_filter);
    EXPECT_EQ(s->echo_delay, 4410u);
    EXPECT_EQ(s->echo_max_delay, 131072u);
}

using SynthReverb = SynthEngine;

TEST_F(SynthReverb, TailFallsBelowMinus90DbWithinTenSeconds) {
    yva_set_reverb(0, 1.0f, kNaN, kNaN, kNaN);
    ASSERT_TRUE(yva_global.bus_states[0]->reverb);
    const size_t n = 441000;
    auto out = run_bus(0, impulse(n, 1.0), std::vector<double>(n, 0.0));
    double early = 0, late = 0;
    for (size_t i = 1; i < n; i++) {
        const double v = std::max(std::abs(out.left[i]), std::abs(out.right[i]));
        if (i < 44100) early = std::max(early, v);
        if (i >= n - 4410) late = std::max(late, v);
    }
    EXPECT_GT(early, 1e-3) << "the reverb answers";
    EXPECT_LT(20 * std::log10(late + 1e-12), -90.0);
}

TEST_F(SynthReverb, InputWrapsBeyondSixteenAndWetAddsToDry) {
    // The reverb hears its input modulo 32.0 (it wraps beyond +-16), and its wet signal
    // is added to the dry one.
    std::vector<double> x(64 * 100, 0.0), y(64 * 100, 0.0), z(64 * 100, 0.0);
    x[0] = 0.5;
    y[0] = 32.5;
    z[0] = 16.5;  // wraps to -15.5
    for (int bus = 0; bus < 3; bus++) yva_set_reverb(bus, 0.5f, kNaN, kNaN, kNaN);
    const auto ox = run_bus(0, x, x), oy = run_bus(1, y, y), oz = run_bus(2, z, z);
    double wet = 0;
    for (size_t i = 0; i < x.size(); i++) {
        const double wx = ox.left[i] - x[i], wy = oy.left[i] - y[i], wz = oz.left[i] - z[i];
        EXPECT_EQ(wx, wy) << i;
        EXPECT_NEAR(wz, -31.0 * wx, 2e-5 + 1e-3 * std::abs(wx)) << i;
        wet = std::max(wet, std::abs(wx));
    }
    EXPECT_GT(wet, 1e-4);
}

TEST_F(SynthReverb, LimitsKeepTheLoopStable) {
    yva_set_reverb(0, 1.0f, 50.0f, -3.0f, 1e9f);
    yva_bus_state* s = yva_global.bus_states[0];
    EXPECT_LT(s->reverb->liveness, YVA_ONE);
    EXPECT_EQ(s->reverb->crossover, YVA_ONE);
    EXPECT_EQ(s->reverb->undamped, YVA_ONE);
    EXPECT_FLOAT_EQ(s->reverb_damping, 0.0f);
    yva_set_reverb(0, kNaN, kNaN, kNaN, -5.0f);
    EXPECT_EQ(s->reverb->crossover, 0);
    yva_set_reverb(0, kNaN, 0.85f, 0.5f, 3000.0f);
    EXPECT_EQ(s->reverb->liveness, 7130317);
    EXPECT_EQ(s->reverb->crossover, 0x36B5FA);
    EXPECT_EQ(s->reverb->undamped, 0x400000);

    // Loud noise into the most live setting stays bounded.
    yva_set_reverb(1, 1.0f, 1.0f, 0.0f, 20000.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-8, 8);
    std::vector<double> x(64 * 1000);
    for (auto& v : x) v = u(rng);
    auto out = run_bus(1, x, x);
    double peak = 0;
    for (double v : out.left) peak = std::max(peak, std::abs(v));
    EXPECT_LT(peak, 200.0);
}

// After a loud burst, echo and reverb tails end in exact silence: flooring in their
// loops once left them on a small negative value for ever.
TEST_F(SynthEcho, TailsDecayToExactlyZero) {
    struct Setting {
        bool reverb;
        float a, b, c, d;  // echo: level, delay ms, feedback, filter; reverb: level, liveness, damping, Hz
    } settings[] = {
        {false, 1.0f, 10.0f, 0.5f, 0.0f},   {false, 1.0f, 3.0f, 0.95f, 0.0f},  {false, 1.0f, 7.0f, 0.9f, 0.6f},
        {false, 1.0f, 5.0f, 0.9f, -0.8f},   {false, 1.0f, 20.0f, -0.9f, 0.0f}, {true, 1.0f, 0.85f, 0.5f, 3000.0f},
        {true, 1.0f, 0.7f, 0.0f, 20000.0f}, {true, 1.0f, 0.7f, 0.9f, 20.0f},   {true, 1.0f, -0.7f, 1.0f, 5.0f},
    };
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    const size_t n = 64 * 689 * 8;  // eight seconds
    for (const Setting& k : settings) {
        yva_stop();
        yva_config c = yva_default_config();
        yva_start(&c);
        if (k.reverb)
            yva_set_reverb(0, k.a, k.b, k.c, k.d);
        else
            yva_set_echo(0, k.a, k.b, kNaN, k.c, k.d);
        std::vector<double> x(n, 0.0), y(n, 0.0);
        for (size_t i = 0; i < 4096; i++) {
            x[i] = u(rng);
            y[i] = -u(rng);
        }
        const Stereo out = run_bus(0, x, y);
        size_t last = 0;
        for (size_t i = 0; i < n; i++)
            if (out.left[i] != 0 || out.right[i] != 0) last = i;
        EXPECT_LT(last, n - 64 * 689) << "last sound at " << last << (k.reverb ? "reverb " : "echo ") << k.b << " "
                                      << k.c << " " << k.d;
    }
}

using SynthChorus = SynthEngine;

TEST_F(SynthChorus, SetupMakesLinesAndTheLfoOscillator) {
    yva_set_chorus(1, 300, 0.5f, 3.0f, 0.4f);
    yva_bus_state* s = yva_global.bus_states[1];
    ASSERT_TRUE(s->chorus_lines[0] && s->chorus_lines[1] && s->chorus_lfo);
    EXPECT_EQ(s->chorus_lines[0]->length, 512);
    EXPECT_EQ(s->chorus_lines[1]->delay, 150);
    yva_osc* lfo = yva_global.oscs[yva_global.config.max_oscs + 1];
    ASSERT_TRUE(lfo);
    EXPECT_EQ(lfo->wave, YVA_WAVE_TRIANGLE);
    EXPECT_EQ(lfo->role, YVA_ROLE_MOD_SOURCE);
    EXPECT_EQ(lfo->status, YVA_ON);
    EXPECT_FLOAT_EQ(lfo->amp_coefs[0], 0.4f);
    EXPECT_NEAR(yva_freq_of_logfreq(lfo->lfr_coefs[0]), 3.0, 0.01);
    yva_set_chorus(1, 9999, kNaN, kNaN, 0.2f);
    EXPECT_EQ(s->chorus_max_delay, 512);
    EXPECT_FLOAT_EQ(lfo->amp_coefs[0], 0.2f);
    yva_set_chorus(1, 0xFFFF, -1.0f, kNaN, kNaN);
    EXPECT_EQ(s->chorus_level, 0);
    EXPECT_EQ(s->chorus_max_delay, 512);
}

TEST_F(SynthChorus, ReadsAtTheFullFractionalDelay) {
    // Linear interpolation is exact on a ramp, so the wet signal is the ramp at
    // n - D (1 + sign lfo[n]) to within rounding; a coarse read position would be off by
    // many steps.
    yva_set_chorus(0, 256, 1.0f, 7.0f, 0.5f);
    const double slope = 1.0 / 4096;
    const int n = 64 * 100;
    std::vector<double> x(n), lfo(n);
    for (int i = 0; i < n; i++) x[i] = 1.0 + slope * i;
    yva_bus_state* s = yva_global.bus_states[0];
    const int slot = yva_global.config.max_oscs;
    int32_t block[128];
    double worst = 0;
    for (int i0 = 0; i0 < n; i0 += 64) {
        std::fill(s->chorus_lfo, s->chorus_lfo + 64, 0);
        yva_render_osc(slot, s->chorus_lfo);
        for (int i = 0; i < 64; i++) block[i] = block[64 + i] = (int32_t)std::lround(x[i0 + i] * kOne);
        yva_bus_effects(0, block);
        for (int i = 0; i < 64; i++) {
            const int t = i0 + i;
            if (t < 1024) continue;  // the line is full after 512 samples
            for (int ch = 0; ch < 2; ch++) {
                const double sign = ch == 0 ? 1.0 : -1.0;
                const double delay = 128 * (1 + sign * s->chorus_lfo[i] / kOne);
                const double want = x[t] + (1.0 + slope * (t - delay));
                worst = std::max(worst, std::abs(block[ch * 64 + i] / kOne - want) * kOne);
            }
        }
        yva_global.block_counter++;
        yva_global.sample_clock = yva_global.block_counter * 64;
    }
    EXPECT_LT(worst, 4.0) << "in Q23 steps";
}

TEST_F(SynthChorus, ChorusedSineHasEnergyOnlyAtTheLfoSidebands) {
    // A 1 kHz sine through a 4 Hz chorus: the wet signal's energy lies within the
    // modulation's sidebands around 1 kHz; noise from a coarse read position would spread.
    yva_set_chorus(0, 256, 1.0f, 10.0f, 0.5f);
    const yva_osc* lfo = yva_global.oscs[yva_global.config.max_oscs];
    const double f_lfo = yva_phase_step(yva_freq_of_logfreq(lfo->lfr_coefs[0])) * 44100.0 / 2147483648.0;
    const int n = 1 << 16, skip = 4096;
    std::vector<double> x(n + skip);
    for (size_t i = 0; i < x.size(); i++) x[i] = 0.5 * std::sin(2 * M_PI * 1000 * i / 44100);
    auto out = run_bus(0, x, x);
    std::vector<double> wet(n);
    for (int i = 0; i < n; i++) wet[i] = out.left[skip + i] - x[skip + i];
    const auto m = synth_spectrum(wet);
    const double bin = 44100.0 / n;
    double total = 0, between = 0, far = 0;
    for (size_t k = 1; k < m.size(); k++) {
        const double hz = k * bin, e = m[k] * m[k];
        total += e;
        // Distance to the nearest line 1000 + j f_lfo, in bins.
        const double j = std::round((hz - 1000) / f_lfo);
        if (std::abs(hz - 1000 - j * f_lfo) / bin > 4.5) between += e;
        if (std::abs(hz - 1000) > 400) far += e;
    }
    EXPECT_LT(10 * std::log10(between / total), -60.0) << "energy between the sidebands";
    EXPECT_LT(10 * std::log10(far / total), -40.0) << "energy beyond the modulation's bandwidth";
}

TEST_F(SynthChorus, DelayZeroReadsAtTheWritePosition) {
    yva_set_chorus(2, 0, 1.0f, 2.0f, 0.5f);
    EXPECT_EQ(yva_global.bus_states[2]->chorus_lines[0]->delay, 0);
    auto out = run_bus(2, impulse(64 * 10), impulse(64 * 10));
    // The read sits where the next write goes: the oldest sample, one line length back.
    EXPECT_NEAR(out.left[512], 0.5, 1e-6);
    EXPECT_NEAR(out.right[512], 0.5, 1e-6);
    for (int i = 1; i < 640; i++)
        if (i != 512) {
            EXPECT_EQ(out.left[i], 0.0) << i;
        }
}

TEST(SynthFxFeatures, ClearFeatureBitsStoreButNeverRun) {
    yva_config c = yva_default_config();
    c.features &= (uint16_t) ~(YVA_FEATURE_CHORUS | YVA_FEATURE_ECHO | YVA_FEATURE_REVERB);
    yva_start(&c);
    yva_set_echo(0, 1.0f, 5.0f, kNaN, 0.5f, 0.0f);
    yva_set_reverb(0, 1.0f, kNaN, kNaN, kNaN);
    yva_set_chorus(0, 200, 1.0f, 1.0f, 0.5f);
    EXPECT_GT(yva_global.bus_states[0]->echo_level, 0);
    auto x = impulse(64 * 20);
    auto out = run_bus(0, x, x);
    EXPECT_EQ(out.left, x);
    EXPECT_EQ(out.right, x);
    yva_stop();
}

TEST_F(SynthEcho, RenderPathAppliesTheBusEffects) {
    // A short burst on bus 1 comes back 100 ms later through the echo, and the EQ and
    // distortion run first on the same bus.
    yva_set_echo(1, 1.0f, 100.0f, kNaN, 0.0f, 0.0f);
    yva_osc* o = synth_play(0, YVA_WAVE_SINE, 1000.0f);
    o->bus = 1;
    auto first = synth_channel(synth_render(10), 0);
    o->status = YVA_OFF;
    auto rest = synth_channel(synth_render(200), 0);
    std::vector<double> all(first);
    all.insert(all.end(), rest.begin(), rest.end());
    double burst = 0, echo = 0, between = 0;
    for (size_t i = 0; i < all.size(); i++) {
        const double v = std::abs(all[i]);
        if (i < 640)
            burst = std::max(burst, v);
        else if (i >= 4410 + 100 && i < 4410 + 600)
            echo = std::max(echo, v);
        else if (i >= 1000 && i < 4300)
            between = std::max(between, v);
    }
    EXPECT_GT(burst, 1000);
    EXPECT_NEAR(echo / burst, 1.0, 0.05);
    EXPECT_EQ(between, 0.0);

    yva_set_bus_dist_flag(1, YVA_DIST_CLIP, true);
    synth_play(0, YVA_WAVE_SINE, 1000.0f)->bus = 1;
    auto clipped = synth_channel(synth_render(20), 0);
    double peak = 0;
    for (size_t i = 640; i < clipped.size(); i++) peak = std::max(peak, std::abs(clipped[i]));
    const double a = yva_fast_sqrt(0.5f);  // the centre pan's gain
    EXPECT_NEAR(peak / burst, 1 - a * a / 3, 0.02);
}

TEST(SynthFxLifecycle, StopFreesAndResetKeepsTheLines) {
    yva_config c = yva_default_config();
    yva_start(&c);
    yva_set_echo(0, 1.0f, 10.0f, kNaN, 0.5f, 0.0f);
    yva_set_chorus(0, 100, 0.5f, 1.0f, 0.5f);
    yva_set_reverb(0, 0.5f, kNaN, kNaN, kNaN);
    yva_set_eq_db(0, 3, 0, 0);
    yva_bus_state* s = yva_global.bus_states[0];
    yva_delay_line* echo = s->echo_lines[0];
    yva_reset();
    EXPECT_EQ(s->echo_lines[0], echo) << "lines live until stop";
    EXPECT_EQ(s->echo_level, 0);
    EXPECT_EQ(s->chorus_level, 0);
    EXPECT_EQ(s->reverb_level, 0);
    EXPECT_EQ(s->eq_low, YVA_ONE);
    // The chorus comes back after a reset freed its LFO oscillator.
    yva_set_chorus(0, 100, 0.5f, 1.0f, 0.5f);
    EXPECT_TRUE(yva_global.oscs[c.max_oscs]);
    EXPECT_EQ(yva_global.oscs[c.max_oscs]->role, YVA_ROLE_MOD_SOURCE);
    yva_stop();  // LeakSanitizer checks the frees
}

}  // namespace
