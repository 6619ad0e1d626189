// Frame costs of the graphics engine on the SDL backend's fill over memory: an idle tick
// and a tick that redraws the whole screen. Each reports its time as a ratio
// ("x_memset") to one memset of the 1024 x 600 framebuffer measured in the
// same run. The compositor benchmarks draw with the backend's framebuffer
// operations over memory and report the cost per composited pixel: time,
// and hardware instructions where the kernel grants the counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "image.h"
#include "instructions.h"
#include "memory_backend.h"
#include "sdl_backend.h"
#include "state.h"

namespace {

constexpr int W = 1024, H = 600;
std::vector<uint16_t> fb(static_cast<size_t>(W) * H);
double memset_seconds;

using memory_backend::present;
using memory_backend::touch_pop;

// The SDL backend's own fill over an in-memory framebuffer; no image drawing.
const surf_backend fill_only_backend = [] {
    surf_backend be = memory_backend::table;
    be.blit = nullptr;
    be.blit_alpha = nullptr;
    be.blit_transform = nullptr;
    return be;
}();

// Every drawing slot does nothing: what is left is the engine's own work.
void no_fill(surf_rect, uint16_t) {}
void no_blit(const surf_image*, surf_rect, surf_rect) {}
void no_blit_alpha(const surf_image*, surf_rect, surf_rect, uint8_t) {}
void no_blit_transform(const surf_image*, surf_rect, surf_rect, surf_rect, uint8_t, uint8_t, uint8_t) {}

const surf_backend pixel_free_backend = {
    no_fill, no_blit,       no_blit_alpha, no_blit_transform, present,
    nullptr, nullptr,       touch_pop,     nullptr,           surf_sdl_alloc,
    nullptr, surf_sdl_free, nullptr,       nullptr,           surf_sdl_framebuffer,
    nullptr, nullptr,       nullptr,       nullptr,
};

// Sum of the damage areas the next tick will composite.
int64_t damage_pixels() {
    int64_t n = 0;
    for (int i = 0; i < surf_state.damage.count; ++i)
        n += int64_t{surf_state.damage.rects[i].w} * surf_state.damage.rects[i].h;
    return n;
}

// Runs `move` then a tick per iteration and reports per composited pixel.
template <typename Move>
void run_frames(benchmark::State& state, Move move) {
    int64_t pixels = 0;
    const uint64_t i0 = instructions();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        move();
        pixels += damage_pixels();
        surf_tick();
        benchmark::ClobberMemory();
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const uint64_t i1 = instructions();
    const double frames = static_cast<double>(state.iterations());
    state.counters["px_per_frame"] = static_cast<double>(pixels) / frames;
    state.counters["us_per_frame"] = secs * 1e6 / frames;
    if (pixels > 0) state.counters["ns_per_px"] = secs * 1e9 / static_cast<double>(pixels);
    if (pixels > 0 && instruction_counter() >= 0)
        state.counters["instr_per_px"] = static_cast<double>(i1 - i0) / static_cast<double>(pixels);
}

// A full-screen opaque backdrop and `count` translucent 32 x 32 sprites
// scattered over it; `extra` small rects fill the pool in nested groups.
struct Scene {
    std::vector<surf_node*> sprites;
    std::vector<int> dx, dy;
    surf_image* backdrop = nullptr;
    surf_image* ball = nullptr;

    void build(int count, int extra) {
        std::mt19937 rng(7);
        backdrop = surf_image_create(W, H, SURF_FMT_RGB565);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(backdrop->pixels) + y * backdrop->stride)[x] =
                    static_cast<uint16_t>(x * 33 + y * 2049);
        ball = surf_image_create(32, 32, SURF_FMT_ARGB8888);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int d = (x - 16) * (x - 16) + (y - 16) * (y - 16);
                const uint32_t a = d < 200 ? 255u : d < 256 ? 128u : 0u;
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(ball->pixels) + y * ball->stride)[x] =
                    a << 24 | 0xF0A040u;
            }
        surf_image_flush(ball);
        surf_node_add(surf_screen(), surf_sprite_create(backdrop, 0, 0));
        for (int g = 0; extra > 0; ++g) {
            surf_node* grp = surf_group_create(static_cast<int>(rng() % W), static_cast<int>(rng() % H));
            surf_node_add(surf_screen(), grp);
            --extra;
            for (int i = 0; i < 63 && extra > 0; ++i, --extra)
                surf_node_add(grp, surf_rect_create(static_cast<int>(rng() % 64), static_cast<int>(rng() % 64), 3, 3,
                                                    static_cast<uint16_t>(rng())));
        }
        for (int i = 0; i < count; ++i) {
            surf_node* s =
                surf_sprite_create(ball, static_cast<int>(rng() % (W - 32)), static_cast<int>(rng() % (H - 32)));
            surf_node_add(surf_screen(), s);
            sprites.push_back(s);
            dx.push_back(static_cast<int>(rng() % 5) - 2);
            dy.push_back(static_cast<int>(rng() % 5) - 2);
        }
    }
    void step() {
        for (size_t i = 0; i < sprites.size(); ++i) {
            surf_node* s = sprites[i];
            int x = s->x + dx[i], y = s->y + dy[i];
            if (x < 0 || x > W - 32) dx[i] = -dx[i], x = s->x + dx[i];
            if (y < 0 || y > H - 32) dy[i] = -dy[i], y = s->y + dy[i];
            surf_node_set_pos(s, x, y);
        }
    }
    void release() {
        surf_image_free(backdrop);
        surf_image_free(ball);
    }
};

void run_scene(benchmark::State& state, const surf_backend* be, int sprites, int extra) {
    const surf_config cfg{4096, 0x10A3};
    surf_init(be, W, H, &cfg);
    Scene scene;
    scene.build(sprites, extra);
    surf_tick();
    run_frames(state, [&] { scene.step(); });
    scene.release();
    surf_deinit();
}

// 32 scattered translucent sprites moving over an opaque full-screen backdrop.
void BM_32_moving_sprites(benchmark::State& state) { run_scene(state, &memory_backend::table, 32, 0); }
BENCHMARK(BM_32_moving_sprites);

// The same sprites in a scene that fills the whole 4096-node pool.
void BM_4096_node_scene(benchmark::State& state) { run_scene(state, &memory_backend::table, 32, 4096 - 2 - 32); }
BENCHMARK(BM_4096_node_scene);

// The 4096-node scene with drawing slots that do nothing: the engine's own
// cost per frame (setters, damage, collection), which must stay below 1 ms.
void BM_4096_node_engine_overhead(benchmark::State& state) { run_scene(state, &pixel_free_backend, 32, 4096 - 2 - 32); }
BENCHMARK(BM_4096_node_engine_overhead);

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
    surf_init(&fill_only_backend, W, H, &cfg);
    surf_tick();
    run_timed(state, [] { surf_tick(); });
    surf_deinit();
}
BENCHMARK(BM_idle_tick);

void BM_full_damage_tick(benchmark::State& state) {
    const surf_config cfg{4096, 0x10A3};
    surf_init(&fill_only_backend, W, H, &cfg);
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
