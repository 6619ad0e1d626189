// Time of one synthesizer block (budget 1451 us) for an idle engine, 64 sines and 256
// saws. With --callgrind N it instead renders N blocks of 64 sines and 256 saws for an
// instruction count under valgrind --tool=callgrind.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "yva.h"

namespace {

// Leaves the engine running with slots 0 to count - 1 sounding, so the caller must end with
// yva_stop(). A count of 0 skips the loop and with it the division by count.
void setup(int count, int wave) {
    yva_config c = yva_default_config();
    c.max_oscs = 1024;
    yva_start(&c);
    for (int i = 0; i < count; i++) {
        yva_osc_check(i, nullptr);
        yva_osc* o = yva_global.oscs[i];
        // Linear steps of 55/12 Hz that repeat every 48 slots: i = 12 gives 110 Hz, i = 47 about
        // 270 Hz.
        float hz = 55.0f * (1 + (i % 48) / 12.0f);
        o->wave = (uint16_t)wave;
        o->lfr_coefs[0] = yva_logfreq_of_freq(hz);
        o->pan_coefs[0] = (i % 11) / 10.0f;
        // The velocities sum to 1 for whatever count is asked.
        o->velocity = 1.0f / count;
        o->bus = (uint16_t)(i % 4);
        o->note_on_time = 0;
        o->note_off_time = YVA_NO_TIME;
        yva_osc_note_on(i, hz);
        o->status = YVA_ON;
    }
    // Matches the i % 4 bus assignment above.
    yva_global.highest_bus = 3;
    // Keeps the first blocks after note-on out of the timed loop; with --callgrind these eight run
    // on top of the N requested.
    for (int b = 0; b < 8; b++) yva_render_block();
}

// The library may call this several times while choosing an iteration count, so each call starts
// and stops its own engine.
void run(benchmark::State& state, int count, int wave) {
    setup(count, wave);
    for (auto _ : state) benchmark::DoNotOptimize(yva_render_block());
    state.counters["osc_samples"] =
        benchmark::Counter((double)count * YVA_BLOCK, benchmark::Counter::kIsIterationInvariantRate);
    yva_stop();
}

void synth_block_idle(benchmark::State& s) { run(s, 0, YVA_WAVE_SINE); }
void synth_block_64_sines(benchmark::State& s) { run(s, 64, YVA_WAVE_SINE); }
void synth_block_256_saws(benchmark::State& s) { run(s, 256, YVA_WAVE_SAW_UP); }

BENCHMARK(synth_block_idle)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(synth_block_64_sines)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(synth_block_256_saws)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Needs exactly three arguments; a third other than "saws" selects the 64 sines.
    if (argc == 4 && std::strcmp(argv[1], "--callgrind") == 0) {
        int blocks = std::atoi(argv[2]);
        bool saws = std::strcmp(argv[3], "saws") == 0;
        setup(saws ? 256 : 64, saws ? YVA_WAVE_SAW_UP : YVA_WAVE_SINE);
        for (int b = 0; b < blocks; b++) yva_render_block();
        yva_stop();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
