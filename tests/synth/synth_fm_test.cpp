// FM algorithms: the table, carriers and modulators, missing and non-sine operators,
// out-of-table algorithm numbers, deep modulation and feedback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "synth_test_util.h"
#include "yva_apply.h"
#include "yva_fm.h"

namespace {

using SynthFm = SynthEngine;

// An operator: a sine at hz whose amplitude is amp, independent of velocity.
void op(int slot, float hz, float amp) {
    yva_osc_check(slot, nullptr);
    yva_osc* o = yva_global.oscs[slot];
    o->wave = YVA_WAVE_SINE;
    o->lfr_coefs[0] = yva_logfreq_of_freq(hz);
    o->amp_coefs[YVA_IN_CONST] = amp;
    o->amp_coefs[YVA_IN_VELOCITY] = 0;
}

// The FM oscillator 0 with algorithm `algo` over the operators (-1 = unset).
void fm(int algo, std::initializer_list<int> ops) {
    yva_osc_check(0, nullptr);
    yva_osc* o = yva_global.oscs[0];
    o->wave = YVA_WAVE_ALGO;
    o->algo = (uint8_t)algo;
    o->eg_type[0] = 2;
    o->eg_type[1] = 3;
    int i = 0;
    for (int s : ops) {
        o->algo_source[i++] = (int16_t)(s < 0 ? 0x7FFF : s);
        if (s >= 0) yva_global.oscs[s]->role = YVA_ROLE_OPERATOR, yva_global.oscs[s]->eg_type[0] = 2;
    }
    yva_apply_velocity(0, 1);
}

double peak_of(const std::vector<double>& x, size_t from) {
    double p = 0;
    for (size_t i = from; i < x.size(); i++) p = std::max(p, std::fabs(x[i]));
    return p;
}

TEST_F(SynthFm, AlgorithmTable) {
    const uint8_t row1[6] = {0xc1, 0x11, 0x11, 0x14, 0x01, 0x14};
    const uint8_t row17[6] = {0x01, 0x11, 0x02, 0x25, 0xc5, 0x14};
    const uint8_t row32[6] = {0xc4, 0x04, 0x04, 0x04, 0x04, 0x04};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(yva_algorithms[0][i], row1[i]);
        EXPECT_EQ(yva_algorithms[1][i], row1[i]);
        EXPECT_EQ(yva_algorithms[17][i], row17[i]);
        EXPECT_EQ(yva_algorithms[32][i], row32[i]);
    }
    // Numbers past the table play algorithm 1.
    EXPECT_EQ(yva_algo_row(33), yva_algorithms[1]);
    EXPECT_EQ(yva_algo_row(255), yva_algorithms[1]);
    EXPECT_EQ(yva_algo_row(5), yva_algorithms[5]);
}

// Algorithm 32: six carriers in phase at full level peak at 6/4 of full scale.
TEST_F(SynthFm, AlgorithmThirtyTwoSumsSixCarriers) {
    for (int s = 1; s <= 6; s++) op(s, 441, 1.0f);
    fm(32, {1, 2, 3, 4, 5, 6});
    auto x = synth_render_osc(0, 40);
    EXPECT_NEAR(peak_of(x, 1024), 1.5, 0.01);
    // One carrier alone: operator amplitude x FM amplitude / 4.
    yva_reset();
    op(1, 441, 1.0f);
    fm(32, {1, -1, -1, -1, -1, -1});
    x = synth_render_osc(0, 40);
    EXPECT_NEAR(peak_of(x, 1024), 0.25, 0.005);
}

