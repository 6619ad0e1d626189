// Nanoseconds per pixel of the pixel effects. Frame budgets: the fire at
// 256 x 150 with warp within 16 ms, the plasma at 1024 x 600 within 10 ms.
#include "fire.h"
#include "shade_filter.h"
#include "shade_render.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// A zero-filled image with two bytes per pixel and no padding between rows.
struct frame {
    int w, h;
    std::vector<uint8_t> bytes;
    frame(int w_, int h_) : w(w_), h(h_), bytes(static_cast<size_t>(w_) * h_ * 2) {}
    // The view points into bytes, so it is valid only while this frame lives and the vector is not
    // resized.
    shade_view view() { return {bytes.data(), w, h, static_cast<size_t>(w) * 2}; }
};

void per_pixel(benchmark::State& state, int w, int h) {
    // The library multiplies the pixel count by the iterations, divides by the elapsed time and
    // inverts, which gives seconds per pixel. A 256 x 150 frame has 38,400 pixels, so 3.84 ms per
    // frame comes out as 100 nanoseconds.
    state.counters["ns/px"] = benchmark::Counter(
        static_cast<double>(w) * h, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bm_fire(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const bool warp = state.range(2) != 0;
    frame f(w, h);
    float t = 0;
    for (auto _ : state) {
        fire_render(f.bytes.data(), w, h, static_cast<size_t>(w) * 2, t, warp);
        // Time moves on by 16 ms per iteration, so the loop renders successive moments of the
        // animation instead of one repeated frame.
        t += 0.016f;
        benchmark::ClobberMemory();
    }
    per_pixel(state, w, h);
}
BENCHMARK(bm_fire)->Args({256, 150, 1})->Args({256, 150, 0})->Args({1024, 600, 1})->Unit(benchmark::kMillisecond);

void bm_generator(benchmark::State& state) {
    const int gen = static_cast<int>(state.range(0));
    frame f(1024, 600);
    const float p[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    float t = 0;
    for (auto _ : state) {
        shade_render(f.view(), gen, t, p, 0xFFFF);
        t += 0.016f;
        benchmark::ClobberMemory();
    }
    per_pixel(state, f.w, f.h);
}
// DenseRange includes both ends and steps by one, so it relies on the generator constants being
// consecutive.
BENCHMARK(bm_generator)->ArgName("gen")->DenseRange(SHADE_STATIC, SHADE_SDF)->Unit(benchmark::kMillisecond);

void bm_filter(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    frame src(1024, 600), dst(1024, 600);
    const float p[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // The source is rendered once, outside the timing, so the filters work on a real picture
    // rather than on the zeroed buffer.
    shade_render(src.view(), SHADE_PLASMA, 1.0f, p, 0xFFFF);
    for (auto _ : state) {
        shade_filter(dst.view(), src.view(), kind, 0.5f, 0.5f, 0.5f);
        benchmark::ClobberMemory();
    }
    per_pixel(state, dst.w, dst.h);
}
BENCHMARK(bm_filter)->ArgName("kind")->DenseRange(SHADE_BLUR, SHADE_SOBEL)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
