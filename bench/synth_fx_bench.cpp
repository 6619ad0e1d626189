// Cost of the oscillator filters per oscillator-sample and of a bus's effects per block
// (one block = 64 stereo frames, budget 1451 us; target for one bus with chorus, echo
// and reverb: 50 us or less).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "yva.h"

namespace {

constexpr float kNaN = __builtin_nanf("");

void start() {
    yva_config c = yva_default_config();
    yva_start(&c);
}

void fill(int32_t* block, int n, uint32_t& seed) {
    for (int i = 0; i < n; i++) {
        seed = seed * 1664525u + 1013904223u;
        block[i] = (int32_t)(seed >> 9) - (1 << 22);
    }
}

// One oscillator filter over a block: coefficients once, then 64 samples.
void filter_block(benchmark::State& state) {
    start();
    const int type = (int)state.range(0);
    yva_osc_check(0, nullptr);
    yva_osc_set_filter_type(0, type);
    yva_global.controls[0]->filter_logfreq = yva_logfreq_of_freq(1200.0f);
    yva_global.controls[0]->resonance = 2.0f;
    yva_osc* o = yva_global.oscs[0];
    int32_t block[YVA_BLOCK];
    uint32_t seed = 1;
    fill(block, YVA_BLOCK, seed);
    for (auto _ : state) {
        benchmark::DoNotOptimize(yva_osc_filter(block, o, 1 << 22));
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_osc_sample"] = benchmark::Counter(
        (double)YVA_BLOCK, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
        benchmark::Counter::OneK::kIs1000);
    yva_stop();
}

// The oscillator distortion with all three stages.
void dist_block(benchmark::State& state) {
    int32_t block[YVA_BLOCK];
    uint32_t seed = 2;
    fill(block, YVA_BLOCK, seed);
    yva_crush_state st{};
    const yva_dist d{YVA_DIST_CLIP | YVA_DIST_FOLD | YVA_DIST_CRUSH, 2.0f, 8, 3, 0.7f};
    for (auto _ : state) {
        benchmark::DoNotOptimize(yva_dist_run(block, YVA_BLOCK, d, &st));
        benchmark::ClobberMemory();
    }
}

// One bus's effect chain per block: 0 EQ only, 1 chorus, 2 echo, 3 reverb, 4 chorus,
// echo and reverb, 5 everything (distortion, EQ, chorus, echo, reverb).
void bus_block(benchmark::State& state) {
    start();
    const int which = (int)state.range(0);
    if (which == 0 || which == 5) yva_set_eq_db(0, 4.0f, -3.0f, 2.0f);
    if (which == 1 || which >= 4) yva_set_chorus(0, 400, 0.5f, 0.8f, 0.5f);
    if (which == 2 || which >= 4) yva_set_echo(0, 0.5f, 300.0f, kNaN, 0.6f, 0.3f);
    if (which == 3 || which >= 4) yva_set_reverb(0, 0.4f, kNaN, kNaN, kNaN);
    if (which == 5) yva_set_bus_dist_flag(0, YVA_DIST_CLIP, true);
    yva_bus_state* s = yva_global.bus_states[0];
    const int lfo_slot = yva_global.config.max_oscs;
    int32_t block[2 * YVA_BLOCK];
    uint32_t seed = 3;
    for (auto _ : state) {
        fill(block, 2 * YVA_BLOCK, seed);
        if (s->chorus_lfo && yva_global.oscs[lfo_slot]) yva_render_osc(lfo_slot, s->chorus_lfo);
        yva_bus_effects(0, block);
        benchmark::DoNotOptimize(block);
        yva_global.block_counter++;
    }
    yva_stop();
}

BENCHMARK(filter_block)->Arg(YVA_FILTER_LPF)->Arg(YVA_FILTER_LPF24)->Arg(YVA_FILTER_NOTCH)->Arg(YVA_FILTER_PHASER);
BENCHMARK(dist_block);
BENCHMARK(bus_block)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
