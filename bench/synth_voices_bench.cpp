// Time of one synthesizer block (budget 1451 us) with 32 six-operator FM voices (each an
// FM oscillator over six sine operators, algorithm 1 with feedback), with 16 piano notes
// (interpolated partials: a parent and 24 partials each), with 32 looping PCM notes and
// with 32 voices of patch 0 (192 oscillators with filters).
// The notes restart every 512 blocks. The "budget" counter is the block's share of the
// 1451 us.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "yva.h"
#include "yva_apply.h"
#include "yva_queue.h"
#include "yva_wire.h"

namespace {

void start() {
    yva_config c = yva_default_config();
    c.max_oscs = 1024;
    yva_start(&c);
}

yva_osc* osc(int slot, int wave, float hz) {
    yva_osc_check(slot, nullptr);
    yva_osc* o = yva_global.oscs[slot];
    o->wave = (uint16_t)wave;
    o->lfr_coefs[0] = yva_logfreq_of_freq(hz);
    o->bus = (uint16_t)(slot % 4);
    return o;
}

void fm_voices(int voices) {
    start();
    for (int v = 0; v < voices; v++) {
        const int base = v * 7;
        const float hz = 110.0f * (1 + (v % 24) / 12.0f);
        yva_osc* fm = osc(base, YVA_WAVE_ALGO, hz);
        fm->algo = 1;
        fm->feedback = 0.2f;
        fm->eg_type[0] = 2;
        fm->eg_type[1] = 3;
        for (int k = 0; k < 6; k++) {
            yva_osc* op = osc(base + 1 + k, YVA_WAVE_SINE, hz);
            op->logratio = (float)(k % 3);
            op->amp_coefs[YVA_IN_VELOCITY] = 0;
            op->amp_coefs[YVA_IN_CONST] = 0.5f;
            op->role = YVA_ROLE_OPERATOR;
            op->eg_type[0] = 2;
            yva_global.oscs[base]->algo_source[k] = (int16_t)(base + 1 + k);
        }
        yva_apply_velocity(base, 1.0f / voices);
    }
}

void piano_notes(int notes) {
    start();
    for (int n = 0; n < notes; n++) {
        yva_osc* p = osc(n * 25, YVA_WAVE_INTERP_PARTIALS, 0);
        p->midi_note = (float)(36 + 3 * n);
        p->preset = 0;
        yva_apply_velocity(n * 25, 0.7f);
    }
}

void pcm_notes(int notes) {
    start();
    for (int n = 0; n < notes; n++) {
        yva_osc* o = osc(n, YVA_WAVE_PCM, 440.0f * (1 + (n % 12) / 12.0f));
        o->preset = (int16_t)(19 + n % 5);
        o->mode = 2;
        yva_apply_velocity(n, 1.0f / notes);
    }
}

// 32 voices of patch 0 (six oscillators each, an amp stage with the 24 dB low-pass over
// two pulses, a saw and noise, and an LFO): 32 notes held on a 32-voice synth.
void analog_voices(int voices) {
    start();
    play_message(("i1iv" + std::to_string(voices) + "K0Z").c_str());
    yva_apply_due_deltas();
    for (int v = 0; v < voices; v++) play_message(("i1n" + std::to_string(36 + v) + "l0.8Z").c_str());
    yva_apply_due_deltas();
}

void run(benchmark::State& state, void (*setup)(int), int count) {
    setup(count);
    for (int b = 0; b < 8; b++) yva_render_block();
    double total_us = 0;
    int blocks = 0;
    for (auto _ : state) {
        if (++blocks % 512 == 0) {  // fresh notes, so decaying piano partials do not thin out
            state.PauseTiming();
            yva_stop();
            setup(count);
            state.ResumeTiming();
        }
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(yva_render_block());
        total_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["budget"] = total_us / (double)state.iterations() / YVA_BLOCK_US;
    yva_stop();
}

void synth_block_32_fm_voices(benchmark::State& s) { run(s, fm_voices, 32); }
void synth_block_16_piano_notes(benchmark::State& s) { run(s, piano_notes, 16); }
void synth_block_32_pcm_loops(benchmark::State& s) { run(s, pcm_notes, 32); }
void synth_block_32_voices_patch_0(benchmark::State& s) { run(s, analog_voices, 32); }

BENCHMARK(synth_block_32_fm_voices)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(synth_block_16_piano_notes)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(synth_block_32_pcm_loops)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(synth_block_32_voices_patch_0)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
