// Widget costs: generating a 64-frame knob or selector face (per face), and
// one frame of dragging a slider or a knob in a 1024 x 600 screen of 40
// sliders and 40 knobs drawn by the SDL backend's pixel operations (per
// frame: the touch move, its damage and the composite of what changed).
#include <benchmark/benchmark.h>

#include <vector>

#include "image.h"
#include "memory_backend.h"
#include "sdl_backend.h"
#include "state.h"
#include "touch.h"
#include "widget.h"

namespace {

constexpr int FW = 1024, FH = 600;
std::vector<uint16_t> fb_pixels;

void start() { memory_backend::start(fb_pixels, FW, FH); }

void stop() {
    surf_deinit();
    surf_sdl_state.fb = {};
}

void BM_FaceMake(benchmark::State& state) {
    start();
    const int style = static_cast<int>(state.range(0)), size = static_cast<int>(state.range(1));
    for (auto _ : state) {
        surf_face_cache_reset();
        benchmark::DoNotOptimize(surf_face_make(style, size));
    }
    surf_face_cache_reset();
    stop();
}
BENCHMARK(BM_FaceMake)
    ->ArgNames({"style", "size"})
    ->Args({0, 64})
    ->Args({0, 40})
    ->Args({1, 56})
    ->Unit(benchmark::kMillisecond);

// A flat ARGB image of w x h.
surf_image* flat(int w, int h, uint32_t argb) {
    surf_image* img = surf_image_create(w, h, SURF_FMT_ARGB8888);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(img->pixels) + y * img->stride);
        for (int x = 0; x < w; ++x) row[x] = argb;
    }
    surf_image_flush(img);
    return img;
}

void BM_DragFrame(benchmark::State& state) {
    const bool knob = state.range(0) != 0;
    start();
    surf_image* track = flat(48, 330, 0xFF1C222C);
    surf_image* thumb = surf_image_create(30, 56, SURF_FMT_A8);
    const surf_slider_skin skin{track, 12, thumb, nullptr, nullptr, 0};
    const surf_face_strip face{surf_knob_face(64), 64, 64, SURF_FACE_FRAMES, 0};
    surf_slider* first_slider = nullptr;
    surf_knob* first_knob = nullptr;
    for (int i = 0; i < 40; ++i) {
        surf_slider* s = surf_slider_create(surf_screen(), (i % 20) * 50, (i / 20) * 300, 48, 250, &skin);
        if (!first_slider) first_slider = s;
    }
    for (int i = 0; i < 40; ++i) {
        surf_knob* k = surf_knob_create(surf_screen(), 12 + (i % 15) * 66, 120 + (i / 15) * 66, &face);
        if (!first_knob) first_knob = k;
    }
    surf_tick();
    int x0, y0;
    surf_node_abs_pos(knob ? surf_knob_node(first_knob) : surf_slider_node(first_slider), &x0, &y0);
    const int cx = x0 + (knob ? 32 : 24), cy = y0 + (knob ? 32 : 125);
    surf_touch_event down{int16_t(cx), int16_t(cy), TOUCH_DOWN, 0};
    surf_touch_dispatch(&down);
    int d = 0, dir = 3;
    for (auto _ : state) {
        if (d + dir < -100 || d + dir > 100) dir = -dir;
        d += dir;
        surf_touch_event move{int16_t(cx), int16_t(cy + d), TOUCH_MOVE, 0};
        surf_touch_dispatch(&move);
        surf_tick();
        benchmark::ClobberMemory();
    }
    surf_image_free(track);
    surf_image_free(thumb);
    surf_face_cache_reset();
    stop();
}
BENCHMARK(BM_DragFrame)->ArgName("knob")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
