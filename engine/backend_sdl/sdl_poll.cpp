// The SDL event pump: the close request, Ctrl+C, window size changes and
// exposes, and the touch ring's readers.
#include <SDL2/SDL.h>

#include "sdl_backend.h"

namespace {

surf_sdl_state_t& st = surf_sdl_state;

void on_window_event(const SDL_WindowEvent& ev) {
    switch (ev.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            surf_sdl_update_view();
            // Show the last frame at once in the new size.
            surf_sdl_represent();
            break;
        case SDL_WINDOWEVENT_EXPOSED: surf_sdl_represent(); break;
        default: break;
    }
}

void on_key_down(const SDL_KeyboardEvent& ev) {
    const Uint16 m = ev.keysym.mod;
    if ((m & KMOD_CTRL) && ev.keysym.sym == SDLK_c) {
        if (st.interrupt_hook) st.interrupt_hook();
    }
}

}  // namespace

int surf_sdl_poll() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        switch (ev.type) {
            case SDL_QUIT: return 0;
            case SDL_WINDOWEVENT: on_window_event(ev.window); break;
            case SDL_KEYDOWN: on_key_down(ev.key); break;
            case SDL_RENDER_TARGETS_RESET: surf_sdl_reupload(false); break;
            case SDL_RENDER_DEVICE_RESET: surf_sdl_reupload(true); break;
            default: break;
        }
    }
    return 1;
}

bool surf_sdl_touch_pop(surf_touch_event* out) {
    if (st.touch_read == st.touch_write) return false;
    *out = st.touch_ring[st.touch_read];
    st.touch_read = (st.touch_read + 1) % SURF_SDL_RING;
    return true;
}

int surf_sdl_touches(surf_touch_point* out, int max) {
    if (max <= 0) return 0;
    int n = 0;
    for (int i = 0; i < SURF_SDL_FINGERS && n < max; ++i) {
        if (!st.fingers[i].down) continue;
        out[n++] = {st.fingers[i].x, st.fingers[i].y, static_cast<uint8_t>(i)};
    }
    if (n == 0 && st.mouse_held) out[n++] = {st.mouse_x, st.mouse_y, 0};
    return n;
}