// Algorithm 5 with only operators 5 and 6 set: a two-operator pair. A non-sine operator
// and a missing one are silent; an algorithm number past the table plays algorithm 1.
TEST_F(SynthFm, PairsMissingAndNonSineOperators) {
    op(1, 250, 0.2f);
    op(2, 1000, 1.0f);
    fm(5, {-1, -1, -1, -1, 1, 2});
    auto pair = synth_render_osc(0, 64);
    EXPECT_NEAR(peak_of(pair, 1024), 0.25, 0.005);
    auto m = synth_spectrum(std::vector<double>(pair.begin() + 1024, pair.begin() + 1024 + 2048));
    const double bin = 44100.0 / 2048;
    auto level = [&](double hz) {
        return *std::max_element(m.begin() + (int)(hz / bin) - 2, m.begin() + (int)(hz / bin) + 3);
    };
    EXPECT_GT(level(750) / level(1000), 0.3);  // sidebands of a deep modulation

    yva_reset();
    op(1, 250, 0.2f);
    op(2, 1000, 1.0f);
    yva_global.oscs[2]->wave = YVA_WAVE_TRIANGLE;
    fm(5, {-1, -1, -1, -1, 1, 2});
    EXPECT_EQ(peak_of(synth_render_osc(0, 8), 0), 0.0);

    yva_reset();
    op(2, 1000, 1.0f);
    fm(5, {-1, -1, -1, -1, -1, 2});  // no modulator: a plain sine
    auto plain = synth_render_osc(0, 64);
    m = synth_spectrum(std::vector<double>(plain.begin() + 1024, plain.begin() + 1024 + 2048));
    EXPECT_LT(level(750) / level(1000), 1e-3);

    // Algorithm 40 renders exactly as algorithm 1.
    std::vector<double> out[2];
    for (int k = 0; k < 2; k++) {
        yva_reset();
        for (int s = 1; s <= 6; s++) op(s, 200.0f * s, 0.3f);
        fm(k ? 40 : 1, {1, 2, 3, 4, 5, 6});
        yva_global.oscs[0]->feedback = 0.3f;
        out[k] = synth_render_osc(0, 16);
    }
    EXPECT_EQ(out[0], out[1]);
    EXPECT_GT(peak_of(out[0], 0), 0.05);
}

// Modulation many cycles deep and strong feedback wrap the phase without overflow.
TEST_F(SynthFm, DeepModulationAndFeedbackStayBounded) {
    op(1, 300, 12.0f);
    op(2, 600, 1.0f);
    fm(5, {-1, -1, -1, -1, 1, 2});
    auto x = synth_render_osc(0, 32);
    EXPECT_LE(peak_of(x, 0), 0.2501);
    EXPECT_GT(peak_of(x, 256), 0.2);

    // Feedback on operator 1 of algorithm 1, rendered as the carrier's modulator chain:
    // the output gains harmonics of the operator's frequency.
    yva_reset();
    op(1, 500, 1.0f);
    fm(32, {1, -1, -1, -1, -1, -1});  // 0xc4: feedback, a carrier
    yva_global.oscs[0]->feedback = 0.8f;
    x = synth_render_osc(0, 64);
    auto m = synth_spectrum(std::vector<double>(x.begin() + 1024, x.begin() + 1024 + 2048));
    const double bin = 44100.0 / 2048;
    const double h1 = *std::max_element(m.begin() + (int)(500 / bin) - 2, m.begin() + (int)(500 / bin) + 3);
    const double h2 = *std::max_element(m.begin() + (int)(1000 / bin) - 2, m.begin() + (int)(1000 / bin) + 3);
    EXPECT_GT(h2 / h1, 0.1);
    EXPECT_LE(peak_of(x, 0), 0.2501);
}

// Note-off releases the FM oscillator and all its operators together.
TEST_F(SynthFm, NoteOffReleasesTheOperators) {
    op(1, 250, 0.2f);
    op(2, 1000, 1.0f);
    fm(5, {-1, -1, -1, -1, 1, 2});
    synth_render_osc(0, 4);
    EXPECT_EQ(yva_global.oscs[1]->note_on_time, 0u);
    EXPECT_EQ(yva_global.oscs[1]->role, YVA_ROLE_OPERATOR);
    yva_apply_velocity(0, 0);
    for (int s : {0, 1, 2}) {
        EXPECT_EQ(yva_global.oscs[s]->note_on_time, YVA_NO_TIME) << s;
        EXPECT_EQ(yva_global.oscs[s]->note_off_time, yva_now_samples()) << s;
    }
    synth_render_osc(0, 4);
    EXPECT_EQ(yva_global.oscs[0]->status, YVA_STOPPING);
}

}  // namespace
