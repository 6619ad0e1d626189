// Input costs: a pixel-exact collision of two ARGB sprites whose overlap is
// transparent in one of them (every pixel of the overlap is tested), per
// tested pixel; a touch dispatched into a scene of 1000 nodes, per event; and
// the SDL event pump turning text events into key records, per event.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "hitbox.h"
#include "image.h"
#include "input.h"
#include "sdl_backend.h"
#include "state.h"
#include "touch.h"

namespace {

void fill_rect(surf_rect, uint16_t) {}
void blit(const surf_image*, surf_rect, surf_rect) {}
void blit_alpha(const surf_image*, surf_rect, surf_rect, uint8_t) {}
void blit_transform(const surf_image*, surf_rect, surf_rect, surf_rect, uint8_t, uint8_t, uint8_t) {}
void present(const surf_rect*, int) {}
bool touch_pop(surf_touch_event*) { return false; }
void* alloc(uint32_t bytes) { return surf_sdl_aligned_alloc(bytes); }
void release(void* p) { std::free(p); }

const surf_backend null_backend = {
    fill_rect, blit,    blit_alpha, blit_transform, present, nullptr, nullptr, touch_pop, nullptr, alloc,
    nullptr,   release, nullptr,    nullptr,        nullptr, nullptr, nullptr, nullptr,   nullptr,
};

// A side x side ARGB image, opaque in its left half only.
surf_image* left_half(int side) {
    surf_image* img = surf_image_create(side, side, SURF_FMT_ARGB8888);
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(img->pixels) + y * img->stride);
        for (int x = 0; x < side; ++x) row[x] = x < side / 2 ? 0xFF00FF00u : 0;
    }
    surf_image_flush(img);
    return img;
}

void BM_MaskCollision(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    surf_init(&null_backend, 1024, 600, nullptr);
    surf_image* img = left_half(side);
    surf_node* a = surf_sprite_create(img, 0, 0);
    surf_node* b = surf_sprite_create(img, side / 2, 0);  // b's solid half meets a's transparent half
    surf_node_add(surf_screen(), a);
    surf_node_add(surf_screen(), b);
    for (auto _ : state) benchmark::DoNotOptimize(surf_node_hits(a, b));
    const double pixels = static_cast<double>(side / 2) * side;
    state.counters["ns_per_px"] = benchmark::Counter(pixels * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    surf_image_free(img);
    surf_deinit();
}
BENCHMARK(BM_MaskCollision)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

int taps;
void count_tap(surf_node*, surf_touch_event*, void*) { ++taps; }

void BM_TouchDispatch(benchmark::State& state) {
    const surf_config cfg{2048, 0};
    surf_init(&null_backend, 1024, 600, &cfg);
    for (int i = 0; i < 1000; ++i) {
        surf_node* r = surf_rect_create((i * 37) % 1000, (i * 53) % 580, 20, 20, 1);
        surf_node_add(surf_screen(), r);
        surf_node_set_on_touch(r, count_tap, nullptr);
    }
    int16_t x = 0;
    for (auto _ : state) {
        x = static_cast<int16_t>((x + 97) % 1024);
        const surf_touch_event down{x, static_cast<int16_t>(x % 600), TOUCH_DOWN, 0};
        const surf_touch_event up{x, static_cast<int16_t>(x % 600), TOUCH_UP, 0};
        surf_touch_dispatch(&down);
        surf_touch_dispatch(&up);
    }
    benchmark::DoNotOptimize(taps);
    state.counters["ns_per_event"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    surf_deinit();
}
BENCHMARK(BM_TouchDispatch)->Unit(benchmark::kMicrosecond);

void BM_EventPump(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!surf_sdl_init(64, 40, "Velko 2")) {
        state.SkipWithError("no SDL window");
        return;
    }
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    std::strcpy(ev.text.text, "hello world");  // two key records
    for (auto _ : state) {
        for (int i = 0; i < 15; ++i) SDL_PushEvent(&ev);
        surf_sdl_poll();
        surf_key_event k;
        while (surf_sdl_key_pop(&k)) benchmark::DoNotOptimize(k);
    }
    state.counters["ns_per_event"] = benchmark::Counter(15.0 * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    surf_sdl_shutdown();
}
BENCHMARK(BM_EventPump)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
