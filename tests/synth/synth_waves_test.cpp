// Waves: pitch and spectrum of the basic waves, pulse width, noise, Karplus-Strong,
// inputs, the wavetable, the amp stage, chains and modulation values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "synth_test_util.h"
#include "yva_wire.h"

namespace {

using SynthWave = SynthEngine;

double db(double ratio) { return 20 * std::log10(ratio); }

TEST_F(SynthWave, SinePitchByFft) {
    for (float hz : {440.0f, 1000.0f}) {
        synth_play(0, YVA_WAVE_SINE, hz);
        auto x = synth_channel(synth_render(32768 / 64), 0);
        EXPECT_NEAR(synth_peak_frequency(x), hz, 0.02) << hz;
        yva_reset();
    }
    // Note 81 through the note input of the reset coefficients.
    yva_osc* o = synth_play(0, YVA_WAVE_SINE, 440);
    o->lfr_coefs[0] = 0;
    o->midi_note = 81;
    auto x = synth_channel(synth_render(16384 / 64), 1);
    EXPECT_NEAR(synth_peak_frequency(x), 880.0, 0.88);
}

// A band-limited saw at 440 Hz uses 44 harmonics: nothing above 19,360 Hz.
TEST_F(SynthWave, BandLimitedSawHasNoEnergyAboveItsLastHarmonic) {
    const float hz = 327 * 44100.0f / 32768;  // 440.08 Hz, centred on an analysis bin
    for (int wave : {YVA_WAVE_SAW_UP, YVA_WAVE_SAW_DOWN, YVA_WAVE_PULSE}) {
        synth_play(0, wave, hz);
        synth_render(2);
        auto x = synth_channel(synth_render(32768 / 64), 0);
        auto m = synth_spectrum(x);
        const double bin_hz = 44100.0 / x.size();
        double fundamental = *std::max_element(m.begin() + (size_t)(430 / bin_hz), m.begin() + (size_t)(450 / bin_hz));
        double above = 0;
        for (size_t k = (size_t)((44 * 440 + 40) / bin_hz); k < m.size(); k++) above = std::max(above, m[k]);
        EXPECT_LT(db(above / fundamental), -90.0) << wave;
        // The harmonics fall as 1/k.
        double h5 = *std::max_element(m.begin() + (size_t)(2190 / bin_hz), m.begin() + (size_t)(2210 / bin_hz));
        if (wave != YVA_WAVE_PULSE) {
            EXPECT_NEAR(db(h5 / fundamental), db(1.0 / 5), 0.2) << wave;
        }
        yva_reset();
    }
}

TEST_F(SynthWave, SawDownIsSawUpNegated) {
    synth_play(0, YVA_WAVE_SAW_UP, 300);
    synth_play(1, YVA_WAVE_SAW_DOWN, 300);
    auto up = synth_render_osc(0, 4), down = synth_render_osc(1, 4);
    for (size_t i = 0; i < up.size(); i++) ASSERT_NEAR(up[i], -down[i], 1e-6);
    EXPECT_GT(*std::max_element(up.begin(), up.end()), 0.9);
}

// Harmonic k of a pulse of duty d has magnitude |sin(pi k d)| / k, so |a2 / a1| is
// |cos(pi d)|; the level it rests at most of the cycle tells d from 1 - d. Duty 0 and 1
// play as 0.01 and 0.99; a width change moves smoothly within the block.
TEST_F(SynthWave, PulseDuty) {
    struct {
        float duty, play;
    } cases[] = {{0.5f, 0.5f}, {0.25f, 0.25f}, {0.7f, 0.7f}, {0.0f, 0.01f}, {1.0f, 0.99f}};
    for (const auto& k : cases) {
        yva_osc* o = synth_play(0, YVA_WAVE_PULSE, 441);  // a period of 100 samples
        o->dut_coefs[0] = k.duty;
        auto x = synth_render_osc(0, 20);
        std::complex<double> a1 = 0, a2 = 0;
        std::vector<double> tail(x.begin() + 128, x.begin() + 1128);
        for (size_t n = 0; n < tail.size(); n++) {
            a1 += tail[n] * std::polar(1.0, -2 * M_PI * n / 100.0);
            a2 += tail[n] * std::polar(1.0, -4 * M_PI * n / 100.0);
        }
        EXPECT_GT(std::abs(a1), 10.0) << k.duty;
        EXPECT_NEAR(std::abs(a2) / std::abs(a1), std::fabs(std::cos(M_PI * k.play)), 0.02) << k.duty;
        std::sort(tail.begin(), tail.end());
        if (k.play != 0.5f) {
            EXPECT_EQ(tail[tail.size() / 2] > 0, k.play > 0.5f) << k.duty;
        }
        EXPECT_FLOAT_EQ(yva_global.controls[0]->prev_duty, k.play);
        yva_osc_free(0);
    }
    yva_osc* o = synth_play(0, YVA_WAVE_PULSE, 441);
    synth_render_osc(0, 2);
    o->dut_coefs[0] = 0.1f;
    auto a = synth_render_osc(0, 1);
    double jump = 0;
    for (size_t i = 1; i < a.size(); i++) jump = std::max(jump, std::fabs(a[i] - a[i - 1]));
    EXPECT_LT(jump, 1.0);  // no full-swing step from a width jump
}

TEST_F(SynthWave, TriangleShape) {
    const double bin = 44100.0 / 16384, f0 = 164 * bin;  // 441.4 Hz on an analysis bin
    synth_play(0, YVA_WAVE_TRIANGLE, (float)f0);
    auto x = synth_channel(synth_render(16384 / 64), 0);
    auto m = synth_spectrum(x);
    auto at = [&](double hz) {
        return *std::max_element(m.begin() + (size_t)((hz - 10) / bin), m.begin() + (size_t)((hz + 10) / bin));
    };
    EXPECT_NEAR(db(at(3 * f0) / at(f0)), db(1.0 / 9), 0.2);
    EXPECT_LT(db(at(2 * f0) / at(f0)), -80);
}

TEST_F(SynthWave, NoiseIsSeededAndLowPassed) {
    synth_play(0, YVA_WAVE_NOISE, 440);
    auto a = synth_render_osc(0, 64);
    yva_reset();
    synth_play(0, YVA_WAVE_NOISE, 440);
    auto b = synth_render_osc(0, 64);
    EXPECT_EQ(a, b);
    // n + 2 n[-1] + n[-2] has a zero at half the sample rate.
    std::vector<double> x(a.begin(), a.begin() + 4096);
    auto m = synth_spectrum(x);
    double low = 0, high = 0;
    for (size_t k = 1; k < 100; k++) low += m[k];
    for (size_t k = m.size() - 100; k < m.size(); k++) high += m[k];
    EXPECT_LT(high, low / 100);
}

TEST_F(SynthWave, KarplusStrong) {
    // A plucked string at 441 Hz: period 100 samples, decaying with feedback below 1.
    yva_osc* o = synth_play(0, YVA_WAVE_KS, 441);
    o->feedback = 0.99f;
    auto x = synth_render_osc(0, 200);
    double early = 0, late = 0;
    for (int i = 0; i < 1000; i++) early = std::max(early, std::fabs(x[i]));
    for (size_t i = x.size() - 1000; i < x.size(); i++) late = std::max(late, std::fabs(x[i]));
    EXPECT_GT(early, 0.05);
    EXPECT_LT(late, early);
    std::vector<double> y(x.begin(), x.begin() + 8192);
    EXPECT_NEAR(synth_peak_frequency(y), 441.0 * 100 / 100.5, 5.0);  // the averaging adds half a sample
    EXPECT_LT(o->phase_acc, 100u);

    struct {
        float hz;
        bool sounds;
    } cases[] = {{50, false}, {55, true}, {30000, true}, {50000, true}, {54.9f, false}};
    for (const auto& k : cases) {
        yva_osc* s = synth_play(1, YVA_WAVE_KS, k.hz);
        s->feedback = 5.0f;  // limited to 1
        auto v = synth_render_osc(1, 8);
        double peak = 0;
        for (double d : v) peak = std::max(peak, std::fabs(d));
        EXPECT_EQ(peak > 0, k.sounds) << k.hz;
        EXPECT_LT(peak, 2.0) << k.hz;
        EXPECT_LT(s->phase_acc, (uint32_t)YVA_KS_LEN) << k.hz;
        yva_osc_free(1);
    }
    // Note-off releases the string: with the default envelope it is damped at once.
    synth_release(0);
    EXPECT_EQ(o->note_on_time, YVA_NO_TIME);
    EXPECT_EQ(o->note_off_time, yva_now_samples());
    auto after = synth_render_osc(0, 2);
    for (size_t i = 64; i < after.size(); i++) ASSERT_EQ(after[i], 0.0) << i;
}

// Loudest output sample of the next n blocks.
int16_t loudest(int blocks) {
    int16_t peak = 0;
    for (int16_t v : synth_render(blocks)) peak = std::max<int16_t>(peak, (int16_t)std::abs(v));
    return peak;
}

// A note-off ends an oscillator's sound whatever its wave and role: a string held at
// any decay, and an oscillator made a modulation source while it sounded.
TEST_F(SynthWave, NoteOffEndsTheSoundOfStringsAndModulationSources) {
    for (const char* feedback : {"0.99", "1"}) {
        yva_add_message_plain((std::string("v5w6f220b") + feedback + "l1").c_str());
        EXPECT_GT(loudest(8), 1000) << feedback;
        yva_add_message_plain("v5l0");
        loudest(1);
        EXPECT_EQ(loudest(30), 0) << feedback;
        EXPECT_NE(yva_global.oscs[5]->status, YVA_ON) << feedback;
    }

    // Breakpoint times far beyond 32 bits of samples keep the envelope and its release.
    for (const char* eg : {"A2147483647,1,10,0", "A10,1,100000000,0.5,10,0"}) {
        yva_add_message_plain((std::string("v2w0f440") + eg + "l1").c_str());
        loudest(8);
        yva_add_message_plain("v2l0");
        loudest(8);
        EXPECT_EQ(loudest(30), 0) << eg;
        EXPECT_NE(yva_global.oscs[2]->status, YVA_ON) << eg;
    }

    yva_add_message_plain("v1w0f300l1");
    EXPECT_GT(loudest(8), 1000);
    yva_add_message_plain("v0w0f440L1l1");
    loudest(8);
    EXPECT_EQ(yva_global.oscs[1]->role, YVA_ROLE_MOD_SOURCE);
    yva_add_message_plain("v0l0Zv1l0");
    loudest(1);
    EXPECT_EQ(loudest(30), 0);
    EXPECT_NE(yva_global.oscs[1]->status, YVA_ON);
}

TEST_F(SynthWave, KarplusStrongNeedsItsBuffers) {
    yva_config c = yva_default_config();
    c.ks_buffers = 0;
    start(c);
    synth_play(0, YVA_WAVE_KS, 441);
    auto x = synth_render_osc(0, 4);
    for (double v : x) ASSERT_EQ(v, 0.0);
}

TEST_F(SynthWave, InputsOverwriteAndNeverCountAsSilent) {
    for (int i = 0; i < 128; i++) {
        yva_global.audio_in[i] = (int16_t)(i & 1 ? -16384 : 8192);
        yva_global.external_in[i] = (int16_t)(i & 1 ? 32767 : -32768);
    }
    struct {
        int wave;
        double value;
    } cases[] = {{YVA_WAVE_AUDIO_IN_L, 0.25},
                 {YVA_WAVE_AUDIO_IN_R, -0.5},
                 {YVA_WAVE_EXT_IN_L, -1.0},
                 {YVA_WAVE_EXT_IN_R, 32767 / 32768.0}};
    for (const auto& k : cases) {
        synth_play(0, k.wave, 440);
        int32_t block[64];
        std::fill(block, block + 64, 12345);
        yva_global.oscs[0]->render_stamp = YVA_NO_TIME;
        int32_t peak = yva_render_osc(0, block);
        EXPECT_EQ(peak, YVA_ONE);
        for (int32_t v : block) ASSERT_NEAR(v / 8388608.0, k.value, 1e-6) << k.wave;
        yva_osc_free(0);
    }
    // Released to a level above 0 and fed silence, an input oscillator keeps running.
    yva_osc* o = synth_play(0, YVA_WAVE_AUDIO_IN_L, 440);
    o->bp_values[0][1] = 0.5f;
    std::fill(yva_global.audio_in, yva_global.audio_in + 128, 0);
    synth_release(0);
    synth_render(3);
    EXPECT_EQ(o->status, YVA_ON);
}

std::vector<int16_t> wavetable_sample;
const int16_t* wavetable_lookup(int preset, uint32_t* length) {
    if (preset != 19) return nullptr;
    *length = (uint32_t)wavetable_sample.size();
    return wavetable_sample.data();
}

TEST_F(SynthWave, Wavetable) {
    // Four frames of 256 samples, frame k a constant k * 8192 - 12000 (cycle-free levels).
    wavetable_sample.assign(1024, 0);
    for (int k = 0; k < 4; k++)
        std::fill(wavetable_sample.begin() + 256 * k, wavetable_sample.begin() + 256 * (k + 1),
                  (int16_t)(k * 8192 - 12000));
    yva_global.sample_lookup = wavetable_lookup;
    struct {
        float duty;
        double level;
    } cases[] = {{0, -12000}, {1, 3 * 8192 - 12000}, {0.5f, 1.5 * 8192 - 12000}, {-1, -12000}, {2, 3 * 8192 - 12000}};
    for (const auto& k : cases) {
        yva_osc* o = synth_play(0, YVA_WAVE_WAVETABLE, 440);
        o->dut_coefs[0] = k.duty;
        auto x = synth_render_osc(0, 3);
        EXPECT_NEAR(x.back(), k.level / 32768.0, 2e-3) << k.duty;
        yva_osc_free(0);
    }
    wavetable_sample.resize(511);  // too short
    synth_play(0, YVA_WAVE_WAVETABLE, 440);
    for (double v : synth_render_osc(0, 2)) ASSERT_EQ(v, 0.0);
    yva_global.oscs[0]->preset = 20;  // no data
    wavetable_sample.resize(1024);
    for (double v : synth_render_osc(0, 2)) ASSERT_EQ(v, 0.0);
    yva_global.sample_lookup = nullptr;
}

// An amp stage scales what its chain renders; chained oscillators play only through
// their parent, whatever their index; auto-stop takes the whole chain.
TEST_F(SynthWave, AmpStageAndChains) {
    yva_osc* child = synth_play(2, YVA_WAVE_SAW_UP, 440);
    yva_osc* parent = synth_play(5, YVA_WAVE_AMP_STAGE, 440, 0.5f);
    parent->chained = 2;
    child->role = YVA_ROLE_CHAINED;
    synth_render(2);
    uint32_t stamp = child->render_stamp;
    auto x = synth_channel(synth_render(8), 0);
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    // A full-scale saw on the centre of bus 0 peaks near 3264 * 0.71; half of that here.
    EXPECT_NEAR(peak, 3264 * 0.707 * 0.5, 60);
    EXPECT_EQ(child->render_stamp, stamp + 8 * 64);

    synth_release(5);
    synth_render(2);
    EXPECT_EQ(parent->status, YVA_OFF);
    EXPECT_EQ(child->status, YVA_OFF);
    for (int16_t v : synth_render(2)) ASSERT_EQ(v, 0);
}

TEST_F(SynthWave, ReleasedOscillatorStopsWhenQuiet) {
    yva_osc* o = synth_play(0, YVA_WAVE_SINE, 440);
    o->bp_times[0][1] = 4410;  // 100 ms release
    synth_render(4);
    synth_release(0);
    EXPECT_EQ(o->note_off_time, yva_now_samples());
    int blocks = 0;
    while (o->status == YVA_ON && blocks < 200) {
        yva_render_block();
        blocks++;
    }
    EXPECT_EQ(o->status, YVA_OFF);
    EXPECT_GT(blocks, 30);
    EXPECT_LT(blocks, 80);
    EXPECT_EQ(o->phase_acc, 0u);
}

TEST_F(SynthWave, ModulationValues) {
    struct {
        int wave;
        double at_zero, at_quarter;
    } cases[] = {
        {YVA_WAVE_SINE, 0, 1},     {YVA_WAVE_SAW_UP, -1, -0.5}, {YVA_WAVE_SAW_DOWN, 1, 0.5},
        {YVA_WAVE_TRIANGLE, 0, 1}, {YVA_WAVE_PULSE, -1, -1},    {YVA_WAVE_KS, 0, 0},
    };
    for (const auto& k : cases) {
        yva_osc* o = synth_play(9, k.wave, 689.0625f / 4);  // a quarter cycle per block
        yva_osc_control_update(9);
        EXPECT_NEAR(yva_mod_value(9) / 8388608.0, k.at_zero, 2e-3) << k.wave;
        EXPECT_NEAR(yva_mod_value(9) / 8388608.0, k.at_zero, 2e-3) << "cached " << k.wave;
        yva_global.block_counter++;
        yva_osc_control_update(9);
        EXPECT_NEAR(yva_mod_value(9) / 8388608.0, k.at_quarter, 2e-3) << k.wave;
        (void)o;
        yva_osc_free(9);
        yva_global.block_counter = 0;
    }
    // A pulse with duty 0 plays as 0.5 and leaves 0.5 in its control state.
    yva_osc* p = synth_play(9, YVA_WAVE_PULSE, 100);
    p->dut_coefs[0] = 0;
    yva_osc_control_update(9);
    yva_mod_value(9);
    EXPECT_EQ(yva_global.controls[9]->duty, 0.5f);
    // Noise above 689.0625 Hz draws a new value every block.
    synth_play(8, YVA_WAVE_NOISE, 1000);
    int32_t last = 0, changes = 0;
    for (int b = 0; b < 10; b++) {
        yva_global.block_counter++;
        yva_osc_control_update(8);
        int32_t v = yva_mod_value(8);
        changes += v != last;
        last = v;
    }
    EXPECT_EQ(changes, 10);
}

// A modulation source's control update and value are computed once per block, however
// many oscillators read it.
TEST_F(SynthWave, ModulationSourceSharedByReaders) {
    yva_osc* lfo = synth_play(10, YVA_WAVE_SINE, 2);
    lfo->role = YVA_ROLE_MOD_SOURCE;
    lfo->status = YVA_OFF;
    for (int r = 0; r < 3; r++) {
        yva_osc* o = synth_play(r, YVA_WAVE_SINE, 440);
        o->mod_source[0] = 10;
        o->lfr_coefs[YVA_IN_MOD0] = 1;
    }
    yva_render_block();
    uint32_t phase = lfo->phase_acc;
    yva_render_block();
    double hz = yva_freq_of_logfreq(yva_global.controls[10]->logfreq);
    EXPECT_NEAR(hz, 2.0, 1e-3);
    EXPECT_EQ(lfo->phase_acc - phase, yva_sat_u32(hz / 689.0625 * 2147483648.0));
    EXPECT_FLOAT_EQ(yva_global.controls[0]->logfreq, yva_global.controls[2]->logfreq);
    EXPECT_NE(yva_global.controls[0]->logfreq, 0.0f);
}

}  // namespace
