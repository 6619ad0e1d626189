// Detaching and freeing programs while the audio thread renders them: a detach returns
// only after the run in progress has left the program, however long it runs, so the
// image and code can be freed at once (ASan reports any use after that).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cc_compiler.h"
#include "cc_helpers.h"
#include "cc_osc.h"
#include "rv32_code.h"
#include "synth_test_util.h"
#include "yva_osc.h"
#include "yva_render.h"

namespace {

struct owned_program {
    cc_program program{};
    cc_code* code = nullptr;
};

owned_program* build(const std::string& source) {
    auto* p = new owned_program;
    char error[CC_ERROR_BYTES] = {};
    EXPECT_EQ(cc_compile(source.c_str(), source.size(), &p->program, error), CC_OK) << error;
    p->code = cc_program_decode(&p->program);
    return p;
}

cc_attach_target target(const owned_program* p, const char* name) {
    return {p->program.image, p->program.image_bytes, p->code, cc_entry_find(&p->program, name)};
}

void destroy(owned_program* p) {
    cc_synth_release(p->program.image);
    cc_code_free(p->code);
    cc_program_free(&p->program);
    delete p;
}

// Marks the block, then spins for about 15 million instructions (past 50 ms on a slow
// interpreter, within the audio budget), then fills the block.
const char* const kLong = R"(
int g;
int slow(int *b, int n, int *p) {
    int i; b[0] = 77;
    for (i = 0; i < 700000; i++) g = g + i;
    for (i = 0; i < n; i++) b[i] = g;
    return 0;
}
int slow_fx(int *b, int n, int ch) { return slow(b, n, 0); }
int quick(int *b, int n, int *p) { int i; for (i = 0; i < n; i++) b[i] = i * g; g++; return 0; }
int quick_fx(int *b, int n, int ch) { int i; for (i = 0; i < 2 * n; i++) b[i] = b[i] >> 1; return 0; }
)";

using CcSynthRace = SynthEngine;

// Waits until the run has marked its block (a run in progress); false after 10 s.
// The interpreter's store is a plain one: this poll is a deliberate race, kept out of
// the thread sanitizer's view.
__attribute__((no_sanitize("thread"))) bool wait_for_mark(const int32_t* p) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (__atomic_load_n(p, __ATOMIC_ACQUIRE) != 77)
        if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
}

// The run's last act is filling the block: once it has left the program the last
// sample holds the loop's sum, never the mark or zero.
__attribute__((no_sanitize("thread"))) bool run_finished(const int32_t* block) {
    const int32_t last = __atomic_load_n(&block[63], __ATOMIC_ACQUIRE);
    return last != 0 && last != 77;
}

TEST_F(CcSynthRace, DetachWaitsForALongOscillatorRun) {
    cc_sine_init();
    owned_program* prog = build(kLong);
    ASSERT_EQ(cc_osc_attach(0, target(prog, "slow")), CC_ATTACH_OK);
    synth_play(0, YVA_WAVE_CUSTOM, 440);
    yva_global.controls[0]->amp = 1;
    alignas(64) static int32_t block[64];
    std::fill(block, block + 64, 0);
    std::thread audio([&] { cc_osc_render(block, 0); });
    ASSERT_TRUE(wait_for_mark(block));
    const auto t0 = std::chrono::steady_clock::now();
    cc_osc_detach(0);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(run_finished(block)) << "detach returned while the run was in progress";
    destroy(prog);  // freed right away: the run has left it
    audio.join();
    EXPECT_EQ(cc_osc_stats(0).runs, 1);
    EXPECT_EQ(cc_osc_stats(0).error, nullptr) << cc_osc_stats(0).error;
    // With no run in progress a detach returns at once.
    const auto t1 = std::chrono::steady_clock::now();
    cc_osc_detach(0);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, waited + std::chrono::milliseconds(5));
}

TEST_F(CcSynthRace, DetachWaitsForALongEffectRun) {
    owned_program* prog = build(kLong);
    cc_effect_attach(target(prog, "slow_fx"), 0);
    alignas(64) static int32_t block[128];
    std::fill(block, block + 128, 0);
    std::thread audio([&] { cc_effect_hook(0, block, 64); });
    ASSERT_TRUE(wait_for_mark(block));
    cc_effect_detach();
    EXPECT_TRUE(run_finished(block)) << "detach returned while the run was in progress";
    destroy(prog);
    audio.join();
    EXPECT_EQ(cc_effect_stats().runs, 1);
}

// The engine renders blocks on one thread with several custom voices and the effect
// while the main thread attaches, detaches and frees programs at random moments.
TEST_F(CcSynthRace, AttachDetachAndFreeWhileRendering) {
    cc_sine_init();
    for (int v = 0; v < 8; v++) {
        yva_osc* o = synth_play(v, YVA_WAVE_CUSTOM, 220.0f * (v + 1));
        o->preset = (int16_t)(v % CC_SLOTS);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            yva_render_block();
            blocks.fetch_add(1);
        }
    });
    std::mt19937 rng(5);
    std::vector<owned_program*> live(CC_SLOTS + 1, nullptr);
    for (int round = 0; round < 300; round++) {
        const int k = (int)(rng() % (CC_SLOTS + 1));
        if (live[(size_t)k]) {
            // Free right after detaching, or by releasing without a separate detach.
            if (rng() & 1) {
                if (k < CC_SLOTS)
                    cc_osc_detach(k);
                else
                    cc_effect_detach();
            }
            destroy(live[(size_t)k]);
            live[(size_t)k] = nullptr;
        } else {
            owned_program* p = build(kLong);
            if (k < CC_SLOTS)
                ASSERT_EQ(cc_osc_attach(k, target(p, "quick")), CC_ATTACH_OK);
            else
                cc_effect_attach(target(p, "quick_fx"), 0);
            live[(size_t)k] = p;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
    }
    stop.store(true);
    audio.join();
    for (owned_program* p : live)
        if (p) destroy(p);
    EXPECT_GT(blocks.load(), 50);
    for (int k = 0; k < CC_SLOTS; k++) EXPECT_EQ(cc_osc_stats(k).error, nullptr);
    EXPECT_EQ(cc_effect_stats().error, nullptr);
}

}  // namespace
