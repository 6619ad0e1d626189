/*
 * Tests the audio ring and the pacing that decides how many emulated frames a host call runs.
 * Samples go in through nes_ring_push, nes_ring_hook_fill takes them out in stereo blocks, and
 * nes_ring_frames_due turns consumption and fill level into a frame count, or uses the wall clock
 * when audio makes no progress. Ring and pacing state are global, so the fixture resets them
 * before each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "nes_audio_ring.h"

namespace {

constexpr int spf = 733;  // 44100 Hz, NTSC
constexpr double fps = 60.0988;

struct NesRing : ::testing::Test {
    void SetUp() override {
        nes_ring_reset();
        // With last_wall at 0 the next wall-clock call counts as the first since process start and
        // gives one frame.
        nes_ring_pacing_state()->last_wall = 0;
    }
    static void fill(int n) {
        std::vector<int16_t> s(size_t(n), 1000);
        nes_ring_push(s.data(), n);
    }
    static void hook_calls(int n) {
        int16_t block[NES_RING_BLOCK][2];
        for (int i = 0; i < n; ++i) nes_ring_hook_fill(block);
    }
};

TEST_F(NesRing, BeforePrimingOneFramePerCall) {
    // Five pushes of 300 make 1500 samples, under the 2048 of NES_RING_TARGET, so the ring stays
    // unprimed.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(nes_ring_frames_due(0, spf, fps), 1);
        fill(300);
        hook_calls(3);  // consumption does not matter yet
    }
    EXPECT_FALSE(nes_ring_primed());
    EXPECT_EQ(nes_ring_taken(), 0u) << "the hook plays silence until primed";
    EXPECT_EQ(nes_ring_pacing_state()->fraction, 0.0f);
}

TEST_F(NesRing, PacingFollowsConsumptionAndLevel) {
    nes_ring_pacing* p = nes_ring_pacing_state();
    // Demand is the smoothed consumption minus (level - 2048) / 64, divided by 733, plus the
    // carried fraction. For the empty ring that is 701 + 32 = 733 samples, exactly one frame.
    struct Case {
        const char* what;
        int level;          // samples buffered at the call
        uint32_t consumed;  // samples consumed since the previous call (also the smoothed value before)
        float fraction;     // carried in
        int frames;
        float fraction_out;
    } cases[] = {
        {"735 per call at the target level", 2048, 735, 0.0f, 1, 735.0f / 733 - 1},
        {"the carried fraction completes a second frame", 2048, 735, 0.999f, 2, 735.0f / 733 + 0.999f - 2},
        {"an empty ring asks for 32 more", 0, 701, 0.0f, 1, 0.0f},
        {"a full ring asks for about 96 fewer", 8191, 733, 0.0f, 0, (733 - 6143 / 64.0f) / 733},
        {"never more than 4, the fraction dropped", 2048, 733 * 6, 0.5f, 4, 0.0f},
        {"demand below zero counts as zero", 8191, 20, 0.0f, 0, 0.0f},
    };
    for (const auto& c : cases) {
        nes_ring_reset();
        // Priming needs the target level once, so a lower level is reached by filling to 2048 and
        // draining: level 0 takes 32 blocks of 64.
        const int filled = c.level > NES_RING_TARGET ? c.level : NES_RING_TARGET;
        fill(filled);
        ASSERT_TRUE(nes_ring_primed());
        const int blocks = (filled - c.level) / NES_RING_BLOCK;
        hook_calls(blocks);
        ASSERT_EQ(int(nes_ring_level()), c.level) << c.what;
        // With no blocks drained this wraps below zero, but the unsigned difference to the read
        // counter is still c.consumed. Equal old and new values keep the smoothing out of the
        // result.
        p->consumed_last = uint32_t(blocks * NES_RING_BLOCK) - c.consumed;
        p->smoothed = float(c.consumed);
        p->fraction = c.fraction;
        EXPECT_EQ(nes_ring_frames_due(0, spf, fps), c.frames) << c.what;
        EXPECT_NEAR(p->fraction, c.fraction_out, 1e-5) << c.what;
        EXPECT_FLOAT_EQ(p->smoothed, float(c.consumed)) << c.what;
    }
    // The smoothing moves an eighth of the way to each new consumption.
    p->consumed_last -= 64;
    // 64 new samples against 800 give 708.
    p->smoothed = 800;
    nes_ring_frames_due(0, spf, fps);
    EXPECT_FLOAT_EQ(p->smoothed, 800 + (64 - 800) * 0.125f);
}

TEST_F(NesRing, StallFallsBackToTheWallClockAndBack) {
    fill(4000);
    hook_calls(1);
    nes_ring_frames_due(1000, spf, fps);  // sees the consumption
    nes_ring_pacing* p = nes_ring_pacing_state();
    uint32_t now = 1000;
    // Fourteen calls without consumption are tolerated; the fifteenth, below, switches to the wall
    // clock.
    for (int call = 1; call <= 14; ++call) {
        now += 16639;
        nes_ring_frames_due(now, spf, fps);
        EXPECT_EQ(p->stalls, call);
        EXPECT_EQ(p->last_wall, 0u) << "still audio paced at call " << call;
    }
    now += 40000;
    p->fraction = 0;
    EXPECT_EQ(nes_ring_frames_due(now, spf, fps), 1) << "first wall-clock call after process start";
    EXPECT_EQ(p->last_wall, now);
    // 0.04 s * 60.0988 = 2.404, so two frames run and 0.404 is carried.
    now += 40000;
    EXPECT_EQ(nes_ring_frames_due(now, spf, fps), 2) << "40 ms";
    EXPECT_NEAR(p->fraction, 0.40395f, 1e-4);
    now += 1000000;
    EXPECT_EQ(nes_ring_frames_due(now, spf, fps), 4) << "1 s pause: capped, fraction dropped";
    EXPECT_EQ(p->fraction, 0.0f);
    hook_calls(2);
    nes_ring_frames_due(now + 100, spf, fps);
    EXPECT_EQ(p->stalls, 0) << "consumption again: audio pacing";
    EXPECT_EQ(p->last_wall, now) << "the wall clock was not consulted";
}

TEST_F(NesRing, WallClockWithoutAudio) {
    // A samples-per-frame count of 0 selects the wall clock at once, without waiting for stalls. 8
    // ms are 0.48 frames and 9 ms 0.54, together 1.02.
    EXPECT_EQ(nes_ring_frames_due(5000, 0, fps), 1);
    EXPECT_EQ(nes_ring_frames_due(5000 + 8000, 0, fps), 0);
    EXPECT_EQ(nes_ring_frames_due(5000 + 8000 + 9000, 0, fps), 1) << "17 ms of fractions add up";
    EXPECT_EQ(nes_ring_frames_due(uint32_t(-100), 0, 50.007), 4) << "clock wrap: an unsigned difference, capped";
}

TEST_F(NesRing, OverflowIsDroppedAndHookReadsInOrder) {
    std::vector<int16_t> s(4096);
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(i);
    EXPECT_EQ(nes_ring_push(s.data(), 4096), 4096);
    EXPECT_EQ(nes_ring_push(s.data(), 4096), 4095) << "room for 8191";
    EXPECT_EQ(nes_ring_push(s.data(), 10), 0);
    EXPECT_EQ(nes_ring_level(), 8191u);
    int16_t block[NES_RING_BLOCK][2];
    nes_ring_hook_fill(block);
    EXPECT_EQ(block[5][0], 5);
    EXPECT_EQ(block[5][1], 5);
    EXPECT_EQ(nes_ring_taken(), 64u);
    EXPECT_EQ(nes_ring_push(s.data(), 100), 64);
    // Down to 63 buffered: silence, the read counter stays.
    while (nes_ring_level() >= 64) nes_ring_hook_fill(block);
    const uint32_t taken = nes_ring_taken();
    nes_ring_hook_fill(block);
    EXPECT_EQ(nes_ring_taken(), taken);
    // block[0][0] held 4032 from the last full block, so the 0 shows that silence is written into
    // the block.
    EXPECT_EQ(block[0][0], 0);
}

// A reset while the audio thread runs the hook: once it returns the hook can no
// longer move the read counter, and every block is either silence or samples.
TEST_F(NesRing, ResetRacingTheHook) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread audio([&] {
        int16_t block[NES_RING_BLOCK][2];
        while (!stop.load()) {
            nes_ring_hook_fill(block);
            for (auto& frame : block)
                if ((frame[0] != 0 && frame[0] != 7) || frame[0] != frame[1]) bad.fetch_add(1);
        }
    });
    std::vector<int16_t> s(3000, 7);
    // 3000 samples exceed the target, so each round primes the ring and the hook can be reading
    // when the reset comes.
    for (int i = 0; i < 300; ++i) {
        nes_ring_push(s.data(), 3000);
        nes_ring_reset();
        EXPECT_EQ(nes_ring_level(), 0u);
        EXPECT_EQ(nes_ring_taken(), 0u);
    }
    stop = true;
    audio.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
