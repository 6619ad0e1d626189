// Compiled functions on the synthesizer: custom oscillators rendered through the
// custom wave and a bus effect run from the bus hook, with the engine rendering
// blocks on request (audio mode 0).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cc_compiler.h"
#include "cc_helpers.h"
#include "cc_osc.h"
#include "rv32_code.h"
#include "synth_test_util.h"
#include "yva_custom.h"
#include "yva_hooks.h"
#include "yva_osc.h"
#include "yva_render.h"

namespace {

// A compiled, decoded program, freed with the fixture.
struct compiled_program {
    cc_program program{};
    cc_code* code = nullptr;

    explicit compiled_program(const std::string& source) {
        char error[CC_ERROR_BYTES] = {};
        EXPECT_EQ(cc_compile(source.c_str(), source.size(), &program, error), CC_OK) << error;
        code = cc_program_decode(&program);
    }
    ~compiled_program() { release(); }
    // Lets go of the slots and the effect first, as they point to the image and code freed next. A
    // test may call this early and the destructor calls it again, so each step has to bear a
    // second call; clearing code keeps it from being freed twice.
    void release() {
        cc_synth_release(program.image);
        cc_code_free(code);
        code = nullptr;
        cc_program_free(&program);
    }
    // The target only borrows the image and code, so the program must live as long as it is
    // attached. A missing name gives a negative entry and a recorded failure.
    cc_attach_target target(const char* name) const {
        int32_t entry = cc_entry_find(&program, name);
        EXPECT_GE(entry, 0) << name;
        return {program.image, program.image_bytes, code, entry};
    }
};

class CcSynth : public SynthEngine {
protected:
    void SetUp() override {
        cc_sine_init();
        SynthEngine::SetUp();
    }
    void TearDown() override {
        for (int k = 0; k < CC_SLOTS; k++) cc_osc_detach(k);
        cc_effect_detach();
        SynthEngine::TearDown();
    }
};

// Each sample is a saw from the 32-bit phase, scaled by the ramped amplitude:
// b[i] = ((phase + i * step) >> 12) * ((amp0 + i * inc) >> 11) >> 9.
const char* const kSawOsc = R"(
int saw(int *b, int n, int *p) {
    int i; int ph = p[P_PHASE]; int a = p[P_AMP0];
    for (i = 0; i < n; i++) { b[i] = ((ph >> 12) * (a >> 11)) >> 9; ph += p[P_STEP]; a += p[P_AMP_INC]; }
    return 0;
}
// Copies the parameter block into the samples; counts blocks in the first state word.
int params(int *b, int n, int *p) {
    int i;
    for (i = 0; i < 32; i++) b[i] = p[i];
    p[P_STATE] = p[P_STATE] + 1;
    p[P_STATE + 7] = -7;
    return 0;
}
int bad(int *b, int n, int *p) { b[n] = 1; return 0; }
int fill(int *b, int n, int *p) { int i; for (i = 0; i < n; i++) b[i] = 0x123456; return 0; }
)";

