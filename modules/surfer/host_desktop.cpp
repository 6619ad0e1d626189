// The desktop host layer.
#include <SDL2/SDL.h>
#include <sys/resource.h>
#include <sys/time.h>

#include "host.h"
#include "native.h"
#include "sdl_backend.h"

namespace {

// Samples of the previous cpu-load call, microseconds.
int64_t prev_cpu_us;
int64_t prev_wall_us;

int64_t timeval_us(const timeval& tv) { return int64_t{tv.tv_sec} * 1000000 + tv.tv_usec; }

// Frame waits run inside surfer.tick with the interpreter held: a signal
// that arrived (Ctrl+C) runs its handler here, and the exception it raised
// ends the wait and is raised by tick.
bool wait_interrupted() { return PyErr_Occurred() || PyErr_CheckSignals() != 0; }

}  // namespace

const surf_backend* surf_host_display_open(int w, int h, bool /*flag*/) {
    const surf_backend* be = surf_sdl_init(w, h, "Velko 2");
    // Whether or not the display opened, no SDL subsystem may take over SIGINT/SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    surf_sdl_set_interrupt_hook(port::schedule_keyboard_interrupt);
    surf_sdl_set_wait_hook(wait_interrupted);
    return be;
}

bool surf_host_display_resize(int w, int h) { return surf_sdl_resize(w, h); }

int surf_host_poll() {
    const int r = surf_sdl_poll();
    surf_sdl_keys_transfer();
    surf_sdl_controller_poll();
    return r;
}

int surf_host_cpu_load(float* out, int capacity) {
    if (capacity <= 0) return 0;
    rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return 0;
    timeval now;
    gettimeofday(&now, nullptr);
    const int64_t cpu = timeval_us(ru.ru_utime) + timeval_us(ru.ru_stime);
    const int64_t wall = timeval_us(now);
    // The load since the previous samples, taken before they are replaced.
    const int64_t dcpu = cpu - prev_cpu_us;
    const int64_t dwall = wall - prev_wall_us;
    prev_cpu_us = cpu;
    prev_wall_us = wall;
    if (dwall <= 0) return 0;
    float load = static_cast<float>(dcpu) * 100.0f / static_cast<float>(dwall);
    out[0] = load < 0.0f ? 0.0f : load > 100.0f ? 100.0f : load;
    return 1;
}

bool surf_host_screenshot(const char* path) { return surf_sdl_screenshot(path); }

surf_image* surf_host_asset_prepare(surf_image* img) { return img; }

surf_font* surf_host_asset_prepare(surf_font* font) { return font; }

void surf_host_fb_sync(int /*rows*/) {}

bool surf_host_has_touch() { return true; }

bool surf_host_touch_info(int* a, int* b) {
    *a = 0;
    *b = 0;
    return false;
}
