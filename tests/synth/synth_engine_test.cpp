// Engine start, stop and reset, hooks, block rendering, mixing and the clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "synth_test_util.h"

namespace {

TEST(SynthConfig, Defaults) {
    yva_config c = yva_default_config();
    EXPECT_EQ(c.features, 0x367);
    EXPECT_EQ(c.dump_enable, 0);
    EXPECT_EQ(c.audio_mode, 0);
    EXPECT_EQ(c.max_oscs, 250);
    EXPECT_EQ(c.max_buses, 4);
    EXPECT_EQ(c.ks_buffers, 1);
    EXPECT_EQ(c.max_sequences, 256u);
    EXPECT_EQ(c.max_voices, 64u);
    EXPECT_EQ(c.max_synths, 64u);
    EXPECT_EQ(c.max_memory_patches, 32u);
    EXPECT_FLOAT_EQ(c.render_load_threshold, 0.98f);
    EXPECT_EQ(c.capture_device, -1);
    EXPECT_EQ(c.playback_device, -1);
    EXPECT_EQ(c.osc_hook, nullptr);
    EXPECT_EQ(c.block_hook, nullptr);
    EXPECT_EQ(c.overload_hook, nullptr);
}

using SynthStart = SynthEngine;

TEST_F(SynthStart, StateAfterStart) {
    EXPECT_TRUE(yva_global.running);
    EXPECT_EQ(yva_global.block_counter, 0u);
    EXPECT_FLOAT_EQ(yva_global.tempo, 108.0f);
    EXPECT_EQ(yva_global.latency_ms, 0);
    EXPECT_FLOAT_EQ(yva_render_load(), 0.0f);
    // A block of 64 samples at 44100 Hz lasts about 1451 µs, so a threshold of 0.98 allows about
    // 1422 µs of rendering time.
    EXPECT_FLOAT_EQ(yva_global.render_load_threshold_us, 0.98f * 1451.0f);
    for (int b = 0; b < 4; b++) {
        EXPECT_FLOAT_EQ(yva_global.bus_volume[b], 1.0f);
        const yva_bus_state* s = yva_global.bus_states[b];
        EXPECT_EQ(s->eq_low, YVA_ONE);
        EXPECT_EQ(s->eq_mid, YVA_ONE);
        EXPECT_EQ(s->eq_high, YVA_ONE);
        EXPECT_EQ(s->crush_bits, 16);
        EXPECT_EQ(s->crush_rate, 1);
        EXPECT_EQ(s->chorus_max_delay, 512);
        EXPECT_FLOAT_EQ(s->reverb_liveness, 0.85f);
        EXPECT_FLOAT_EQ(s->reverb_crossover, 3000.0f);
        EXPECT_EQ(s->echo_delay, 22050u);
        EXPECT_EQ(s->echo_max_delay, 32768u);  // 743.039 ms truncated to 32766 samples first
    }
    // The slot array exists after a start but its entries are null, so code that looks up an
    // oscillator must expect a null pointer until something has used that slot.
    for (int i = 0; i < yva_osc_slots(); i++) EXPECT_EQ(yva_global.oscs[i], nullptr);
}

TEST_F(SynthStart, ZeroBusesMeansFour) {
    yva_config c = yva_default_config();
    c.max_buses = 0;
    start(c);
    EXPECT_EQ(yva_global.config.max_buses, 4);
    // 254 is the default of 250 oscillators plus 4, which matches the bus count after the zero was
    // replaced.
    EXPECT_EQ(yva_osc_slots(), 254);
}

TEST_F(SynthStart, StopIsIdempotentAndRestartWorks) {
    synth_play(3, YVA_WAVE_SINE, 440);
    yva_stop();
    EXPECT_FALSE(yva_global.running);
    EXPECT_EQ(yva_global.oscs, nullptr);
    // A second stop finds the oscillator table already gone and must tolerate that.
    yva_stop();
    yva_config c = yva_default_config();
    yva_start(&c);
    EXPECT_TRUE(yva_global.running);
    EXPECT_EQ(yva_global.oscs[3], nullptr);
    // Restarting from the configuration held by the engine keeps its hooks.
    c.block_hook = [] {};
    yva_start(&c);
    // The argument lies inside the engine's own state, so this fails if the start clears that
    // state before it has taken the values from the argument.
    yva_start(&yva_global.config);
    EXPECT_NE(yva_global.config.block_hook, nullptr);
}

TEST_F(SynthStart, WarnOncePerStart) {
    testing::internal::CaptureStderr();
    yva_warn_once("first %d\n", 1);
    // The text differs from the first warning and is still swallowed: the limit is one warning per
    // start, not one per message. The restart below arms it again.
    yva_warn_once("second %d\n", 2);
    yva_start(&yva_global.config);
    yva_warn_once("third %d\n", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first 1\nthird 3\n");
}

TEST_F(SynthStart, ResetFreesOscillatorsAndRestoresVolumes) {
    synth_play(7, YVA_WAVE_SAW_UP, 220);
    yva_global.bus_volume[2] = 3.0f;
    yva_global.bus_states[1]->eq_low = 5;
    yva_reset();
    EXPECT_EQ(yva_global.oscs[7], nullptr);
    EXPECT_EQ(yva_global.controls[7], nullptr);
    EXPECT_FLOAT_EQ(yva_global.bus_volume[2], 1.0f);
    EXPECT_EQ(yva_global.bus_states[1]->eq_low, YVA_ONE);
    // The noise generator is reseeded: the same sequence follows every reset.
    int32_t a = yva_lcg_next(), b = yva_lcg_next();
    yva_reset();
    EXPECT_EQ(yva_lcg_next(), a);
    EXPECT_EQ(yva_lcg_next(), b);
}

using SynthBlock = SynthEngine;

TEST_F(SynthBlock, SilentBlockAndClock) {
    for (int n = 1; n <= 3; n++) {
        const int16_t* out = yva_render_block();
        ASSERT_NE(out, nullptr);
        for (int i = 0; i < 128; i++) ASSERT_EQ(out[i], 0);
        EXPECT_EQ(yva_global.block_counter, (uint32_t)n);
        EXPECT_EQ(yva_global.sample_clock, 64u * n);
        EXPECT_FLOAT_EQ(yva_global.seconds, 64.0f * n / 44100.0f);
        EXPECT_EQ(yva_global.last_out, out);
    }
    // Output buffers alternate and the engine time is whole milliseconds of audio.
    const int16_t* a = yva_render_block();
    const int16_t* b = yva_render_block();
    EXPECT_NE(a, b);
    // Setting the counter directly saves rendering 689 blocks. They would make 44096 samples, just
    // short of one second, so the expected time rounds down to 999.
    yva_global.block_counter = 689;
    EXPECT_EQ(yva_sysclock(), 999u);  // 689 * 64000 / 44100 = 999.9
    yva_global.block_counter = 0x7FFFFFFF;
    // The product needs 64 bits before the division. The quotient, about 3.1e9, still fits
    // uint32_t but would be negative as a signed 32-bit value.
    EXPECT_EQ(yva_sysclock(), (uint32_t)(0x7FFFFFFFull * 64000 / 44100));
}

TEST_F(SynthBlock, NotRunningReturnsNothingNew) {
    yva_stop();
    EXPECT_EQ(yva_render_block(), nullptr);
}

// The hooks are lambdas without captures, so what they record has to live outside the test body.
std::vector<std::string> hook_calls;

TEST_F(SynthBlock, HookOrder) {
    yva_config c = yva_default_config();
    c.block_hook = [] { hook_calls.push_back("block"); };
    c.bus_hook = [](uint16_t bus, int32_t*, int count) {
        hook_calls.push_back("bus" + std::to_string(bus) + ":" + std::to_string(count));
    };
    c.osc_hook = [](uint16_t osc, int32_t*, int) -> uint8_t {
        hook_calls.push_back("osc" + std::to_string(osc));
        return 0;
    };
    start(c);
    synth_play(5, YVA_WAVE_SINE, 440);
    // Raises the range of mixed buses to 0 and 1. The bus hook is then expected for both, after
    // the oscillator and block hooks.
    yva_global.highest_bus = 1;
    hook_calls.clear();
    yva_render_block();
    EXPECT_EQ(hook_calls, (std::vector<std::string>{"osc5", "block", "bus0:64", "bus1:64"}));
}

TEST_F(SynthBlock, OscHookTakingTheBlockSilencesTheOscillator) {
    yva_config c = yva_default_config();
    // A nonzero return takes the block away from the mix. This hook claims a block when sample 10
    // is nonzero, so sound reaching the output would show that the return value was ignored.
    c.osc_hook = [](uint16_t, int32_t* block, int) -> uint8_t { return block[10] != 0; };
    start(c);
    synth_play(0, YVA_WAVE_SAW_UP, 440);
    for (int b = 0; b < 4; b++) {
        const int16_t* out = yva_render_block();
        for (int i = 0; i < 128; i++) ASSERT_EQ(out[i], 0);
    }
    // Taking the block drops its audio only; the note itself stays on.
    EXPECT_EQ(yva_global.oscs[0]->status, YVA_ON);
}

// The expected gains follow from volume in 2^23 fixed point, shifted right by 9, multiplied by 819
// and shifted right by 4. Volume 1 gives 16384 * 819 >> 4 = 838656. A huge volume is held at
// INT32_MAX first, and its product with 819 no longer fits 32 bits, hence the int64_t. NaN counts
// as silence, and a negative volume keeps its sign.
TEST(SynthMix, GainsFromVolume) {
    struct {
        float volume;
        int32_t gain;
    } cases[] = {
        {1.0f, 838656},
        {0.0f, 0},
        {10.0f, 8386560},
        {0.5f, 419328},
        {-1.0f, -838656},
        {NAN, 0},
        {1e9f, (int32_t)((((int64_t)INT32_MAX >> 9) * 819) >> 4)},
    };
    yva_config c = yva_default_config();
    yva_start(&c);
    for (const auto& k : cases) {
        yva_global.bus_volume[0] = k.volume;
        yva_render_block();
        EXPECT_EQ(yva_global.mix_gain[0], k.gain) << k.volume;
    }
    yva_stop();
}

// A constant full-scale bus at volume 1 gives about 3264; the sum of loud buses
// saturates instead of wrapping.
TEST(SynthMix, BusSumsAndSaturation) {
    yva_config c = yva_default_config();
    c.bus_hook = [](uint16_t bus, int32_t* block, int) {
        // The count passed to the hook is 64 frames, but the block holds 128 values, so the loop
        // fills both channels.
        for (int i = 0; i < 128; i++) block[i] = bus == 0 ? YVA_ONE : INT32_MAX;
    };
    yva_start(&c);
    const int16_t* out = yva_render_block();
    EXPECT_EQ(out[0], 3264);
    EXPECT_EQ(out[1], 3264);
    yva_global.highest_bus = 3;
    for (int b = 0; b < 4; b++) yva_global.bus_volume[b] = 100.0f;
    out = yva_render_block();
    EXPECT_EQ(out[0], 32767);
    for (int b = 0; b < 4; b++) yva_global.bus_volume[b] = -100.0f;
    out = yva_render_block();
    // The negative limit is -32767, symmetric with the positive one, not -32768.
    EXPECT_EQ(out[0], -32767);
    yva_stop();
}

TEST(SynthMix, PanMix) {
    struct {
        float prev_pan, pan, level;
    } cases[] = {
        {0.5f, 0.5f, 1.0f},  {0.0f, 0.0f, 1.0f},   {1.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f},
        {-3.0f, 7.0f, 1.0f}, {0.25f, 0.75f, 0.5f}, {NAN, 0.5f, 1.0f},
    };
    int32_t scratch[64];
    for (int i = 0; i < 64; i++) scratch[i] = YVA_ONE;
    for (const auto& k : cases) {
        int32_t bus[128] = {};
        yva_pan_mix(bus, scratch, k.prev_pan, k.pan, k.level);
        auto gain = [&](float p) { return (int32_t)((double)k.level * yva_fast_sqrt(p) * 8388608.0); };
        // NaN is the one value for which p == p is false, and it becomes centre pan. Other values
        // are clamped, so the pair -3 and 7 acts as a sweep from 0 to 1.
        auto clamp = [](float p) { return p == p ? std::fmin(std::fmax(p, 0.0f), 1.0f) : 0.5f; };
        float p0 = clamp(k.prev_pan), p1 = clamp(k.pan);
        int32_t gl = gain(1 - p0), gr = gain(p0);
        // The gains ramp from the previous pan to the new one in 64 equal steps; the shift by 6
        // divides by 64. Sample 0 uses the previous gain unchanged, because the step is added
        // after each sample.
        int32_t dl = (gain(1 - p1) - gl) >> 6, dr = (gain(p1) - gr) >> 6;
        for (int i = 0; i < 64; i++) {
            // Gains are scaled by 2^23. Dropping 12 bits from the gain and 11 from the sample
            // before multiplying removes 23 bits in total, so the product keeps the sample's
            // scale. Shifting after the multiplication instead would change the low bits and fail
            // the exact comparison. Left fills entries 0 to 63 and right 64 to 127.
            ASSERT_EQ(bus[i], (gl >> 12) * (YVA_ONE >> 11)) << k.prev_pan << " " << k.pan << " " << i;
            ASSERT_EQ(bus[64 + i], (gr >> 12) * (YVA_ONE >> 11)) << k.prev_pan << " " << k.pan << " " << i;
            gl += dl;
            gr += dr;
        }
    }
    // Centre pan is equal power within the square-root approximation.
    EXPECT_NEAR(yva_fast_sqrt(0.5f), std::sqrt(0.5f), 0.03);
    EXPECT_NEAR(yva_fast_sqrt(1.0f), 1.0f, 0.02);
}

TEST_F(SynthBlock, CaptureOfTheOutput) {
    std::vector<uint8_t> buf(600, 0xEE);
    synth_play(0, YVA_WAVE_SAW_UP, 440);
    yva_global.transfer_mode = YVA_TRANSFER_CAPTURE;
    yva_global.transfer_buffer = buf.data();
    yva_global.transfer_capacity = 600;
    yva_global.transfer_length = 0;
    yva_global.transfer_source = 1;
    std::vector<int16_t> out;
    for (int b = 0; b < 3; b++) {
        const int16_t* p = yva_render_block();
        // The samples are copied at once because the engine reuses its alternating output buffers.
        out.insert(out.end(), p, p + 128);
    }
    EXPECT_EQ(yva_global.transfer_mode, YVA_TRANSFER_IDLE);
    // Three blocks of 256 bytes make 768. The length counts the whole third block although only 88
    // of its bytes fit after the first 512, so it can exceed the capacity and must not be used as
    // the number of valid bytes.
    EXPECT_EQ(yva_global.transfer_length, 768u);
    EXPECT_EQ(std::memcmp(buf.data(), out.data(), 600), 0);  // the third block only partly fits
    // Detaches the local vector's storage before it is freed.
    yva_global.transfer_buffer = nullptr;
}

TEST_F(SynthBlock, DebugLineOnce) {
    synth_play(0, YVA_WAVE_SINE, 440);
    yva_render_block();
    yva_global.debug_once = 1;
    testing::internal::CaptureStderr();
    yva_render_block();
    yva_render_block();
    std::string s = testing::internal::GetCapturedStderr();
    // One block has been rendered before the request, so the line reports sample time 64, the
    // start of the block being rendered.
    EXPECT_EQ(s.rfind("time 64 core 0 bus 0 max_max=1.000 post-eq max=0.", 0), 0u) << s;
    // Searching from position 1 skips the first line's own "time"; a second match would mean the
    // request was not cleared after one block.
    EXPECT_EQ(s.find("time", 1), std::string::npos);
}

TEST_F(SynthBlock, ExternalInput) {
    int16_t in[128];
    for (int i = 0; i < 128; i++) in[i] = (int16_t)(i * 100 - 6000);
    yva_set_external_input(in);
    EXPECT_EQ(std::memcmp(yva_global.external_in, in, sizeof in), 0);
}

// A rebase restarts the clock at 0; held notes, releases and queued changes keep their
// distance from now.
TEST_F(SynthBlock, RebaseKeepsTimingOfNotesAndChanges) {
    yva_osc* held = synth_play(0, YVA_WAVE_SINE, 440);
    held->bp_times[0][0] = 4410;  // 100 ms attack to 1.0
    held->bp_values[0][0] = 1.0f;
    held->bp_times[0][1] = 441;
    held->bp_values[0][1] = 0.0f;
    held->bp_times[0][2] = 0;
    held->bp_values[0][2] = 0.0f;
    // 30 blocks are 1920 samples, less than half of the 4410-sample attack, so the envelope is
    // still rising when the clock is rebased.
    for (int b = 0; b < 30; b++) yva_render_block();
    int32_t before = yva_eg_value(held, 0, 0);

    delta later{}, due{};
    later.time = yva_sysclock() + 250;
    // The clock stands at 43 ms here, so this change is due at 38. Subtracting 43 from that would
    // wrap to a far future time in unsigned arithmetic; the rebase has to hold it at 0.
    due.time = yva_sysclock() - 5;
    later.next = &due;
    yva_global.deltas_queue = &later;
    yva_global.rebase_request = 1;
    // The rebase takes effect within this call, and the block it renders is then counted, which is
    // why the counter reads 1 afterwards.
    yva_render_block();
    // Both changes are locals of this test, so the queue must let go of them before it ends.
    yva_global.deltas_queue = nullptr;
    EXPECT_EQ(yva_global.block_counter, 1u);
    EXPECT_EQ(later.time, 250u);
    EXPECT_EQ(due.time, 0u);
    // The envelope continues from where it was: one block further along its attack.
    int32_t after = yva_eg_value(held, 0, 0);
    EXPECT_GT(after, before);
    // One block is 64 of 4410 samples, about 1.5% of the attack. The 2% bound admits that single
    // step but not two, which would be about 2.9%.
    EXPECT_LT(after - before, YVA_ONE / 50);
    EXPECT_EQ(held->status, YVA_ON);
}

}  // namespace
