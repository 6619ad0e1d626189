// A display backend for benchmarks that draws with the SDL backend's
// operations into an in-memory framebuffer and presents nothing.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "sdl_backend.h"
#include "state.h"

namespace memory_backend {

inline void present(const surf_rect* rects, int count) { benchmark::DoNotOptimize(rects + count); }
inline bool touch_pop(surf_touch_event*) { return false; }
inline void blit(const surf_image* img, surf_rect src, surf_rect dst) {
    surf_fb_blit(&surf_sdl_state.fb, img, src, dst);
}
inline void blit_alpha(const surf_image* img, surf_rect src, surf_rect dst, uint8_t o) {
    surf_fb_blit_alpha(&surf_sdl_state.fb, img, src, dst, o);
}
inline void blit_transform(const surf_image* img, surf_rect src, surf_rect dst, surf_rect clip, uint8_t t, uint8_t m,
                           uint8_t o) {
    surf_fb_blit_transform(&surf_sdl_state.fb, img, src, dst, clip, t, m, o);
}

inline const surf_backend table = {
    surf_sdl_fill_rect,
    blit,
    blit_alpha,
    blit_transform,
    present,
    nullptr,
    nullptr,
    touch_pop,
    nullptr,
    surf_sdl_alloc,
    nullptr,
    surf_sdl_free,
    nullptr,
    nullptr,
    surf_sdl_framebuffer,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Starts the engine on a w x h framebuffer held in pixels.
inline void start(std::vector<uint16_t>& pixels, int w, int h) {
    pixels.assign(size_t(w) * size_t(h), 0);
    surf_sdl_state.fb = {pixels.data(), w, h, {0, 0, 0, 0}, 0};
    const surf_config cfg{256, 0x10A3};
    surf_init(&table, w, h, &cfg);
}

}  // namespace memory_backend
