// Compiled functions in the synthesizer block: N voices of a custom oscillator (a
// table sine with its amplitude ramp, the typical oscillator function) rendered by
// yva_render_block, against the same number of built-in sine voices, and one bus
// effect. Counters: us_per_voice (block time / N) and pct_per_voice (its share of the
// 1451 us block; target <= 2%).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "cc_compiler.h"
#include "cc_helpers.h"
#include "cc_osc.h"
#include "rv32_code.h"
#include "yva_osc.h"
#include "yva_render.h"

namespace {

const char* const source = R"(
int sine(int *b, int n, int *p) {
    int i; int ph = p[P_PHASE]; int a = p[P_AMP0]; int inc = p[P_AMP_INC];
    for (i = 0; i < n; i++) { b[i] = isin(ph >> 16) * (a >> 15); ph += p[P_STEP]; a += inc; }
    return 0;
}
int gain(int *b, int n, int ch) { int i; for (i = 0; i < 2 * n; i++) b[i] = (b[i] >> 2) * 3; return 0; }
)";

struct loaded_program {
    cc_program program{};
    cc_code* code = nullptr;
    loaded_program() {
        cc_sine_init();
        char error[CC_ERROR_BYTES];
        cc_compile(source, std::strlen(source), &program, error);
        code = cc_program_decode(&program);
    }
    ~loaded_program() {
        cc_synth_release(program.image);
        cc_code_free(code);
        cc_program_free(&program);
    }
    cc_attach_target target(const char* name) const {
        return {program.image, program.image_bytes, code, cc_entry_find(&program, name)};
    }
};

void play(int slot, int wave, float hz) {
    yva_osc_check(slot, nullptr);
    yva_osc* o = yva_global.oscs[slot];
    o->wave = (uint16_t)wave;
    o->lfr_coefs[0] = yva_logfreq_of_freq(hz);
    o->velocity = 1.0f / 64;
    o->note_on_time = yva_now_samples();
    o->note_off_time = YVA_NO_TIME;
    yva_osc_note_on(slot, hz);
    o->status = YVA_ON;
}

void run_voices(benchmark::State& state, int wave, bool effect) {
    const int voices = (int)state.range(0);
    yva_config c = yva_default_config();
    yva_start(&c);
    loaded_program prog;
    cc_osc_attach(0, prog.target("sine"));
    if (effect) cc_effect_attach(prog.target("gain"), 0);
    for (int v = 0; v < voices; v++) play(v, wave, 110.0f + 37.0f * (float)v);
    for (int i = 0; i < 16; i++) yva_render_block();
    for (auto _ : state) benchmark::DoNotOptimize(yva_render_block());
    // Rate counters inverted: elapsed time divided by the value.
    state.counters["us_per_voice"] = benchmark::Counter((double)state.iterations() * voices * 1e-6,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["pct_per_voice"] = benchmark::Counter((double)state.iterations() * voices * 1451e-6 / 100.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    cc_osc_detach(0);
    cc_effect_detach();
    yva_stop();
}

void BM_CustomVoices(benchmark::State& state) { run_voices(state, YVA_WAVE_CUSTOM, false); }
void BM_SineVoices(benchmark::State& state) { run_voices(state, YVA_WAVE_SINE, false); }
void BM_CustomVoicesWithEffect(benchmark::State& state) { run_voices(state, YVA_WAVE_CUSTOM, true); }

BENCHMARK(BM_CustomVoices)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_SineVoices)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_CustomVoicesWithEffect)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
