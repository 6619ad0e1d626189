// Text costs: preparing the built-in fonts (the first preparation, and the
// unpacking of every 1-bit atlas to A8 that it does), and redrawing a label
// of 1,000 glyphs every frame through the SDL backend's drawing over memory,
// with the heap allocations made per frame counted (there must be none).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "font.h"
#include "image.h"
#include "memory_backend.h"
#include "sdl_backend.h"
#include "state.h"
#include "text.h"

// Counts every heap allocation of the process.
static long allocations;
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* malloc(size_t n) {
    ++allocations;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    ++allocations;
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    ++allocations;
    return __libc_realloc(p, n);
}

namespace {

constexpr int W = 1024, H = 600;

std::vector<uint16_t> fb;

void start() { memory_backend::start(fb, W, H); }

// The first preparation of the process: records copied, 36 atlases unpacked.
void BM_fonts_prepare_first(benchmark::State& state) {
    start();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        surf_fonts_prepare();
        state.counters["ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    surf_deinit();
}
BENCHMARK(BM_fonts_prepare_first)->Iterations(1);

// Unpacking every 1-bit built-in atlas to A8 (the bulk of preparation).
void BM_unpack_bitmap_atlases(benchmark::State& state) {
    start();
    int64_t pixels = 0;
    for (auto _ : state) {
        for (int i = 0; i < SURF_BUILTIN_FONTS; ++i) {
            surf_image atlas = surf_builtin_font_data[i].atlas;
            if (atlas.format != SURF_FMT_1BIT) continue;
            surf_image_unpack_1bit(&atlas);
            pixels += int64_t(atlas.w) * atlas.h;
            surf_sdl_free(atlas.pixels);
        }
    }
    state.counters["Mpx_per_s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
    surf_deinit();
}
BENCHMARK(BM_unpack_bitmap_atlases);

// A ui16 label of 1,000 glyphs (wrapped at 1,000 pixels) damaged and redrawn
// every frame: layout, lookups and one clipped alpha blit per glyph.
void BM_label_1000_glyphs_redraw(benchmark::State& state) {
    start();
    std::string text;
    const char* words[] = {"quick ", "brown ", "fox ", "jumps ", "over ", "the ", "lazy ", "dog "};
    for (int i = 0; text.size() < 1000; ++i) text += words[i % 8];
    text.resize(1000);
    surf_node* label = surf_label_create(surf_font_find("ui16"), text.c_str(), 0, 0, 0xFFFF);
    surf_label_set_wrap(label, 1000);
    surf_node_add(surf_screen(), label);
    surf_tick();
    long allocs = 0;
    for (auto _ : state) {
        surf_node_damage(label);
        const long before = allocations;
        surf_tick();
        allocs += allocations - before;
        benchmark::ClobberMemory();
    }
    state.counters["glyphs_per_s"] =
        benchmark::Counter(1000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs_per_frame"] = double(allocs) / double(state.iterations());
    surf_deinit();
}
BENCHMARK(BM_label_1000_glyphs_redraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
