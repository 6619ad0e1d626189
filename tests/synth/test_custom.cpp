// The custom wave: the engine calls the installed operations table at note-on,
// note-off, render and modulation reads, gated by feature bit 6.
#include <gtest/gtest.h>

#include <vector>

#include "synth_test_util.h"
#include "yva_custom.h"
#include "yva_wire.h"

namespace {

struct Calls {
    int init = 0, deinit = 0, note_on = 0, note_off = 0, mod_trigger = 0, render = 0, mod_value = 0;
    float hz = 0;
    uint16_t osc = 0xFFFF;
};
Calls calls;

// Fills the block with a ramp i * 1000 and reports the last sample as peak.
int32_t fake_render(int32_t* block, uint16_t osc) {
    calls.render++;
    calls.osc = osc;
    for (int i = 0; i < 64; i++) block[i] = i * 1000;
    return 63000;
}

const yva_custom_osc fake = {
    [] { calls.init++; },
    [] { calls.deinit++; },
    [](uint16_t osc, float hz) {
        calls.note_on++;
        calls.osc = osc;
        calls.hz = hz;
    },
    [](uint16_t) { calls.note_off++; },
    [](uint16_t) { calls.mod_trigger++; },
    fake_render,
    [](uint16_t) {
        calls.mod_value++;
        return (int32_t)12345;
    },
};

class SynthCustom : public SynthEngine {
protected:
    void SetUp() override {
        yva_set_custom_osc(&fake);
        SynthEngine::SetUp();
        calls = Calls{};
    }
    void TearDown() override {
        SynthEngine::TearDown();
        yva_set_custom_osc(nullptr);
    }
    void start_with_features(uint16_t features) {
        yva_config c = yva_default_config();
        c.features = features;
        yva_stop();
        calls = Calls{};
        yva_start(&c);
    }
};

TEST_F(SynthCustom, RenderedThroughTheTable) {
    synth_play(3, YVA_WAVE_CUSTOM, 330);
    EXPECT_EQ(calls.note_on, 1);
    EXPECT_EQ(calls.osc, 3);
    EXPECT_NEAR(calls.hz, 330, 0.5);
    auto x = synth_render_osc(3, 2);
    EXPECT_EQ(calls.render, 2);
    for (int i = 0; i < 64; i++) ASSERT_EQ(x[i] * 8388608.0, i * 1000.0) << i;
    // The note-off goes to the table only: the oscillator is not released by the engine.
    synth_release(3);
    EXPECT_EQ(calls.note_off, 1);
    EXPECT_EQ(yva_global.oscs[3]->note_off_time, YVA_NO_TIME);
}

TEST_F(SynthCustom, FeatureBitSixGatesTheCalls) {
    const uint16_t features = yva_default_config().features;
    start_with_features(features & ~YVA_FEATURE_CUSTOM);
    synth_play(0, YVA_WAVE_CUSTOM, 440);
    for (double v : synth_render_osc(0, 4)) ASSERT_EQ(v, 0.0);
    EXPECT_EQ(yva_mod_value(0), 0);
    yva_stop();
    EXPECT_EQ(calls.init + calls.note_on + calls.render + calls.mod_value + calls.deinit, 0);

    start_with_features(features | YVA_FEATURE_CUSTOM);
    EXPECT_EQ(calls.init, 1);
    yva_stop();
    EXPECT_EQ(calls.deinit, 1);
    start_with_features(features | YVA_FEATURE_CUSTOM);
}

TEST_F(SynthCustom, NoTableRendersSilence) {
    yva_set_custom_osc(nullptr);
    synth_play(0, YVA_WAVE_CUSTOM, 440);
    for (double v : synth_render_osc(0, 3)) ASSERT_EQ(v, 0.0);
    synth_release(0);
    EXPECT_EQ(yva_mod_value(0), 0);
    EXPECT_EQ(calls.render + calls.note_off + calls.mod_value, 0);
}

TEST_F(SynthCustom, ModulationSourceValueAndTrigger) {
    yva_osc* src = synth_play(1, YVA_WAVE_CUSTOM, 5);
    yva_osc* o = synth_play(0, YVA_WAVE_SINE, 440);
    o->mod_source[0] = 1;
    src->role = YVA_ROLE_MOD_SOURCE;
    EXPECT_EQ(yva_mod_source_value(o, 0), 12345);
    EXPECT_EQ(yva_mod_source_value(o, 0), 12345);
    EXPECT_EQ(calls.mod_value, 1);  // once per block
    // A note-on of the owner through the change queue restarts the source.
    yva_global.oscs[0]->amp_coefs[YVA_IN_VELOCITY] = 1;
    yva_add_message_plain("v0l1");
    yva_render_block();
    EXPECT_EQ(calls.mod_trigger, 1);
}

}  // namespace
