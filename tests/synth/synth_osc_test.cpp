// Oscillator records: allocation, growth, reset, control-rate update and conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "synth_test_util.h"

namespace {

using SynthOsc = SynthEngine;

// A slot's record is created by the first yva_osc_check on it, and the null capacity pointer asks
// for the default of 8 breakpoint slots per set. The oscillator and its control record come into
// being together, so both are read here.
TEST_F(SynthOsc, ResetValues) {
    ASSERT_TRUE(yva_osc_check(12, nullptr));
    const yva_osc* o = yva_global.oscs[12];
    const yva_osc_control* c = yva_global.controls[12];
    EXPECT_EQ(o->index, 12);
    EXPECT_EQ(o->wave, YVA_WAVE_SINE);
    EXPECT_EQ(o->preset, 0x7FFF);
    EXPECT_EQ(o->note_source_channel, 255);
    EXPECT_TRUE(std::isnan(o->midi_note));
    EXPECT_TRUE(std::isnan(o->phase));
    EXPECT_EQ(o->sample_offset, 0xFFFF);
    const float amp[10] = {1, 0, 1, 1, 0, 0, 0, 0, 0, 0}, lfr[10] = {0, 1, 0, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(o->amp_coefs[i], amp[i]);
        EXPECT_EQ(o->lfr_coefs[i], lfr[i]);
        EXPECT_EQ(o->dut_coefs[i], i ? 0.0f : 0.5f);
        EXPECT_EQ(o->pan_coefs[i], i ? 0.0f : 0.5f);
        EXPECT_EQ(o->dsm_coefs[i], i ? 0.0f : 1.0f);
    }
    EXPECT_FLOAT_EQ(o->resonance, 0.7f);
    EXPECT_EQ(o->chained, YVA_NO_OSC);
    EXPECT_EQ(o->mod_source[0], YVA_NO_OSC);
    EXPECT_EQ(o->algo_source[5], 0x7FFF);
    EXPECT_EQ(o->bp_capacity[0], 8);
    EXPECT_EQ(o->bp_capacity[1], 8);
    EXPECT_EQ(o->bp_times[0][0], 0);
    EXPECT_EQ(o->bp_times[0][1], 0);
    // A time of -1 marks an unused slot. Set 0 therefore starts with two points, level 1.0 and
    // then 0.0, both at time 0, and set 1 starts empty. Tests that need a longer release change
    // the time of the second point.
    EXPECT_EQ(o->bp_times[0][2], -1);
    EXPECT_EQ(o->bp_values[0][0], 1.0f);
    EXPECT_EQ(o->bp_values[0][1], 0.0f);
    EXPECT_EQ(o->bp_times[1][0], -1);
    EXPECT_EQ(o->stop_when_quiet, 1);
    EXPECT_EQ(o->status, YVA_OFF);
    EXPECT_EQ(o->render_stamp, YVA_NO_TIME);
    EXPECT_EQ(o->note_on_time, YVA_NO_TIME);
    EXPECT_EQ(o->note_off_time, 0u);
    EXPECT_EQ(c->amp, 0.0f);
    EXPECT_EQ(c->pan, 0.5f);
    EXPECT_EQ(c->prev_duty, 0.5f);
    // NaN stands for no earlier cutoff. FilterFrequencySlewAndFloor relies on this state: a note's
    // first block takes its target in one step.
    EXPECT_TRUE(std::isnan(c->prev_filter_logfreq));
    EXPECT_EQ(c->drive, 1.0f);
    EXPECT_EQ(c->mix, 1.0f);
}

TEST_F(SynthOsc, RangeAndVoiceChecks) {
    // The capture must start before the first rejected call, because the text is compared whole
    // and in order. The accepted calls in between must print nothing.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(yva_osc_check(254, nullptr));
    EXPECT_FALSE(yva_osc_check(-1, nullptr));
    EXPECT_TRUE(yva_osc_check(253, nullptr));  // the last chorus LFO slot
    // The second argument is the voice's size, and 0 means no bound. With size 3 the valid numbers
    // are 0 to 2, so 2 passes and 3 is refused.
    EXPECT_TRUE(yva_voice_osc_check(5, 0, "addressed"));
    EXPECT_TRUE(yva_voice_osc_check(2, 3, "addressed"));
    EXPECT_FALSE(yva_voice_osc_check(3, 3, "chained_osc"));
    EXPECT_FALSE(yva_voice_osc_check(1, 1, "reset"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "osc 254 out of range 0..253, dropped\n"
              "osc -1 out of range 0..253, dropped\n"
              "chained_osc osc 3 is outside this voice's 3 oscs, ignored\n"
              "reset osc 1 is outside this voice's 1 osc, ignored\n");
}

// Growing keeps the record and its breakpoints, adds empty slots, and never writes past
// the new block (checked under AddressSanitizer).
TEST_F(SynthOsc, Growth) {
    ASSERT_TRUE(yva_osc_check(4, nullptr));
    yva_osc* o = yva_global.oscs[4];
    o->wave = YVA_WAVE_TRIANGLE;
    o->velocity = 0.25f;
    for (int j = 0; j < 8; j++) {
        o->bp_times[0][j] = 100 + j;
        o->bp_values[0][j] = 0.1f * j;
        o->bp_times[1][j] = 200 + j;
        o->bp_values[1][j] = -0.1f * j;
    }
    // Capacities are rounded up to a multiple of 8 and do not shrink: 9 gives 16, 17 gives 24, and
    // asking for 3 leaves 16. The ceiling is 24, so a request for 30 returns false but still grows
    // the set to 24.
    struct {
        int eg0, eg1;
        bool ok;
        int cap0, cap1;
    } steps[] = {{9, 0, true, 16, 8}, {16, 8, true, 16, 8}, {3, 17, true, 16, 24}, {30, 1, false, 24, 24}};
    for (const auto& s : steps) {
        yva_bp_capacity caps{s.eg0, s.eg1};
        EXPECT_EQ(yva_osc_ensure(4, &caps), s.ok) << s.eg0 << "," << s.eg1;
        // Growth may move the record to a new block, so the pointer has to be fetched again after
        // each yva_osc_ensure. The old one may point to freed memory.
        o = yva_global.oscs[4];
        ASSERT_EQ(o->bp_capacity[0], s.cap0);
        ASSERT_EQ(o->bp_capacity[1], s.cap1);
        EXPECT_EQ(o->wave, YVA_WAVE_TRIANGLE);
        EXPECT_EQ(o->velocity, 0.25f);
        EXPECT_EQ(o->index, 4);
        for (int j = 0; j < 8; j++) {
            EXPECT_EQ(o->bp_times[0][j], 100 + j);
            EXPECT_FLOAT_EQ(o->bp_values[0][j], 0.1f * j);
            EXPECT_EQ(o->bp_times[1][j], 200 + j);
        }
        for (int k = 0; k < 2; k++)
            for (int j = 8; j < o->bp_capacity[k]; j++) {
                o->bp_times[k][j] = -1;  // writes the whole array
                EXPECT_TRUE(std::isnan(o->bp_values[k][j]));
            }
        EXPECT_EQ(yva_global.controls[4]->pan, 0.5f);
    }
    // A new record asked with capacities gets them at once.
    yva_bp_capacity big{22, 8};
    EXPECT_TRUE(yva_osc_ensure(9, &big));
    EXPECT_EQ(yva_global.oscs[9]->bp_capacity[0], 24);
    yva_osc_free(9);
    EXPECT_EQ(yva_global.oscs[9], nullptr);
    EXPECT_EQ(yva_global.controls[9], nullptr);
}

// Control update with the reset coefficients.
TEST_F(SynthOsc, ControlUpdateDefaults) {
    // Expected logfreq is (note - 69) / 12, in octaves from 440 Hz: note 60 gives -0.75, which is
    // 261.63 Hz. A NaN note adds nothing, which leaves 440 Hz.
    struct {
        float note, velocity;
        float logfreq, hz, amp;
    } cases[] = {
        {69, 1, 0, 440, 1},  {81, 1, 1, 880, 1}, {57, 0.5f, -1, 220, 0.5f}, {60, 0, -0.75f, 261.6256f, 0},
        {NAN, 1, 0, 440, 1},
    };
    for (const auto& k : cases) {
        yva_osc* o = synth_play(0, YVA_WAVE_SINE, 440, k.velocity);
        // With the constant pitch term at 0, the note alone decides logfreq.
        o->lfr_coefs[0] = 0;
        o->midi_note = k.note;
        // Clearing the stamp keeps an update already made for this time from standing in for the
        // one called below, which must see the fields just written.
        o->control_stamp = YVA_NO_TIME;
        yva_osc_control_update(0);
        const yva_osc_control* c = yva_global.controls[0];
        EXPECT_NEAR(c->logfreq, k.logfreq, 1e-6) << k.note;
        EXPECT_NEAR(yva_freq_of_logfreq(c->logfreq), k.hz, k.hz * 0.001) << k.note;
        EXPECT_NEAR(c->amp, k.amp, 2e-3) << k.note;
        yva_osc_free(0);
    }
}

// The inputs multiply, and a coefficient acts as an exponent on its input: velocity 0.5 with
// coefficient 2 gives 0.25, and coefficient 0 turns the input into a factor of 1, even at velocity
// 0. Coefficient 0 of the array is a plain gain.
TEST_F(SynthOsc, AmplitudeCoefficients) {
    struct {
        const char* name;
        float c0, c_vel, c_eg0, c_mod0, velocity;
        float amp;
    } cases[] = {
        {"velocity 0 silences", 1, 1, 1, 0, 0, 0},     {"coefficient 0 skips its input", 1, 0, 1, 0, 0, 1},
        {"constant gain", 0.5f, 1, 1, 0, 1, 0.5f},     {"velocity squared", 1, 2, 1, 0, 0.5f, 0.25f},
        {"tiny results are 0", 0.001f, 1, 1, 0, 1, 0}, {"negative constant is silent", -1, 1, 1, 0, 1, 0},
    };
    for (const auto& k : cases) {
        yva_osc* o = synth_play(1, YVA_WAVE_SINE, 440, k.velocity);
        o->amp_coefs[0] = k.c0;
        o->amp_coefs[YVA_IN_VELOCITY] = k.c_vel;
        o->amp_coefs[YVA_IN_EG0] = k.c_eg0;
        o->control_stamp = YVA_NO_TIME;
        yva_osc_control_update(1);
        // The tolerance shrinks with the expected value. At 0 it is 0.0002, tight enough to fail
        // if the 0.001 gain were passed through instead of being cut to 0.
        EXPECT_NEAR(yva_global.controls[1]->amp, k.amp, 2e-3 * (k.amp + 0.1f)) << k.name;
        yva_osc_free(1);
    }
}

TEST_F(SynthOsc, FilterFrequencySlewAndFloor) {
    yva_osc* o = synth_play(2, YVA_WAVE_SINE, 440);
    o->flf_coefs[0] = 3.0f;
    o->resonance = 2.0f;
    yva_render_block();
    EXPECT_FLOAT_EQ(yva_global.controls[2]->filter_logfreq, 3.0f);
    o->flf_coefs[0] = -10.0f;
    // The target drops from 3 to -10, but the cutoff falls by at most 1.5 octaves a block. The
    // fourth step would reach -3 and stops at the floor of -2.75, where it stays.
    float expect[] = {1.5f, 0.0f, -1.5f, -2.75f, -2.75f};
    for (float e : expect) {
        yva_render_block();
        EXPECT_FLOAT_EQ(yva_global.controls[2]->filter_logfreq, e);
    }
}

TEST_F(SynthOsc, PortamentoAndPan) {
    yva_osc* o = synth_play(3, YVA_WAVE_SINE, 440);
    o->portamento_alpha = 0.5f;
    o->pan_coefs[0] = 0.9f;
    yva_render_block();
    const yva_osc_control* c = yva_global.controls[3];
    EXPECT_FLOAT_EQ(c->prev_pan, 0.9f);  // no sweep on the note's first block
    EXPECT_FLOAT_EQ(c->pan, 0.9f);
    EXPECT_FLOAT_EQ(c->logfreq, 0.0f);
    // Each block keeps alpha of the old pitch and takes the rest from the target, so with 0.5 the
    // glide to 1.0 goes 0, 0.5, 0.75. Pan is not smoothed this way: it takes its new value at once
    // and prev_pan keeps the last block's.
    o->lfr_coefs[0] = 1.0f;
    o->pan_coefs[0] = 0.1f;
    yva_render_block();
    EXPECT_FLOAT_EQ(c->logfreq, 0.5f);
    EXPECT_FLOAT_EQ(c->prev_pan, 0.9f);
    EXPECT_FLOAT_EQ(c->pan, 0.1f);
    yva_render_block();
    EXPECT_FLOAT_EQ(c->logfreq, 0.75f);
}

TEST_F(SynthOsc, DistortionControls) {
    yva_osc* o = synth_play(3, YVA_WAVE_SINE, 440);
    o->dist_flags = 1;
    // Drive is 2 to the power of the control, which is clamped to -4..4, so 9 gives 16 and -9
    // gives 1/16. Mix is clamped to 0..1.
    struct {
        float dsd0, dsm0, drive, mix;
    } cases[] = {{0, 1, 1, 1}, {1, 0.5f, 2, 0.5f}, {9, 3, 16, 1}, {-9, -1, 1.0f / 16, 0}};
    for (const auto& k : cases) {
        o->dsd_coefs[0] = k.dsd0;
        o->dsm_coefs[0] = k.dsm0;
        yva_render_block();
        EXPECT_FLOAT_EQ(yva_global.controls[3]->drive, k.drive);
        EXPECT_FLOAT_EQ(yva_global.controls[3]->mix, k.mix);
    }
}

TEST(SynthConvert, Conversions) {
    EXPECT_EQ(yva_freq_of_logfreq(-99), 0.0f);
    EXPECT_FLOAT_EQ(yva_freq_of_logfreq(0), 440.0f);
    EXPECT_FLOAT_EQ(yva_freq_of_logfreq(1), 880.0f);
    EXPECT_FLOAT_EQ(yva_freq_of_logfreq(-2), 110.0f);
    // Zero and negative frequencies have no logarithm and return 0, the same value as 440 Hz, so a
    // caller cannot tell them apart by the result.
    EXPECT_EQ(yva_logfreq_of_freq(0), 0.0f);
    EXPECT_EQ(yva_logfreq_of_freq(-5), 0.0f);
    EXPECT_FLOAT_EQ(yva_logfreq_of_freq(440), 0.0f);
    EXPECT_FLOAT_EQ(yva_logfreq_of_freq(1760), 2.0f);
    for (float hz : {27.5f, 100.0f, 1000.0f, 4186.0f, 15000.0f}) {
        EXPECT_NEAR(yva_freq_of_logfreq(yva_logfreq_of_freq(hz)), hz, hz * 1e-4) << hz;
        EXPECT_NEAR(yva_logfreq_of_freq(hz), std::log2(hz / 440.0f), 1e-4) << hz;
    }
    EXPECT_FLOAT_EQ(yva_logfreq_of_note(81), 1.0f);
    EXPECT_FLOAT_EQ(yva_note_of_logfreq(-1), 57.0f);
    EXPECT_EQ(yva_clamped_log2(0), -4.0f);
    EXPECT_EQ(yva_clamped_log2(1000), 4.0f);
    EXPECT_FLOAT_EQ(yva_clamped_log2(2), 1.0f);
    EXPECT_EQ(yva_clamped_exp2(10), 16.0f);
    EXPECT_EQ(yva_clamped_exp2(-10), 1.0f / 16);
    EXPECT_EQ(yva_ms_to_samples(500), 22050u);
    // The fraction of a millisecond is dropped before the conversion: 743 * 44.1 is 32766.3, cut
    // to 32766. Keeping the fraction would give 32768.
    EXPECT_EQ(yva_ms_to_samples(743.039), 32766u);
    EXPECT_EQ(yva_ms_to_samples(-3), 0u);
    EXPECT_EQ(yva_echo_max_samples(743.039f), 32768u);
    // A length of 0 ms still yields one sample.
    EXPECT_EQ(yva_echo_max_samples(0), 1u);
}

}  // namespace
