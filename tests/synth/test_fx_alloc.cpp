// Once effects are set up, blocks allocate nothing: every heap call of this executable
// is counted (malloc, calloc and realloc are wrapped at link time, operator new goes
// through malloc).
#include <gtest/gtest.h>

#include "heap_counter.h"
#include "synth_test_util.h"

namespace {

using SynthFxAlloc = SynthEngine;

TEST_F(SynthFxAlloc, BlocksWithEveryEffectAllocateNothing) {
    // Oscillators with every filter type and distortion on four buses.
    for (int i = 0; i < 48; i++) {
        yva_osc* o = synth_play(i, i % 2 ? YVA_WAVE_SAW_UP : YVA_WAVE_NOISE, 80.0f + 53 * i, 0.3f);
        o->bus = (uint16_t)(i % 4);
        ASSERT_TRUE(yva_osc_set_filter_type(i, i % 7));
        o->flf_coefs[0] = yva_logfreq_of_freq(200.0f + 97 * i);
        o->flf_coefs[YVA_IN_EG0] = 0.5f;
        o->resonance = 0.3f + (i % 9);
        yva_osc_set_dist_flag(i, (uint8_t)(1 << (i % 3)), true);
        o->dsd_coefs[0] = 1.5f;
    }
    for (int b = 0; b < 4; b++) {
        yva_set_eq_db(b, 6.0f - 4 * b, -3.0f, 2.0f * b);
        yva_set_chorus(b, (uint16_t)(128 * (b + 1)), 0.5f, 0.3f + b, 0.7f);
        yva_set_echo(b, 0.4f, 30.0f + 100 * b, 2000.0f, 0.7f, b % 2 ? 0.5f : -0.5f);
        yva_set_reverb(b, 0.3f, 0.9f, 0.3f, 4000.0f);
        yva_set_bus_dist_flag(b, YVA_DIST_CRUSH, b == 1);
        yva_set_bus_dist_flag(b, YVA_DIST_FOLD, b == 2);
        yva_set_bus_crush_bits(b, 8);
        yva_set_bus_crush_rate(b, 3);
    }
    for (int i = 40; i < 48; i++) synth_release(i);
    yva_render_block();  // the first block settles every oscillator
    long before = heap_calls.load();
    for (int b = 0; b < 400; b++) yva_render_block();
    EXPECT_EQ(heap_calls.load() - before, 0);

    // Changing the settings of effects that exist allocates nothing either.
    before = heap_calls.load();
    for (int b = 0; b < 4; b++) {
        yva_set_echo(b, 0.9f, 400.0f, 9000.0f, 0.95f, 0.2f);
        yva_set_chorus(b, 500, 0.8f, 2.0f, 0.3f);
        yva_set_reverb(b, 0.5f, 0.95f, 0.7f, 800.0f);
        yva_set_eq_db(b, -12.0f, 12.0f, 0.0f);
    }
    for (int b = 0; b < 50; b++) yva_render_block();
    EXPECT_EQ(heap_calls.load() - before, 0);

    // The counter sees the effects' allocations.
    yva_stop();
    yva_config c = yva_default_config();
    yva_start(&c);
    before = heap_calls.load();
    yva_set_echo(0, 0.5f, __builtin_nanf(""), __builtin_nanf(""), __builtin_nanf(""), __builtin_nanf(""));
    EXPECT_GT(heap_calls.load() - before, 0);
}

}  // namespace
