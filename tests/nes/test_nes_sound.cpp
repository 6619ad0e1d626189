// The console's sound path into the synthesizer: the ring's block hook drains 64
// samples per rendered block into the external-input block, the external-input
// waves play them, and the hook chains with the one that held the slot before.
#include <gtest/gtest.h>

#include <vector>

#include "nes_audio_ring.h"
#include "synth_test_util.h"
#include "yva.h"

namespace {

int other_hook_calls;
void other_hook() { ++other_hook_calls; }

// The engine in audio_mode 0 (blocks render only when asked), an empty ring.
struct NesSound : SynthEngine {
    void SetUp() override {
        SynthEngine::SetUp();
        nes_ring_reset();
        other_hook_calls = 0;
    }
    // A ramp that never repeats within the ring, so every position is recognisable.
    static std::vector<int16_t> ramp(int n, int from = 0) {
        std::vector<int16_t> s(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) s[size_t(i)] = int16_t((from + i) * 7 - 20000);
        return s;
    }
};

TEST_F(NesSound, HookDrainsTheRingIntoTheExternalInput) {
    nes_block_hook_install();
    ASSERT_TRUE(nes_block_hook_installed());
    const std::vector<int16_t> s = ramp(NES_RING_TARGET + 256);
    ASSERT_EQ(nes_ring_push(s.data(), int(s.size())), int(s.size()));

    for (int b = 0; b < 6; ++b) {
        yva_render_block();
        ASSERT_EQ(nes_ring_taken(), uint32_t(64 * (b + 1)));
        for (int i = 0; i < 64; ++i) {
            const int16_t want = s[size_t(64 * b + i)];
            ASSERT_EQ(yva_global.external_in[2 * i], want) << "block " << b << " frame " << i;
            ASSERT_EQ(yva_global.external_in[2 * i + 1], want) << "block " << b << " frame " << i;
        }
    }
    EXPECT_EQ(nes_ring_level(), uint32_t(s.size()) - 6 * 64);
}

std::vector<double> played;  // what oscillator 0 rendered, block after block
uint8_t record_osc0(uint16_t osc, int32_t* block, int count) {
    if (osc == 0)
        for (int i = 0; i < count; ++i) played.push_back(block[i] / 8388608.0);
    return 0;  // mixed as usual
}

TEST_F(NesSound, ExternalInputWavesPlayTheConsoleOneBlockLater) {
    nes_block_hook_install();
    yva_global.config.osc_hook = record_osc0;
    const std::vector<int16_t> s = ramp(NES_RING_TARGET);
    // The hook runs after the oscillators, so a block plays what the hook put in
    // during the block before.
    for (int wave : {int(YVA_WAVE_EXT_IN_L), int(YVA_WAVE_EXT_IN_R)}) {
        SCOPED_TRACE(wave);
        nes_ring_reset();
        nes_ring_push(s.data(), int(s.size()));
        yva_render_block();  // ring samples 0-63 into the input block
        synth_play(0, wave, 440);
        played.clear();
        for (int b = 0; b < 3; ++b) yva_render_block();
        yva_osc_free(0);
        ASSERT_EQ(played.size(), 3u * 64);
        for (size_t i = 0; i < played.size(); ++i) ASSERT_NEAR(played[i] * 32768.0, s[i], 1.0) << "sample " << i;
    }
}

TEST_F(NesSound, SilenceUntilPrimedAndAfterAReset) {
    nes_block_hook_install();
    struct Case {
        const char* what;
        int pushed;
        bool reset_after;
    } cases[] = {
        {"not primed yet", NES_RING_TARGET - 1, false},
        {"primed, then the console stopped", NES_RING_TARGET, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nes_ring_reset();
        const std::vector<int16_t> s = ramp(c.pushed, 1);
        nes_ring_push(s.data(), c.pushed);
        if (c.reset_after) nes_ring_reset();
        for (int i = 0; i < 128; ++i) yva_global.external_in[i] = 1234;
        yva_render_block();
        EXPECT_EQ(nes_ring_taken(), 0u);
        for (int i = 0; i < 128; ++i) ASSERT_EQ(yva_global.external_in[i], 0) << i;
    }
}

TEST_F(NesSound, ChainsOnTheSlotAndNeverTwice) {
    yva_global.config.block_hook = other_hook;
    nes_block_hook_install();
    nes_block_hook_install();  // a restart of the console while the hook is in place
    EXPECT_TRUE(nes_block_hook_installed());
    for (int b = 0; b < 3; ++b) yva_render_block();
    EXPECT_EQ(other_hook_calls, 3) << "the previous hook runs once per block";

    // A later subsystem chained on this hook, then the console restarted: the
    // chain holds this hook twice and still ends, each hook running once.
    yva_global.config.block_hook = nullptr;
    nes_block_hook_install();
    struct Later {
        static void hook() {
            ++other_hook_calls;
            nes_block_hook();
        }
    };
    yva_global.config.block_hook = Later::hook;
    nes_block_hook_install();
    other_hook_calls = 0;
    const std::vector<int16_t> s = ramp(NES_RING_TARGET);
    nes_ring_push(s.data(), int(s.size()));
    yva_render_block();
    EXPECT_EQ(other_hook_calls, 1);
    EXPECT_EQ(nes_ring_taken(), 64u) << "one block drained per rendered block";
}

TEST_F(NesSound, AFreshSynthesizerStartEmptiesTheSlot) {
    nes_block_hook_install();
    ASSERT_TRUE(nes_block_hook_installed());
    start(yva_default_config());
    EXPECT_FALSE(nes_block_hook_installed());
    // Nothing drains the ring until the hook is installed again.
    const std::vector<int16_t> s = ramp(NES_RING_TARGET);
    nes_ring_push(s.data(), int(s.size()));
    yva_render_block();
    EXPECT_EQ(nes_ring_taken(), 0u);
    nes_block_hook_install();
    yva_render_block();
    EXPECT_EQ(nes_ring_taken(), 64u);
}

}  // namespace
