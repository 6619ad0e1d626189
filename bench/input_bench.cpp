// Input costs: a pixel-exact collision of two ARGB sprites whose overlap is
// transparent in one of them (every pixel of the overlap is tested), per
// tested pixel; a touch dispatched into a scene of 1000 nodes, per event; the
// SDL event pump turning text events into key records, per event; and a
// full-screen scroll view scrolled 3 rows per frame, redrawn or with its
// pixels moved (time per frame).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "hitbox.h"
#include "image.h"
#include "input.h"
#include "memory_backend.h"
#include "scroll.h"
#include "sdl_backend.h"
#include "state.h"
#include "touch.h"

namespace {

// These no-op drawing slots let the collision and touch benchmarks run the engine without pixel
// work, so their times hold only hit testing and dispatch.
void fill_rect(surf_rect, uint16_t) {}
void blit(const surf_image*, surf_rect, surf_rect) {}
void blit_alpha(const surf_image*, surf_rect, surf_rect, uint8_t) {}
void blit_transform(const surf_image*, surf_rect, surf_rect, surf_rect, uint8_t, uint8_t, uint8_t) {}
void present(const surf_rect*, int) {}
bool touch_pop(surf_touch_event*) { return false; }
// Pairs with release below: memory from this aligned allocator goes back through std::free, so the
// two have to change together.
void* alloc(uint32_t bytes) { return surf_sdl_aligned_alloc(bytes); }
void release(void* p) { std::free(p); }

// The initialiser is positional, so each entry must stay at the place of its field in
// surf_backend.
const surf_backend null_backend = {
    fill_rect, blit,    blit_alpha, blit_transform, present, nullptr, nullptr, touch_pop, nullptr, alloc,
    nullptr,   release, nullptr,    nullptr,        nullptr, nullptr, nullptr, nullptr,   nullptr,
};

// A side x side ARGB image, opaque in its left half only.
surf_image* left_half(int side) {
    // With side 16, columns 0 to 7 become opaque green and columns 8 to 15 stay fully transparent.
    surf_image* img = surf_image_create(side, side, SURF_FMT_ARGB8888);
    for (int y = 0; y < side; ++y) {
        // The stride counts bytes, so the row offset is added to a byte pointer before the cast to
        // pixels.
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
    // The overlap is half a side wide and a full side tall: side 64 gives 32 * 64 = 2048 tested
    // pixels per call.
    const double pixels = static_cast<double>(side / 2) * side;
    // kIsRate divides the pixel total by the measured time and kInvert flips the result, giving
    // time per pixel.
    state.counters["ns_per_px"] = benchmark::Counter(pixels * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    surf_image_free(img);
    surf_deinit();
}
BENCHMARK(BM_MaskCollision)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// Gives the touch handler a visible effect; it keeps counting across runs and is not reported.
int taps;
void count_tap(surf_node*, surf_touch_event*, void*) { ++taps; }

void BM_TouchDispatch(benchmark::State& state) {
    const surf_config cfg{2048, 0};
    surf_init(&null_backend, 1024, 600, &cfg);
    for (int i = 0; i < 1000; ++i) {
        // 37 shares no factor with 1000, so every node gets its own x; the moduli keep all the 20
        // x 20 rects inside the 1024 x 600 screen.
        surf_node* r = surf_rect_create((i * 37) % 1000, (i * 53) % 580, 20, 20, 1);
        surf_node_add(surf_screen(), r);
        surf_node_set_on_touch(r, count_tap, nullptr);
    }
    int16_t x = 0;
    for (auto _ : state) {
        // The odd step 97 visits all 1024 columns before repeating, which spreads the touches over
        // hits and stacking depths. For x = 700 the y below is 100.
        x = static_cast<int16_t>((x + 97) % 1024);
        const surf_touch_event down{x, static_cast<int16_t>(x % 600), TOUCH_DOWN, 0};
        const surf_touch_event up{x, static_cast<int16_t>(x % 600), TOUCH_UP, 0};
        surf_touch_dispatch(&down);
        surf_touch_dispatch(&up);
    }
    benchmark::DoNotOptimize(taps);
    // Each iteration dispatches a down and an up at the same point, hence the factor 2.
    state.counters["ns_per_event"] = benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    surf_deinit();
}
BENCHMARK(BM_TouchDispatch)->Unit(benchmark::kMicrosecond);

void BM_EventPump(benchmark::State& state) {
    // Must precede surf_sdl_init, since SDL picks its video driver at initialisation; the 1
    // overrides a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!surf_sdl_init(64, 40, "Velko 2")) {
        state.SkipWithError("no SDL window");
        return;
    }
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    std::strcpy(ev.text.text, "hello world");  // two key records
    for (auto _ : state) {
        // Pushing is timed too. The 15 events are polled and their records popped until none
        // remain, so no iteration inherits a backlog.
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

// Drawing over an in-memory 1024 x 600 framebuffer with the SDL backend's
// pixel operations.
constexpr int FW = 1024, FH = 600;
// Backs surf_sdl_state.fb, which holds a raw pointer into it, so it must not be resized while a
// run draws.
std::vector<uint16_t> fb_pixels;
void fb_scroll_v(surf_rect r, int dy) { surf_fb_scroll_v(&surf_sdl_state.fb, r, dy); }

// The in-memory backend, with the framebuffer's fast vertical scroll.
surf_backend scrolling_backend() {
    surf_backend b = memory_backend::table;
    b.scroll_v = fb_scroll_v;
    return b;
}

void BM_ScrollView(benchmark::State& state) {
    const bool fast = state.range(0) != 0;
    // Static, so the table outlives every surf_init call that is given its address.
    static const surf_backend backend = scrolling_backend();
    fb_pixels.assign(static_cast<size_t>(FW) * FH, 0);
    // Follows the assign above, which may reallocate the pixels and leave an older pointer
    // dangling.
    surf_sdl_state.fb = {fb_pixels.data(), FW, FH, {0, 0, 0, 0}, 0};
    surf_init(&backend, FW, FH, nullptr);
    surf_image* content = surf_image_create(FW, 4 * FH, SURF_FMT_RGB565);
    for (int y = 0; y < 4 * FH; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(content->pixels) + y * content->stride);
        for (int x = 0; x < FW; ++x) row[x] = static_cast<uint16_t>(x * 31 + y * 17);
    }
    surf_image_flush(content);
    surf_node* view = surf_scrollview_create(0, 0, FW, FH);
    surf_node_add(surf_screen(), view);
    surf_node_add(view, surf_sprite_create(content, 0, 0));
    // The last rect starts at row 39 * 55 = 2145 and ends at 2175, inside the 2400 content rows.
    for (int i = 0; i < 40; ++i) surf_node_add(view, surf_rect_create((i * 97) % 900, i * 55, 80, 30, 0xF800));
    surf_scrollview_set_fast_scroll(view, fast);
    // Draws the initial full view before timing, so the loop measures scrolling frames only.
    surf_tick();
    int y = 0, dir = 3;
    for (auto _ : state) {
        // Turns around at either end of the 2400 - 600 = 1800 row range: at y = 1800 the next step
        // would reach 1803, so dir becomes -3 and y goes to 1797. Every frame therefore moves
        // exactly 3 rows.
        if (y + dir < 0 || y + dir > 3 * FH) dir = -dir;
        y += dir;
        surf_node_scroll_to(view, 0, y);
        surf_tick();
        benchmark::ClobberMemory();
    }
    surf_deinit();
    surf_image_free(content);
    surf_sdl_state.fb = {};
}
BENCHMARK(BM_ScrollView)->ArgName("fast")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
