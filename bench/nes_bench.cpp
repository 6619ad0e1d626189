// Emulated frames per second on a synthetic busy scene. A small 6502 program moves
// all 64 sprites every pass, reads $2002, does table work in between, and its NMI
// handler copies the sprites with OAM DMA and scrolls both ways. Every frame is
// drawn. The "x_console" counter is the speed as a multiple of the console's 60.1 Hz.
// The scene is an iNES image started through the host layer like any cartridge.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "nes_host.h"
#include "nes_machine.h"
#include "nes_print.h"

namespace {

constexpr uint8_t program[] = {
    // reset: SEI; LDX #$FF; TXS; LDA #$80; STA $2000; LDA #$1E; STA $2001
    0x78, 0xA2, 0xFF, 0x9A, 0xA9, 0x80, 0x8D, 0x00, 0x20, 0xA9, 0x1E, 0x8D, 0x01, 0x20,
    // main: LDX #0; move: INC $0203,X; LDA $0200,X; CLC; ADC #1; CMP #$E0; BCC ok; LDA #0
    0xA2, 0x00, 0xFE, 0x03, 0x02, 0xBD, 0x00, 0x02, 0x18, 0x69, 0x01, 0xC9, 0xE0, 0x90, 0x02, 0xA9, 0x00,
    // ok: STA $0200,X; LDA $2002; INX x4; BNE move
    0x9D, 0x00, 0x02, 0xAD, 0x02, 0x20, 0xE8, 0xE8, 0xE8, 0xE8, 0xD0, 0xE5,
    // LDY #0; busy: LDA ($10),Y; ADC $20; EOR $0400,Y; STA $20; INY; BNE busy; JMP main
    0xA0, 0x00, 0xB1, 0x10, 0x65, 0x20, 0x59, 0x00, 0x04, 0x85, 0x20, 0xC8, 0xD0, 0xF4, 0x4C, 0x0E, 0x80,
    // nmi ($803C): PHA; LDA #2; STA $4014; INC $30; LDA $30; STA $2005; LSR; STA $2005; PLA; RTI
    0x48, 0xA9, 0x02, 0x8D, 0x14, 0x40, 0xE6, 0x30, 0xA5, 0x30, 0x8D, 0x05, 0x20, 0x4A, 0x8D, 0x05, 0x20, 0x68, 0x40};
constexpr uint32_t nmi_at = 0x803C, rti_at = 0x804E;

struct Scene {
    std::array<uint8_t, 16 + 0x8000 + 0x2000> image{};  // header, 32 KB PRG, 8 KB CHR
    std::array<uint16_t, 256 * 224> screen{};
};

int quiet(const char*, va_list) { return 0; }

// The scene on a board: NROM, or MMC3 and MMC2, whose power-on banking maps the
// same 32 KB.
Scene* scene_create(int mapper = 0) {
    nes_print_hook_set(quiet);
    static Scene s;
    const uint8_t header[16] = {'N', 'E', 'S', 0x1A, 2, 1, uint8_t(0x01 | (mapper << 4))};  // vertical mirroring
    std::copy(header, header + 16, s.image.begin());
    uint8_t* prg = s.image.data() + 16;
    uint8_t* chr = prg + 0x8000;
    for (size_t i = 0; i < sizeof program; ++i) prg[i] = program[i];
    auto vec = [&](uint32_t at, uint32_t to) {
        prg[at - 0x8000] = uint8_t(to);
        prg[at - 0x7FFF] = uint8_t(to >> 8);
    };
    vec(0xFFFA, nmi_at);
    vec(0xFFFC, 0x8000);
    vec(0xFFFE, rti_at);
    for (size_t i = 0; i < 0x2000; ++i) chr[i] = uint8_t((i * 37) ^ (i >> 4) * 11);
    if (const char* why = nes_start(s.image.data(), s.image.size(), 0, 1)) {
        std::fprintf(stderr, "nes_bench: %s\n", why);
        std::abort();
    }

    nes_ppu* ppu = nes_ppu_live();
    for (int i = 0; i < 2048; ++i) ppu->nametable_ram[i] = uint8_t(i * 7);
    for (int i = 0; i < 64; ++i) ppu->nametable_ram[0x3C0 + i] = ppu->nametable_ram[0x7C0 + i] = uint8_t(i * 29);
    nes_ppu_write(0x2006, 0x3F);
    nes_ppu_write(0x2006, 0x00);
    for (int i = 0; i < 32; ++i) nes_ppu_write(0x2007, uint32_t(i * 5 + 1) & 0x3F);
    uint8_t* ram = nes_machine_get()->cpu->pages[0];
    for (int j = 0; j < 64; ++j) {
        ram[0x200 + 4 * j] = uint8_t(j * 3);  // Y: several sprites share lines
        ram[0x201 + 4 * j] = uint8_t(j);      // tile
        ram[0x202 + 4 * j] = uint8_t((j & 3) | ((j & 8) ? 0x20 : 0) | ((j & 16) ? 0x40 : 0));
        ram[0x203 + 4 * j] = uint8_t(j * 4);  // X
    }
    ram[0x10] = 0x00;
    ram[0x11] = 0x03;
    nes_frame_skip();
    return &s;
}

void BM_NesFrameBusyScene(benchmark::State& state) {
    static Scene* s = scene_create();
    (void)s;
    for (auto _ : state) benchmark::DoNotOptimize(nes_frame_draw());
    nes_cpu c;
    if (nes_cpu_context_get(&c)->jammed) state.SkipWithError("the scene's program jammed");
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_console"] =
        benchmark::Counter(double(state.iterations()) / nes_frame_rate(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NesFrameBusyScene)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What c_nes.frame costs: one drawn frame converted into an RGB565 image
// through the host layer's driver (the target is 1,000 frames per second).
void BM_NesModulePathFrame(benchmark::State& state) {
    static Scene* s = scene_create();
    for (auto _ : state) benchmark::DoNotOptimize(nes_frame_step(s->screen.data(), 512));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NesModulePathFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A fixed number of drawn frames, for instruction counts under callgrind:
//   valgrind --tool=callgrind --toggle-collect='nes_frame_draw()' nes_bench --benchmark_filter=Fixed
// (the 200 here plus the 4 power-on frames).
void BM_NesFrameBusySceneFixed(benchmark::State& state) {
    static Scene* s = scene_create();
    (void)s;
    for (auto _ : state) benchmark::DoNotOptimize(nes_frame_draw());
}
BENCHMARK(BM_NesFrameBusySceneFixed)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Undrawn frames (the host's skipped frames): the CPU and the sprite-0 timing only.
void BM_NesFrameSkipped(benchmark::State& state) {
    static Scene* s = scene_create();
    (void)s;
    for (auto _ : state) benchmark::DoNotOptimize(nes_frame_skip());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NesFrameSkipped)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The board's CPU-side register writes, as the machine decodes them.
void board_write(uint32_t address, uint32_t value) {
    for (const nes_handler* h = nes_machine_get()->writes; h->first != NES_HANDLER_END; ++h)
        if (address >= h->first && address <= h->last) return h->write(address, value);
}

// MMC3 with its counter raising an IRQ every 8 lines (each clock an event inside
// the line's CPU slice), drawn and undrawn.
void BM_NesFrameMmc3Irq(benchmark::State& state) {
    scene_create(4);
    board_write(0xC000, 7);
    board_write(0xC001, 0);
    board_write(0xE001, 0);
    nes_ppu_write(0x2000, 0x88);  // sprites at $1000: one A12 rise a line
    const bool draw = state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(draw ? nes_frame_draw() : nes_frame_skip());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NesFrameMmc3Irq)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// MMC2: its latch hook watches every fetch, so undrawn frames render every line
// (without the RGB conversion) to keep the latched banks what the game would see.
void BM_NesFrameSkippedLatchBoard(benchmark::State& state) {
    scene_create(9);
    for (auto _ : state) benchmark::DoNotOptimize(nes_frame_skip());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NesFrameSkippedLatchBoard)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