// Recomputes the saw beside the engine, in the same integer steps, and asks for equal samples. The
// phase runs on through the six blocks and wraps as a uint32_t, while the amplitude starts afresh
// in each block from prev_amp.
TEST_F(CcSynth, OscillatorOutputIsTheFunctionsFormula) {
    compiled_program prog(kSawOsc);
    ASSERT_EQ(cc_osc_attach(0, prog.target("saw")), CC_ATTACH_OK);
    EXPECT_EQ(yva_custom_table(), &cc_custom_osc);
    yva_osc* o = synth_play(5, YVA_WAVE_CUSTOM, 440, 0.5f);
    o->phase = 0.25f;  // the start phase of the next note-on
    synth_play(5, YVA_WAVE_CUSTOM, 440, 0.5f);
    const yva_osc_control* c = yva_global.controls[5];

    uint32_t phase = 0x40000000u;
    std::vector<int32_t> block(64);
    for (int b = 0; b < 6; b++) {
        std::fill(block.begin(), block.end(), 0);
        yva_osc_control_update(5);  // once per block: the render sees the same values
        // Has to be read before the render, which moves prev_amp on to the block's end value.
        // Amplitudes have 23 fraction bits, so 0.5 becomes 4194304.
        const int32_t a0 = (int32_t)(c->prev_amp * 8388608.0);
        yva_render_osc(5, block.data());
        yva_global.block_counter++;
        // The factor is 2^32 / 44100, the phase step of 1 Hz at this sample rate; 440 Hz gives
        // about 42852281. Going through uint64_t keeps the low 32 bits of a step too large for
        // them.
        const uint32_t step = (uint32_t)(uint64_t)((double)yva_freq_of_logfreq(c->logfreq) * 97391.54866213152);
        const int32_t a1 = (int32_t)(c->amp * 8388608.0);
        EXPECT_GT(a1, 0);
        int32_t a = a0;
        for (int i = 0; i < 64; i++) {
            // The shifts keep the product inside 32 bits: at amplitude 1 the factors reach 4096
            // and -524288, and their product is exactly -2^31.
            const int32_t expect = (((int32_t)phase >> 12) * (a >> 11)) >> 9;
            ASSERT_EQ(block[i], expect) << "block " << b << " sample " << i;
            phase += step;
            // The division drops the remainder, so the ramp can end a little short of a1; the next
            // block's fresh start at prev_amp keeps this from adding up.
            a += (a1 - a0) / 64;
        }
    }
    EXPECT_EQ(cc_osc_stats(0).runs, 6);
    EXPECT_TRUE(cc_osc_stats(0).active);
}

// The params function copies its parameter block into the first 32 samples, so each rendered block
// is a snapshot of what the function was given.
TEST_F(CcSynth, ParameterBlockAndStateWords) {
    compiled_program prog(kSawOsc);
    ASSERT_EQ(cc_osc_attach(2, prog.target("params")), CC_ATTACH_OK);
    yva_osc* o = synth_play(7, YVA_WAVE_CUSTOM, 1000, 0.75f);
    o->preset = 2;
    o->bus = 1;
    o->midi_note = 60.5f;
    int32_t p[64];
    std::vector<std::vector<int32_t>> blocks;
    for (int b = 0; b < 3; b++) {
        if (b == 2) synth_release(7);
        std::memset(p, 0, sizeof p);
        yva_render_osc(7, p);
        yva_global.block_counter++;
        blocks.emplace_back(p, p + 32);
    }
    const yva_osc_control* c = yva_global.controls[7];
    const double hz = yva_freq_of_logfreq(c->logfreq);
    const uint32_t step = (uint32_t)(uint64_t)(hz * 97391.54866213152);
    // Each row follows one word over the three blocks. P_T counts samples, 64 a block. The phase
    // is kept modulo 2^32: at 1000 Hz, 64 steps of about 97391548 already pass it. params copies
    // the words before it writes the state, so P_STATE shows 0, 1, 2, and word 31 shows 0 and then
    // the -7 stored by the block before.
    struct {
        int word;
        int32_t expect[3];
    } cases[] = {
        {0, {7, 7, 7}},                                                              // P_OSC
        {1, {1, 0, 0}},                                                              // P_NOTE_ON
        {2, {0, 0, 1}},                                                              // P_RELEASED
        {3, {0, 64, 128}},                                                           // P_T
        {4, {44100, 44100, 44100}},                                                  // P_SR
        {5, {(int32_t)step, (int32_t)step, (int32_t)step}},                          // P_STEP
        {6, {0, (int32_t)(64 * step), (int32_t)(128 * step)}},                       // P_PHASE
        {7, {(int32_t)(hz * 65536), (int32_t)(hz * 65536), (int32_t)(hz * 65536)}},  // P_FREQ
        {8, {15488, 15488, 15488}},                                                  // P_NOTE: 60.5 x 256
        {9, {24576, 24576, 24576}},                                                  // P_VEL: 0.75 x 32768
        {13, {16384, 16384, 16384}},                                                 // P_DUTY 0.5
        {14, {16384, 16384, 16384}},                                                 // P_PAN 0.5
        {18, {2, 2, 2}},                                                             // P_PRESET
        {19, {1, 1, 1}},                                                             // P_BUS
        {20, {0, 0, 0}},
        {24, {0, 1, 2}},  // P_STATE persists
        {31, {0, -7, -7}},
    };
    for (const auto& k : cases)
        for (int b = 0; b < 3; b++) EXPECT_EQ(blocks[(size_t)b][(size_t)k.word], k.expect[b]) << k.word << " " << b;
    EXPECT_EQ(blocks[0][12], (blocks[0][11] - blocks[0][10]) / 64);  // P_AMP_INC
    EXPECT_EQ(blocks[1][10], blocks[0][11]);                         // this block's start is the last block's end
    // A new note clears the state words and the note-on counters.
    synth_play(7, YVA_WAVE_CUSTOM, 1000);
    std::memset(p, 0, sizeof p);
    yva_render_osc(7, p);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(p[24], 0);
    EXPECT_EQ(p[31], 0);
}

