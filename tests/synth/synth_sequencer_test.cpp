// The sequencer: tick periods from the tempo, firing order, one-shot and periodic
// entries, the anonymous ring, catch-up by engine time, and a restart it fires.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "synth_test_util.h"
#include "yva_dump.h"
#include "yva_hooks.h"
#include "yva_midi.h"
#include "yva_sequencer.h"
#include "yva_wire.h"

namespace {

std::vector<std::string> fired;
uint32_t last_tick_hook = 0;

char* copy(const char* s) {
    char* c = (char*)std::malloc(std::strlen(s) + 1);
    std::strcpy(c, s);
    return c;
}

// Each entry plays "S<n>" with a distinct oscillator reset; the path hook is simpler:
// a 'zP' message reports its text.
class SynthSequencer : public SynthEngine {
protected:
    void SetUp() override {
        SynthEngine::SetUp();
        fired.clear();
        yva_global.config.path_hook = [](const char* p) { fired.push_back(p); };
        yva_set_hook<yva_seq_tick_hook_fn>(yva_global.config.seq_tick_hook, [](uint32_t t) { last_tick_hook = t; });
    }
    static void ticks(int n) {
        for (int i = 0; i < n; i++) yva_sequencer_tick();
    }
};

TEST(SynthSequencerPeriod, TempoToPeriod) {
    EXPECT_EQ(yva_sequencer_period_for(108.0f), 11574u);
    EXPECT_EQ(yva_sequencer_period_for(30000.0f), 50u);  // 41 raised to 50
    EXPECT_EQ(yva_sequencer_period_for(120.0f), 10416u);
    EXPECT_EQ(yva_sequencer_period_for(0.0f), 0u);
    EXPECT_EQ(yva_sequencer_period_for(-5.0f), 0u);
    EXPECT_EQ(yva_sequencer_period_for(NAN), 0u);
    EXPECT_EQ(yva_sequencer_period_for(1e-30f), YVA_SEQ_MAX_PERIOD_US);
}

TEST_F(SynthSequencer, BadTempoKeepsThePeriod) {
    EXPECT_EQ(yva_sequencer_period(), 11574u);
    testing::internal::CaptureStderr();
    yva_add_message_plain("j0");
    yva_add_message_plain("j-3");
    synth_render(1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bad tempo"), std::string::npos);
    EXPECT_EQ(yva_sequencer_period(), 11574u);
    yva_add_message_plain("j120");
    synth_render(1);
    EXPECT_EQ(yva_sequencer_period(), 10416u);
}

TEST_F(SynthSequencer, TagOrderAndOneShots) {
    yva_sequencer_retime_running();
    yva_add_message_plain("H3,0,5zPfive");
    yva_add_message_plain("H3,0,2zPtwo");
    yva_add_message_plain("H3,0,2zPtwo-later");
    yva_add_message_plain("H3,0zPanon");
    ticks(2);
    EXPECT_TRUE(fired.empty());
    ticks(1);
    EXPECT_EQ(fired, (std::vector<std::string>{"two", "two-later", "five", "anon"}));
    EXPECT_EQ(last_tick_hook, 3u);
    EXPECT_EQ(yva_sequencer_active_count(), 0);
    // A one-shot whose tick has passed plays at once.
    fired.clear();
    yva_add_message_plain("H1,0zPlate");
    EXPECT_EQ(fired, (std::vector<std::string>{"late"}));
    EXPECT_EQ(yva_sequencer_active_count(), 0);
}

TEST_F(SynthSequencer, PeriodicEntriesFireOnTheirPhase) {
    yva_add_message_plain("H0,48zPzero");
    yva_add_message_plain("H47,48zPphase");
    std::vector<std::pair<uint32_t, std::string>> at;
    for (int i = 0; i < 100; i++) {
        fired.clear();
        yva_sequencer_tick();
        for (auto& f : fired) at.push_back({yva_global.seq_tick, f});
    }
    const std::vector<std::pair<uint32_t, std::string>> want = {
        {47, "phase"}, {48, "zero"}, {95, "phase"}, {96, "zero"}};
    EXPECT_EQ(at, want);
    // Tick 0 and period 0 with a tag clears that tag.
    yva_add_message_plain("H10,10,3zPtagged");
    EXPECT_EQ(yva_sequencer_active_count(), 3);
    yva_add_message_plain("H0,0,3zP");
    EXPECT_EQ(yva_sequencer_active_count(), 2);
    yva_add_message_plain("S4096");  // reset flag 0x1000 clears everything
    synth_render(1);
    EXPECT_EQ(yva_sequencer_active_count(), 0);
}

TEST_F(SynthSequencer, AnonymousRingReplacesTheOldest) {
    for (int i = 0; i < 257; i++) {
        char text[32];
        std::snprintf(text, sizeof text, "zPe%d", i);
        ASSERT_EQ(yva_sequencer_add(1000, 0, 0, false, copy(text)), 1);
    }
    EXPECT_EQ(yva_sequencer_active_count(), 256);
    testing::internal::CaptureStderr();
    yva_debug_dump(1);
    const std::string dump = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dump.find("\"zPe0\""), std::string::npos);
    EXPECT_NE(dump.find("\"zPe256\""), std::string::npos);
    EXPECT_NE(dump.find("sequencer: max_sequences 256 active 256"), std::string::npos);
    EXPECT_NE(dump.find(" (anon) tick 1000 period 0 wire \"zPe1\""), std::string::npos);
}

TEST_F(SynthSequencer, DropsAndTheirMessages) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(yva_sequencer_add(5, 0, 256, true, copy("v0l1")), 0);
    EXPECT_EQ(yva_sequencer_add(0, 0, 0, false, copy("v0l1")), 0);
    yva_sequencer_clear_tag(999);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("sequencer tag 256 (with tick 5, period 0) is greater than or eq max_sequences 256"),
              std::string::npos);
    EXPECT_NE(err.find("sequencer clear tag 999 is greater than or eq max_sequences 256"), std::string::npos);
    yva_config c = yva_default_config();
    c.max_sequences = 2;
    start(c);
    EXPECT_EQ(yva_sequencer_add(50, 0, 1, true, copy("v0l1")), 1);
    EXPECT_EQ(yva_sequencer_add(50, 0, 1, true, copy("v0l1")), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(yva_sequencer_add(50, 0, 1, true, copy("v0l1")), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("sequencer full (2 events), dropping tag 1"),
              std::string::npos);
}

// Engine time drives ticks at the tempo; a backlog of more than a second is skipped.
TEST_F(SynthSequencer, CatchUpFollowsEngineTime) {
    yva_sequencer_retime_running();
    const uint32_t t0 = yva_global.seq_tick;
    synth_render(690);  // about one second: 86.4 ticks at 108 BPM
    const uint32_t n = yva_global.seq_tick - t0;
    EXPECT_GE(n, 85u);
    EXPECT_LE(n, 88u);
    // Stopped: no ticks, unless the clock is sent (then only clocks).
    yva_sequencer_stop();
    const uint32_t t1 = yva_global.seq_tick;
    synth_render(100);
    EXPECT_EQ(yva_global.seq_tick, t1);
}

TEST_F(SynthSequencer, BacklogOverOneSecondIsSkipped) {
    yva_sequencer_retime_running();
    synth_render(1);
    // Two seconds of engine time pass without a block start.
    yva_global.block_counter += 1400;
    const uint32_t t = yva_global.seq_tick;
    synth_render(1);
    EXPECT_EQ(yva_global.seq_tick - t, 1u);
    synth_render(8);  // timing goes on from now: about one tick per 8 blocks
    EXPECT_LE(yva_global.seq_tick - t, 2u);
}

}  // namespace
