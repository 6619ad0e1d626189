// Steady-state blocks allocate nothing: every heap call of this executable is counted
// (malloc, calloc and realloc are wrapped at link time, operator new goes through malloc).
#include <gtest/gtest.h>

#include "heap_counter.h"
#include "synth_test_util.h"

namespace {

using SynthAlloc = SynthEngine;

TEST_F(SynthAlloc, SteadyStateBlocksAllocateNothing) {
    const int waves[] = {YVA_WAVE_SINE,  YVA_WAVE_PULSE, YVA_WAVE_SAW_DOWN,   YVA_WAVE_SAW_UP,   YVA_WAVE_TRIANGLE,
                         YVA_WAVE_NOISE, YVA_WAVE_KS,    YVA_WAVE_AUDIO_IN_L, YVA_WAVE_EXT_IN_R, YVA_WAVE_AMP_STAGE};
    for (int i = 0; i < 100; i++) {
        yva_osc* o = synth_play(i, waves[i % 10], 100.0f + 37 * i);
        o->bus = (uint16_t)(i % 4);
        o->pan_coefs[YVA_IN_EG0] = 0.1f;
        o->feedback = 0.98f;
        if (i % 10 == 0 && i > 0) o->mod_source[0] = (uint16_t)(i - 1);
    }
    yva_global.oscs[20]->chained = 21;
    yva_global.oscs[21]->role = YVA_ROLE_CHAINED;
    for (int i = 50; i < 60; i++) synth_release(i);
    yva_render_block();  // first block settles every oscillator
    long before = heap_calls.load();
    for (int b = 0; b < 500; b++) yva_render_block();
    EXPECT_EQ(heap_calls.load() - before, 0);
    // The counter sees the engine's allocations.
    before = heap_calls.load();
    ASSERT_TRUE(yva_osc_check(200, nullptr));
    EXPECT_GT(heap_calls.load() - before, 0);
}

}  // namespace