// bad stores to b[n], one word past its block, which ends the run with an error. The slot then
// goes inactive, and runs still counts the failed run.
TEST_F(CcSynth, RunErrorSilencesAndStopsTheSlot) {
    compiled_program prog(kSawOsc);
    ASSERT_EQ(cc_osc_attach(1, prog.target("bad")), CC_ATTACH_OK);
    yva_osc* o = synth_play(0, YVA_WAVE_CUSTOM, 440);
    o->preset = 1;
    yva_global.controls[0]->amp = 1;
    // Filled with 99 so that two kinds of silence differ: a failed run clears the block to 0,
    // while a stopped slot leaves the 99s alone and just returns a peak of 0.
    std::vector<int32_t> block(64, 99);
    EXPECT_EQ(cc_osc_render(block.data(), 0), 0);
    for (int32_t v : block) ASSERT_EQ(v, 0);
    cc_run_stats s = cc_osc_stats(1);
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.runs, 1);
    EXPECT_STREQ(s.error, "bad memory write");
    std::fill(block.begin(), block.end(), 99);
    EXPECT_EQ(cc_osc_render(block.data(), 0), 0);
    EXPECT_EQ(block[0], 99);
    EXPECT_EQ(cc_osc_stats(1).runs, 1);
    // Attaching again clears the error.
    ASSERT_EQ(cc_osc_attach(1, prog.target("fill")), CC_ATTACH_OK);
    s = cc_osc_stats(1);
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.runs, 0);
    EXPECT_EQ(s.error, nullptr);
    EXPECT_EQ(cc_osc_render(block.data(), 0), 0x123456);
}

// Silent oscillators are not run; presets outside 0-3 use slot 0; a detached slot is silent.
TEST_F(CcSynth, WhenABlockIsNotRun) {
    compiled_program prog(kSawOsc);
    ASSERT_EQ(cc_osc_attach(0, prog.target("fill")), CC_ATTACH_OK);
    synth_play(0, YVA_WAVE_CUSTOM, 440);
    yva_osc_control* c = yva_global.controls[0];
    std::vector<int32_t> block(64, 5);
    // With both ends of the ramp at 0 the function is not run: the peak is 0, the 5s stay and runs
    // does not move.
    c->amp = c->prev_amp = 0;
    EXPECT_EQ(cc_osc_render(block.data(), 0), 0);
    EXPECT_EQ(block[0], 5);
    EXPECT_EQ(cc_osc_stats(0).runs, 0);
    // 0x7FFF, -1 and 4 fall back to slot 0 and so give fill's constant as the peak; 3 is a slot of
    // its own with nothing attached, hence 0.
    struct {
        int16_t preset;
        int32_t peak;
    } cases[] = {{0x7FFF, 0x123456}, {-1, 0x123456}, {4, 0x123456}, {3, 0}};
    for (const auto& k : cases) {
        yva_global.oscs[0]->preset = k.preset;
        c->amp = 1;
        EXPECT_EQ(cc_osc_render(block.data(), 0), k.peak) << k.preset;
    }
    cc_osc_detach(0);
    std::fill(block.begin(), block.end(), 5);
    c->amp = 1;
    yva_global.oscs[0]->preset = 0;
    EXPECT_EQ(cc_osc_render(block.data(), 0), 0);
    EXPECT_EQ(block[0], 5);
    EXPECT_EQ(c->prev_amp, 1.0f);  // the block's start amplitude follows every call
}

