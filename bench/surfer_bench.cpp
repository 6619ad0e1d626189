// Frame costs of the graphics engine on the SDL backend's fill over memory: an idle tick
// and a tick that redraws the whole screen. Each reports its time as a ratio
// ("x_memset") to one memset of the 1024 x 600 framebuffer measured in the
// same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "sdl_backend.h"
#include "state.h"

namespace {

constexpr int W = 1024, H = 600;
std::vector<uint16_t> fb(static_cast<size_t>(W) * H);
double memset_seconds;

// The SDL backend's own fill over an in-memory framebuffer; nothing is shown.
void present(const surf_rect* rects, int count) { benchmark::DoNotOptimize(rects + count); }
bool touch_pop(surf_touch_event*) { return false; }

const surf_backend memory_backend = {
    surf_sdl_fill_rect, nullptr, nullptr, nullptr, present, nullptr, nullptr, touch_pop, nullptr,
    surf_sdl_alloc, nullptr, surf_sdl_free, nullptr, nullptr, surf_sdl_framebuffer, nullptr, nullptr,
    nullptr, nullptr,
};

// Times the loop itself and reports it per iteration as a multiple of one memset.
template <typename Body>
void run_timed(benchmark::State& state, Body body) {
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const double per_iter = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                            static_cast<double>(state.iterations());
    state.counters["x_memset"] = per_iter / memset_seconds;
}

void BM_memset_framebuffer(benchmark::State& state) {
    run_timed(state, [] {
        std::memset(fb.data(), 0x5A, fb.size() * 2);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_memset_framebuffer);

void BM_idle_tick(benchmark::State& state) {
    const surf_config cfg{4096, 0x10A3};
    surf_init(&memory_backend, W, H, &cfg);
    surf_tick();
    run_timed(state, [] { surf_tick(); });
    surf_deinit();
}
BENCHMARK(BM_idle_tick);

void BM_full_damage_tick(benchmark::State& state) {
    const surf_config cfg{4096, 0x10A3};
    surf_init(&memory_backend, W, H, &cfg);
    run_timed(state, [] {
        surf_damage_add(&surf_state.damage, {0, 0, W, H});
        surf_tick();
        benchmark::ClobberMemory();
    });
    surf_deinit();
}
BENCHMARK(BM_full_damage_tick);

// The reference: the fastest of many framebuffer memsets.
double measure_memset() {
    double best = 1e9;
    for (int i = 0; i < 200; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memset(fb.data(), i, fb.size() * 2);
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    surf_sdl_state.fb = {fb.data(), W, H, {0, 0, 0, 0}, 0};
    memset_seconds = measure_memset();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
