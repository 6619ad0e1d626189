// Wire commands reach the filter, EQ, distortion and bus effect settings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "synth_test_util.h"
#include "yva_wire.h"

namespace {

using SynthFxWire = SynthEngine;

TEST_F(SynthFxWire, BusCommandsSetTheEffects) {
    // One string carries four commands, x, M, h and k; note that k gives the level before the
    // delay, the reverse of yva_set_chorus.
    add_message("x-3,6,0M1,10,743.039,0.5,0h0.5,0.9,0.3,4000k0.5,200,2,0.4Z", 0);
    yva_render_block();
    const yva_bus_state* s = yva_global.bus_states[0];
    EXPECT_EQ(s->eq_low, yva_eq_gain_of_db(-3));
    EXPECT_EQ(s->eq_mid, yva_eq_gain_of_db(6));
    EXPECT_EQ(s->eq_high, YVA_ONE);
    EXPECT_EQ(s->echo_level, YVA_ONE);
    // 10 ms at 44100 Hz is 441 samples.
    EXPECT_EQ(s->echo_delay, 441u);
    EXPECT_NEAR(s->echo_feedback / 8388608.0, 0.5, 1e-6);
    ASSERT_TRUE(s->echo_lines[0]);
    ASSERT_TRUE(s->reverb);
    EXPECT_FLOAT_EQ(s->reverb_liveness, 0.9f);
    EXPECT_EQ(s->reverb_level, YVA_ONE / 2);
    ASSERT_TRUE(s->chorus_lines[0]);
    // The line rests at half the 200 samples asked for, the centre of the LFO's sweep.
    EXPECT_EQ(s->chorus_lines[0]->delay, 100);
    EXPECT_EQ(s->chorus_level, YVA_ONE / 2);
}

TEST_F(SynthFxWire, FilterTypeRefusedOnceWhereApplied) {
    add_message("v0w0f440G4R2l1Z", 0);
    yva_render_block();
    ASSERT_TRUE(yva_global.oscs[0]);
    EXPECT_EQ(yva_global.oscs[0]->filtype, 4);
    testing::internal::CaptureStderr();
    add_message("v0G9Z", 0);
    // Ten blocks are rendered so that a refusal repeated in a later block would print a second
    // line and break the exact match below.
    synth_render(10);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unrecognized filter type 9\n");
    EXPECT_EQ(yva_global.oscs[0]->filtype, 4);
}

}  // namespace