// The state table grows to an engine restarted with more oscillators.
TEST_F(CcSynth, StateTableCoversARestartWithMoreOscillators) {
    compiled_program prog(kSawOsc);
    yva_config small = yva_default_config();
    small.max_oscs = 8;
    start(small);
    ASSERT_EQ(cc_osc_attach(0, prog.target("fill")), CC_ATTACH_OK);
    yva_config big = yva_default_config();
    big.max_oscs = 900;
    // The slot stays attached over the restart, as the last render shows. Oscillator 899 is the
    // highest of 900, so it needs the far end of the grown table.
    start(big);
    EXPECT_GE(cc_osc_state_count(), 904u);
    synth_play(899, YVA_WAVE_CUSTOM, 440);
    yva_global.controls[899]->amp = 1;
    std::vector<int32_t> block(64, 0);
    EXPECT_EQ(cc_osc_render(block.data(), 899), 0x123456);
}

// Attaching is refused while another table is installed, rather than replacing it, and the slot
// stays inactive.
TEST_F(CcSynth, AnotherCustomTableIsTaken) {
    static const yva_custom_osc other{};
    yva_set_custom_osc(&other);
    compiled_program prog(kSawOsc);
    EXPECT_EQ(cc_osc_attach(0, prog.target("fill")), CC_ATTACH_TAKEN);
    EXPECT_FALSE(cc_osc_stats(0).active);
    yva_set_custom_osc(&cc_custom_osc);
}

// Left and right halves of the bus block: an effect writing constants gives the mix of
// those constants on the output.
const char* const kEffect = R"(
int consts(int *b, int n, int ch) { int i; for (i = 0; i < n; i++) { b[i] = 0x100000; b[n + i] = -0x200000; } return 0; }
int swap(int *b, int n, int ch) { int i; int t; for (i = 0; i < n; i++) { t = b[i]; b[i] = b[n + i]; b[n + i] = t; } return 0; }
int bad(int *b, int n, int ch) { return b[2 * n]; }
)";

// Repeats the engine's integer mix. The gain is 16384 * 819 >> 4 = 838656, and >> 12 leaves 204;
// 0x100000 >> 11 is 512, so yva_soft_clip gets 512 * 204 = 104448 and answers 408, the value the
// tests expect.
int16_t mixed(int32_t bus_sample) {
    const int64_t g = ((int64_t)(8388608 >> 9) * 819) >> 4;  // bus volume 1
    return yva_soft_clip((int32_t)((bus_sample >> 11) * (g >> 12)));
}

int hook_calls[16];
void counting_hook(uint16_t bus, int32_t*, int) { hook_calls[bus & 15]++; }

