// APU cost per emulated frame (29780.5 CPU cycles, 733.8 samples at 44100 Hz),
// measured alone: the CPU only idles its cycles away, then the APU catches up.
// Cases: silence; a typical tune (two pulses, triangle, noise); and the worst
// case, every channel at its fastest event rate (noise period 4, DMC rate 15
// looping, a high triangle); and the tune with a cartridge's sound chip playing
// all its channels (MMC5: two pulses and a PCM level; VRC6: two pulses and the
// saw). "pct_of_frame" is the share of a 60 Hz frame's 16.6 ms of real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "nes_apu.h"
#include "nes_apu_expansion.h"
#include "nes_cpu.h"
#include "nes_machine.h"

namespace {

using regs = std::initializer_list<std::pair<uint32_t, int>>;

const regs quiet = {{0x4015, 0x00}};
const regs tune = {{0x4015, 0x0F}, {0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08}, {0x4004, 0x7A},
                   {0x4006, 0x93}, {0x4007, 0x09}, {0x4008, 0xFF}, {0x400A, 0xFD}, {0x400B, 0x09},
                   {0x400C, 0x3A}, {0x400E, 0x07}, {0x400F, 0x08}};
const regs busy = {{0x4015, 0x0F}, {0x4000, 0xBF}, {0x4001, 0x99}, {0x4002, 0x10}, {0x4003, 0x08}, {0x4004, 0xBF},
                   {0x4006, 0x08}, {0x4007, 0x08}, {0x4008, 0xFF}, {0x400A, 0x03}, {0x400B, 0x08}, {0x400C, 0x3F},
                   {0x400E, 0x00}, {0x400F, 0x08}, {0x4010, 0x4F}, {0x4013, 0xFF}, {0x4015, 0x1F}};

const regs mmc5 = {{0x5015, 0x03}, {0x5000, 0xBF}, {0x5002, 0xC9}, {0x5003, 0x08},
                   {0x5004, 0x78}, {0x5006, 0x52}, {0x5007, 0x09}, {0x5011, 0xC0}};
const regs vrc6 = {{0x9000, 0x7F}, {0x9001, 0xC9}, {0x9002, 0x80}, {0xA000, 0x3A}, {0xA001, 0x52},
                   {0xA002, 0x81}, {0xB000, 0x2A}, {0xB001, 0x2C}, {0xB002, 0x81}};

// Console registers below $5000, MMC5's from there, VRC6's from $9000.
void write(uint32_t address, int value) {
    if (address < 0x5000)
        nes_apu_write(address, uint32_t(value));
    else if (address < 0x9000)
        nes_mmc5_sound_write(address, uint32_t(value));
    else
        nes_vrc6_sound_write(address, uint32_t(value));
}

nes_machine* machine_create() {
    static nes_machine* m = nullptr;
    if (m) return m;
    m = nes_create();
    if (!m || nes_handlers_build(m, nullptr, 0, nullptr, 0) != 0) {
        std::fprintf(stderr, "nes_apu_bench: no machine\n");
        std::abort();
    }
    nes_apu_destroy(&m->apu);
    m->apu = nes_apu_create(44100, 0);
    nes_machine_set(m);
    return m;
}

void run_case(benchmark::State& state, const regs& setup, const nes_ext_sound* ext = nullptr, const regs& chip = {}) {
    machine_create();
    nes_apu_ext_attach(nes_apu_live(), ext);
    nes_apu_reset(1);
    for (const auto& [address, value] : setup) write(address, value);
    for (const auto& [address, value] : chip) write(address, value);
    static int16_t out[NES_APU_BUFFER];
    double fraction = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        fraction += 29780.5;
        const int cycles = int(fraction);
        fraction -= cycles;
        nes_cpu_burn(cycles);
        nes_cpu_execute(cycles);  // idles: the burn covers the whole budget
        nes_apu_sync();
        benchmark::DoNotOptimize(nes_apu_take(out, NES_APU_BUFFER));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["pct_of_frame"] = seconds / double(state.iterations()) * 60.0988 * 100;
    nes_apu_ext_attach(nes_apu_live(), nullptr);
}

void BM_NesApuFrameQuiet(benchmark::State& state) { run_case(state, quiet); }
void BM_NesApuFrameTune(benchmark::State& state) { run_case(state, tune); }
void BM_NesApuFrameBusy(benchmark::State& state) { run_case(state, busy); }
void BM_NesApuFrameTuneMmc5(benchmark::State& state) { run_case(state, tune, &nes_mmc5_sound, mmc5); }
void BM_NesApuFrameTuneVrc6(benchmark::State& state) { run_case(state, tune, &nes_vrc6_sound, vrc6); }
BENCHMARK(BM_NesApuFrameQuiet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NesApuFrameTune)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NesApuFrameBusy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NesApuFrameTuneMmc5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NesApuFrameTuneVrc6)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