TEST_F(CcSynth, EffectWritesBusSamples) {
    compiled_program prog(kEffect);
    std::memset(hook_calls, 0, sizeof hook_calls);
    // Installed before the effect, so the effect's hook has to pass the call on to it.
    yva_set_hook(yva_global.config.bus_hook, counting_hook);
    cc_effect_attach(prog.target("consts"), 0);
    cc_effect_attach(prog.target("consts"), 0);  // linked once
    const int16_t* out = yva_render_block();
    for (int i = 0; i < 64; i++) {
        ASSERT_EQ(out[2 * i], mixed(0x100000)) << i;
        ASSERT_EQ(out[2 * i + 1], mixed(-0x200000)) << i;
    }
    EXPECT_EQ(mixed(0x100000), 408);
    EXPECT_EQ(hook_calls[0], 1);  // the hook installed before is still called, once
    EXPECT_EQ(cc_effect_stats().runs, 1);

    // The left half is the first 64 words: swapping moves a left-panned tone right.
    cc_effect_attach(prog.target("swap"), 0);
    // At 441 Hz a cycle is 44100 / 441 = 100 samples, with a positive or negative peak every 50,
    // so a block of 64 holds at least one; that lets the right side be tested against 1000.
    yva_osc* o = synth_play(0, YVA_WAVE_SINE, 441);
    o->pan_coefs[0] = 0;
    yva_render_block();
    out = yva_render_block();
    int left = 0, right = 0;
    for (int i = 0; i < 64; i++) {
        left = std::max(left, std::abs(out[2 * i]));
        right = std::max(right, std::abs(out[2 * i + 1]));
    }
    EXPECT_EQ(left, 0);
    EXPECT_GT(right, 1000);

    // An effect on another bus leaves bus 0 alone.
    yva_reset();
    cc_effect_attach(prog.target("consts"), 3);
    out = yva_render_block();
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(cc_effect_stats().runs, 0);

    cc_effect_attach(prog.target("bad"), 0);
    yva_render_block();
    cc_run_stats s = cc_effect_stats();
    EXPECT_FALSE(s.active);
    EXPECT_EQ(s.runs, 1);
    EXPECT_STREQ(s.error, "bad memory read");
}

// The effect's hook is linked again after a start replaced the configuration.
TEST_F(CcSynth, EffectRelinksAfterAFreshStart) {
    compiled_program prog(kEffect);
    cc_effect_attach(prog.target("consts"), 0);
    // The fresh configuration has no bus hook, so the effect is not heard until the next attach
    // links it again.
    start(yva_default_config());
    EXPECT_EQ(yva_hook(yva_global.config.bus_hook), nullptr);
    EXPECT_EQ(yva_render_block()[0], 0);
    cc_effect_attach(prog.target("consts"), 0);
    EXPECT_EQ(yva_hook(yva_global.config.bus_hook), cc_effect_hook);
    EXPECT_EQ(yva_render_block()[0], 408);
}

// a and b have the same source but separate images. Releasing a empties slots 0 and 3 and leaves
// slot 1 running, so programs are told apart by their image, not by content.
TEST_F(CcSynth, ReleaseDetachesEverythingOfOneImage) {
    compiled_program a(kSawOsc), b(kSawOsc), e(kEffect);
    ASSERT_EQ(cc_osc_attach(0, a.target("fill")), CC_ATTACH_OK);
    ASSERT_EQ(cc_osc_attach(1, b.target("fill")), CC_ATTACH_OK);
    ASSERT_EQ(cc_osc_attach(3, a.target("saw")), CC_ATTACH_OK);
    cc_effect_attach(e.target("consts"), 0);
    a.release();
    EXPECT_FALSE(cc_osc_stats(0).active);
    EXPECT_TRUE(cc_osc_stats(1).active);
    EXPECT_FALSE(cc_osc_stats(3).active);
    EXPECT_EQ(cc_osc_image(0), nullptr);
    EXPECT_TRUE(cc_effect_stats().active);
    e.release();
    EXPECT_FALSE(cc_effect_stats().active);
    EXPECT_EQ(cc_effect_image(), nullptr);
}

TEST(CcSynthHelpers, SineIndexWrapsForNegativeAngles) {
    cc_sine_init();
    // A full turn is 65536, so four turns more must give the same sine; -1, for example, is
    // compared with 262143.
    for (int32_t angle : {-1, -64, -16384, -65536, INT32_MIN, INT32_MIN + 63})
        EXPECT_EQ(cc_isin(angle), cc_isin((int32_t)((uint32_t)angle + 65536u * 4))) << angle;
    EXPECT_EQ(cc_isin(-16384), -32767);
}

}  // namespace
